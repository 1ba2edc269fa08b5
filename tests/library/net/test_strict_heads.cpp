// The socket server's HTTP reader held against an independent strict one: node's HTTP server
// (strict_http_peer.js beside this file). Each byte stream of the table goes whole, on a
// fresh connection, to both; the requests the library serves must be requests node served
// too, in node's order, so that nothing node refuses or reads as a body is ever served as a
// request. For well-formed streams the two lists are the same, bodies included.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

extern char** environ;

namespace {
using namespace std::string_literals;

const char kNode[] = "/usr/bin/node";
const char kPeerScript[] = KESTRUM_SOURCE_DIR "/tests/library/net/strict_http_peer.js";
enum { kLineWaitMs = 5000, kMaxReceives = 10 };

struct Request {
  std::string method, target, body;
};
using Served = std::vector<Request>;

// A text with its control bytes written out, for the failure messages.
std::string Shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Shown(const Served& served) {
  std::string out = "[";
  for (const Request& r : served) {
    out += out.size() > 1 ? ", " : "";
    out += Shown(r.method) + " " + Shown(r.target) + (r.body.empty() ? "" : " {" + Shown(r.body) + "}");
  }
  return out + "]";
}

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The quoted texts of a JSON line in order (the peer's texts hold no quote or escape).
std::vector<std::string> QuotedTexts(const std::string& line) {
  std::vector<std::string> texts;
  for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
    size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    texts.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return texts;
}

// A fresh connection to port that has sent the bytes and shut its sending side: the
// receiver sees the stream end, so neither server waits for more.
int SendWhole(int port, const std::string& bytes) {
  int s = nettest::Connect(port);
  nettest::Send(s, bytes);
  shutdown(s, SHUT_WR);
  return s;
}

// The strict server: node running the peer script, its standard output read a line at a
// time. It ends when the pipe to its standard input closes.
class StrictPeer {
 public:
  StrictPeer() {
    if (access(kNode, X_OK) != 0) {
      fault_ = std::string(kNode) + " is missing: tools/setup.sh installs Debian's nodejs";
      return;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      fault_ = "no pipes for node";
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&fa, fd);
    char* argv[] = {const_cast<char*>(kNode), const_cast<char*>(kPeerScript), nullptr};
    if (posix_spawn(&pid_, kNode, &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toNode_ = in[1];
    fromNode_ = out[0];
    const std::vector<std::string> hello = QuotedTexts(ReadLine());
    if (pid_ < 0 || hello.size() != 2 || hello[0] != "port") {
      fault_ = "node did not start " + std::string(kPeerScript);
      return;
    }
    port_ = std::stoi(hello[1]);
  }
  ~StrictPeer() {
    if (toNode_ >= 0) close(toNode_);
    if (pid_ > 0) {
      int st = 0;
      for (int waited = 0; waitpid(pid_, &st, WNOHANG) == 0; waited += 10) {
        if (waited >= 2000) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &st, 0);
          break;
        }
        PlatSleepMs(10);
      }
    }
    if (fromNode_ >= 0) close(fromNode_);
  }
  const std::string& Fault() const { return fault_; }

  // Sends the stream on a fresh connection and takes node's report of that connection: the
  // requests it served whole, and in *refusal its parser's error.
  Served Serve(const std::string& bytes, std::string* refusal) {
    int s = SendWhole(port_, bytes);
    const std::string client = std::to_string(PlatTcpLocalPort(s));
    Served served;
    *refusal = "no report from node";
    // A line of another connection (none is expected) is passed over.
    for (int lines = 0; lines < 4; ++lines) {
      const std::vector<std::string> t = QuotedTexts(ReadLine());
      if (t.size() < 5 || t[0] != "port" || t[2] != "error" || t[4] != "served") break;
      if (t[1] != client) continue;
      *refusal = t[3];
      for (size_t i = 5; i + 2 < t.size(); i += 3)
        served.push_back({FromHex(t[i]), FromHex(t[i + 1]), FromHex(t[i + 2])});
      break;
    }
    PlatTcpClose(s);
    return served;
  }

 private:
  std::string ReadLine() {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p = {fromNode_, POLLIN, 0};
      if (poll(&p, 1, kLineWaitMs) != 1) return "";
      char b[4096];
      ssize_t n = read(fromNode_, b, sizeof b);
      if (n <= 0) return "";
      buffer_.append(b, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int toNode_ = -1, fromNode_ = -1, port_ = 0;
  std::string buffer_, fault_;
};

// A request text of the server: "REQUEST:%s,PARAM:%s,BODYS:%s\r\n".
bool ReadRequestText(const std::string& text, Request* r) {
  static const std::string kRequest = "REQUEST:", kParam = ",PARAM:", kBody = ",BODYS:";
  if (text.compare(0, kRequest.size(), kRequest) != 0 || text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
    return false;
  size_t param = text.find(kParam, kRequest.size());
  size_t body = param == std::string::npos ? param : text.find(kBody, param + kParam.size());
  if (body == std::string::npos) return false;
  r->method = text.substr(kRequest.size(), param - kRequest.size());
  r->target = text.substr(param + kParam.size(), body - param - kParam.size());
  r->body = text.substr(body + kBody.size(), text.size() - 2 - body - kBody.size());
  return true;
}

// Sends the stream whole on a fresh connection to the library's server, accepts and receives
// as an application does, until a negative result, a 0 without a request, or kMaxReceives
// receives: the requests served. *info gets the accept's text.
Served LibraryServes(int listen, int port, const std::string& bytes, std::string* info) {
  int client = SendWhole(port, bytes);
  std::vector<char> area(KESTRUM_NET_INFO_MAX, 0);
  int s = FV_SocketAccept(listen, area.data());
  *info = area.data();
  Served served;
  Request r;
  static const std::string kHttp = "IP:127.0.0.1,HTTP\r\n";
  if (info->compare(0, kHttp.size(), kHttp) == 0 && ReadRequestText(info->substr(kHttp.size()), &r))
    served.push_back(r);
  for (int i = 0; s > 0 && i < kMaxReceives; ++i) {
    nettest::Received m = nettest::RecvMessage(s);
    const bool request = m.result >= 0 && ReadRequestText(m.data, &r);
    if (request) served.push_back(r);
    if (m.result < 0 || (m.result == 0 && !request)) break;
  }
  FV_SocketClose(s);
  PlatTcpClose(client);
  return served;
}

// True when every request of part is one of whole's, in the same order (method and target).
bool IsSubsequence(const Served& part, const Served& whole) {
  size_t at = 0;
  for (const Request& r : part) {
    while (at < whole.size() && (whole[at].method != r.method || whole[at].target != r.target)) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

bool Same(const Served& a, const Served& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].method != b[i].method || a[i].target != b[i].target || a[i].body != b[i].body) return false;
  return true;
}

// 33 bytes: a whole request, which a stream below hides where a body may stand.
const std::string kHidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kNext = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(StrictHeads, TheLibraryServesNothingAStrictParserDoesNotServe) {
  StrictPeer node;
  ASSERT_EQ(node.Fault(), "");
  const int listen = FV_SocketServerInit(0, nullptr);
  ASSERT_GT(listen, 0);
  const int port = PlatTcpLocalPort(listen);
  struct Case {
    const char* name;
    std::string bytes;
    bool same;  // well-formed: both serve the same requests with the same bodies
  } cases[] = {
      // Line ends other than CR LF.
      {"bare LF after the request line", "GET /a HTTP/1.1\nHost: x\r\n\r\n", false},
      {"bare LF after a field line", "GET /a HTTP/1.1\r\nHost: x\nX: y\r\n\r\n", false},
      {"bare LF as the empty line", "GET /a HTTP/1.1\r\nHost: x\r\n\n", false},
      {"LF-only head", "GET /a HTTP/1.1\nHost: x\n\n", false},
      {"LF-only head, a request behind", "GET /a HTTP/1.1\nHost: x\n\n" + kNext, false},
      {"bare CR after the request line", "GET /a HTTP/1.1\rHost: x\r\n\r\n", false},
      {"bare CR after a field line", "GET /a HTTP/1.1\r\nHost: x\rX: y\r\n\r\n", false},
      {"CR inside a value", "GET /a HTTP/1.1\r\nX: a\rb\r\n\r\n", false},
      {"NUL inside a value", "GET /a HTTP/1.1\r\nX: a\0b\r\n\r\n"s, false},
      // Field lines folded onto the line before (obs-fold).
      {"a field line begins with a blank", "GET /a HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", false},
      {"a field line begins with a tab", "GET /a HTTP/1.1\r\nHost: x\r\n\tfolded\r\n\r\n", false},
      {"a blank right after the request line", "GET /a HTTP/1.1\r\n Host: x\r\n\r\n", false},
      {"a folded length, a request in its body", "POST /a HTTP/1.1\r\nHost: x\r\n Content-Length: 33\r\n\r\n" + kHidden,
       false},
      // Request lines.
      {"lower-case method", "get /a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"empty method", " /a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"no blank before the target", "GET/a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"two blanks before the target", "GET  /a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"two blanks before the version", "GET /a  HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"blank inside the target", "GET /a b HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"CR inside the target", "GET /a\rb HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"a tail behind the version", "GET /a HTTP/1.1x\r\nHost: x\r\n\r\n", false},
      {"no blank before the version", "GET /aHTTP/1.1\r\nX: y\r\n\r\n", false},
      {"one empty line first", "\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"two empty lines first", "\r\n\r\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n", true},
      {"a bare LF first", "\nGET /a HTTP/1.1\r\nHost: x\r\n\r\n", false},
      {"an empty line between two requests", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n\r\n" + kNext, false},
      // Fields that frame the body, each with a request behind where a body may stand.
      {"a length with a plus sign", "POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello" + kHidden, false},
      {"a length with letters", "POST /a HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello" + kHidden, false},
      {"an empty length", "POST /a HTTP/1.1\r\nContent-Length: \r\n\r\nhello" + kHidden, false},
      {"a length with blanks and zeros", "POST /a HTTP/1.1\r\nCONTENT-LENGTH:\t 005 \r\n\r\nhello" + kNext, true},
      {"a blank before the colon", "POST /a HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello" + kHidden, false},
      {"two lengths that differ", "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 38\r\n\r\nhello" + kHidden,
       false},
      {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" + kHidden, false},
      {"chunked beside a length",
       "POST /a HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello" + kHidden, false},
      {"a bare LF hides the length", "POST /a HTTP/1.1\r\nHost: x\nContent-Length: 33\r\n\r\n" + kHidden, false},
      {"a bare CR hides the length", "POST /a HTTP/1.1\r\nHost: x\rContent-Length: 33\r\n\r\n" + kHidden, false},
      // The connection's last request.
      {"Connection: close, a request behind", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n" + kNext, false},
      {"close in lower case beside another option, a request behind",
       "GET /a HTTP/1.1\r\nconnection: keep-alive, close\r\n\r\n" + kNext, false},
      {"HTTP/1.0 without keep-alive, a request behind", "GET /a HTTP/1.0\r\n\r\n" + kNext, false},
      {"HTTP/1.0 with keep-alive, a request behind", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + kNext, true},
      // Well-formed streams.
      {"one request, blanks and tabs around a value", "GET /a?x=1 HTTP/1.1\r\nHost: x\r\nX:\t value \t\r\n\r\n", true},
      {"two requests", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" + kNext, true},
      {"three requests, lengths and bodies",
       "GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"
       "PUT /c HTTP/1.1\r\nContent-Length: 0\r\n\r\n" + kNext,
       true},
      {"a request inside a body of known length",
       "POST /a HTTP/1.1\r\nContent-Length: 33\r\n\r\n" + kHidden + kNext, true},
  };
  for (const Case& c : cases) {
    std::string refusal, info;
    const Served strict = node.Serve(c.bytes, &refusal);
    const Served served = LibraryServes(listen, port, c.bytes, &info);
    const std::string told = std::string(c.name) + " {" + Shown(c.bytes) + "}\n  node served " + Shown(strict) +
                             (refusal.empty() ? "" : " and refused the rest (" + refusal + ")") +
                             "\n  library served " + Shown(served) + ", accept told {" + Shown(info) + "}";
    if (c.same) {
      EXPECT_TRUE(refusal.empty() && Same(served, strict)) << "not the requests node served: " << told;
    } else {
      EXPECT_TRUE(IsSubsequence(served, strict)) << "served what node did not: " << told;
    }
  }
  PlatTcpClose(listen);
}

}  // namespace
