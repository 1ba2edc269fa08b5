// Peers of the example server's tests: commands (curl, Python websockets), raw WebSocket and
// HTTP clients that read what the server sends byte by byte, and the kestrum-netserver
// program run as a process of its own (netserver_process.h).
#pragma once
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tools/netserver/netserver.h"

// The sanitizer build (AddressSanitizer, with UBSan beside it): freed memory stays in quarantine,
// so tests skip their checks of RSS under it, and the sanitizers' checks need descriptors of
// their own.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUM_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUM_TEST_ASAN 1
#endif
#endif

namespace nstest {

using nettest::Bytes;

// Waits (at most timeoutMs) until ok() holds; whether it did.
inline bool WaitUntil(int timeoutMs, const std::function<bool()>& ok) {
  for (int waited = 0; !ok(); waited += 100) {
    if (waited >= timeoutMs) return false;
    PlatSleepMs(100);
  }
  return true;
}

// The example server in-process on a free port, for each test.
// The signals that stop the program, as test parameters, and how long it may take to end after
// one: the sanitizer build's teardown of a thousand threads and its leak check at the exit take
// seconds of their own, so there the stop must end, with status 0, well before a hang would.
struct StopSignal {
  const char* name;
  int sig;
};
inline void PrintTo(const StopSignal& s, std::ostream* out) { *out << s.name; }
inline const StopSignal kStopSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
#ifdef KESTRUM_TEST_ASAN
inline const int kStopWithinMs = 20000;
#else
inline const int kStopWithinMs = 2000;
#endif

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start(0)); }
  void TearDown() override { server_.Stop(); }
  netserver::Server server_;
};

struct CommandResult {
  int status;  // exit status, -1 when the command did not end normally
  std::string out;
};

inline CommandResult RunCommand(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// One curl call; its body and "|" and the status ("|000" when no answer came).
inline std::string Curl(const std::string& args) {
  return RunCommand("curl -s -m 10 -w '|%{http_code}' " + args + " 2>/dev/null").out;
}

inline std::string Url(int port, const std::string& path = "/") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// A file in the temporary folder holding text, removed with the object.
struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/kestrum_body_XXXXXX";
    int fd = mkstemp(name);
    path = name;
    if (fd >= 0 && write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) path.clear();
    if (fd >= 0) close(fd);
  }
  ~TempFile() { unlink(path.c_str()); }
};

inline const char kPython[] = "/usr/bin/python3";

// The standard client's script (Python websockets); the test fails, never skips, without it.
inline std::string WsPeer(const std::string& args) {
  return std::string(kPython) + " " + KESTRUM_SOURCE_DIR "/tests/library/net/ws_peer.py " + args + " 2>&1";
}

struct Reply {
  int result;
  std::string cmd, data;
};

// Sends one packet and receives the answer. A receive waits one second; a busy server may
// take longer, so a time-out (-1) is waited out a few more times.
inline Reply Exchange(int sock, int cmd, const char* data) {
  Reply r;
  if (FV_SocketSendPack(sock, cmd, data) <= 0) return {-100, "", ""};
  char c[8] = {0};
  std::vector<char> d(KESTRUM_NET_DATA_MAX, 0);
  for (int attempt = 0; attempt < 5; ++attempt) {
    r.result = FV_SocketRecvPack(sock, c, nullptr, d.data());
    if (r.result != -1) break;
  }
  r.cmd = c;
  r.data = d.data();
  return r;
}

// A net packet as the server sent it: command and data text (up to its first NUL byte).
struct PacketSeen {
  int cmd = -1;  // -1: no whole packet
  std::string text;
};
inline PacketSeen ReadPacket(int s) {
  Bytes p = nettest::RecvPacket(s);
  PacketSeen seen;
  if (p.size() < 8 || p[0] != 0xDD || p[1] != 0xCC) return seen;
  size_t l = p[4] | (p[5] << 8);
  if (p.size() != l + 8) return seen;
  unsigned sum = 0;
  for (size_t i = 0; i + 2 < p.size(); ++i) sum += p[i];
  if ((sum & 0xFFFF) != static_cast<unsigned>(p[l + 6] | (p[l + 7] << 8))) return seen;
  seen.cmd = p[3];
  const char* data = reinterpret_cast<const char*>(p.data()) + 6 + p[2];
  seen.text.assign(data, strnlen(data, l - p[2]));
  return seen;
}

using nettest::WsHandshake;

// One frame from the server: its first byte and payload. first is -1 when the connection
// ended (or stayed silent for timeoutMs) before a whole frame came; then payload holds
// the bytes of the frame that did come.
struct Frame {
  int first = -1;
  std::string payload;
};
inline Frame ReadFrame(int s, int timeoutMs = 3000) {
  Frame f;
  Bytes h = nettest::Recv(s, 2, timeoutMs);
  if (h.size() < 2) return f;
  uint64_t len = h[1] & 0x7F;
  size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
  Bytes ext = nettest::Recv(s, extra, timeoutMs);
  if (ext.size() < extra) return f;
  if (extra) len = 0;
  for (uint8_t b : ext) len = len << 8 | b;
  if (len > (1u << 20)) {  // no frame of this server is that large: the stream is garbage
    f.payload = "<length " + std::to_string(len) + ">";
    return f;
  }
  Bytes p = nettest::Recv(s, static_cast<size_t>(len), timeoutMs);
  f.payload.assign(p.begin(), p.end());
  if (p.size() == len) f.first = h[0];
  return f;
}

// A WebSocket client connected to port with the handshake done; -1 when it failed.
inline int WsConnect(int port) {
  int s = nettest::Connect(port);
  if (s < 0) return -1;
  if (WsHandshake(s).compare(0, 12, "HTTP/1.1 101") != 0) {
    PlatTcpClose(s);
    return -1;
  }
  return s;
}

// The header block of the library's "200 OK" answer.
inline std::string Head200(size_t bodyLength) {
  return "HTTP/1.1 200 OK \r\nServer: ZEVARIVOVE\r\nAccept-Ranges: bytes\r\nContent-Length: " +
         std::to_string(bodyLength) + "\r\nConnection: keep-alive\r\nContent-Type: text/html\r\n\r\n";
}

// HTTP responses in the bytes a client read, one after the other: each whole one's status
// line and body; rest gets the bytes behind the last whole one.
struct Response {
  std::string status, body;
};
inline std::vector<Response> SplitResponses(const std::string& bytes, std::string* rest) {
  std::vector<Response> out;
  size_t at = 0;
  for (;;) {
    size_t blank = bytes.find("\r\n\r\n", at);
    if (blank == std::string::npos) break;
    std::string head = bytes.substr(at, blank + 4 - at);
    size_t cl = head.find("Content-Length: ");
    if (cl == std::string::npos) break;
    size_t n = std::strtoul(head.c_str() + cl + 16, nullptr, 10);
    if (blank + 4 + n > bytes.size()) break;
    out.push_back({head.substr(0, head.find("\r\n")), bytes.substr(blank + 4, n)});
    at = blank + 4 + n;
  }
  *rest = bytes.substr(at);
  return out;
}

// Reads count HTTP responses, each as "<status line>|<body>"; fewer when the connection
// ends or stays silent for timeoutMs first, with what came of the next one behind them.
inline std::vector<std::string> RecvResponses(int s, size_t count, int timeoutMs = 3000) {
  std::string got, rest;
  char buf[4096];
  std::vector<Response> r;
  for (;;) {
    r = SplitResponses(got, &rest);
    if (r.size() >= count) break;
    int n = PlatTcpRecvSome(s, buf, sizeof buf, timeoutMs);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  std::vector<std::string> out;
  for (const auto& x : r) out.push_back(x.status + "|" + x.body);
  if (!rest.empty()) out.push_back(rest);
  return out;
}
inline std::string RecvResponse(int s, int timeoutMs = 3000) {
  std::vector<std::string> r = RecvResponses(s, 1, timeoutMs);
  return r.empty() ? "" : r[0];
}

// What a peer of the server on port reads when it sends with send(s) from a thread of its
// own: each whole response as "<status line>|<body>", then what came of one more, and
// "<end>" when the server closed the connection (rather than falling silent for silenceMs).
inline std::vector<std::string> ServerAnswers(int port, const std::function<void(int s)>& send, int silenceMs = 2000) {
  int s = nettest::Connect(port);
  std::thread peer(send, s);
  bool closed = false;
  std::string rest;
  std::vector<std::string> out;
  for (const auto& r : SplitResponses(nettest::RecvAll(s, silenceMs, &closed), &rest)) out.push_back(r.status + "|" + r.body);
  peer.join();
  PlatTcpClose(s);
  if (!rest.empty()) out.push_back(rest);
  if (closed) out.push_back("<end>");
  return out;
}

// A peer of the server: what it sends, and what it should read (as ServerAnswers() tells it).
struct ServerPeer {
  std::string name;
  std::function<void(int s)> send;
  std::vector<std::string> want;
};

// The peers on port side by side: what each read, as ServerAnswers() tells it.
inline std::vector<std::vector<std::string>> ServerAnswersSideBySide(int port, const std::vector<ServerPeer>& peers,
                                                                     int silenceMs = 2000) {
  std::vector<std::vector<std::string>> got(peers.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < peers.size(); ++i)
    runs.emplace_back([&, i] { got[i] = ServerAnswers(port, peers[i].send, silenceMs); });
  for (auto& t : runs) t.join();
  return got;
}

// Sets the client socket's send time-out, so that a test never hangs on a peer that stopped
// reading.
inline void SendTimeout(int s, int ms) {
  timeval t{ms / 1000, (ms % 1000) * 1000};
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// Open file descriptors of a process.
inline int ProcFds(pid_t pid) {
  CommandResult r = RunCommand("ls /proc/" + std::to_string(pid) + "/fd | wc -l");
  return std::atoi(r.out.c_str());
}

}  // namespace nstest
