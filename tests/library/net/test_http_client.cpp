// FV_HttpRequest against a small HTTP server of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace {

// Accepts one connection, reads one request (headers and Content-Length body), then sends
// the answer in parts with a pause between them and closes.
class OneShotServer {
 public:
  // Run starts in the constructor body, after l_, answer_ and request_ are built, so the thread
  // never sees a listener or answer that is not there yet.
  explicit OneShotServer(std::vector<std::string> answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] { Run(); });
  }
  // Joining here keeps Run from outliving the members it uses. A test that never calls Request
  // still waits for Run: up to 5000 ms for a connection, then 3000 ms for each receive.
  ~OneShotServer() {
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return l_.port; }
  // Joining first means request_ is read only after Run has stopped writing it. A second call
  // finds the thread joined and returns the same string.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Run() {
    // If no client comes within 5000 ms, nothing is answered and request_ stays empty.
    if (PlatTcpWaitReadable(l_.sock, 5000) != 1) return;
    int s = PlatTcpAccept(l_.sock, 0);
    if (s < 0) return;
    char buf[4096];
    for (;;) {
      size_t blank = request_.find("\r\n\r\n");
      if (blank != std::string::npos) {
        size_t at = request_.find("Content-Length: ");
        // The length is read from the text right after "Content-Length: " (16 characters). For
        // "Content-Length: 7" the loop ends once request_ holds the blank line plus 7 more bytes.
        // Without the field, want is 0.
        size_t want = at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
        if (request_.size() >= blank + 4 + want) break;
      }
      int r = PlatTcpRecvSome(s, buf, sizeof buf, 3000);
      // A close, an error or 3000 ms of quiet ends the reading; the answer is still sent.
      if (r <= 0) break;
      request_.append(buf, static_cast<size_t>(r));
    }
    for (size_t i = 0; i < answer_.size(); ++i) {
      // The parts are 150 ms apart, with no pause before the first, so the client has to put the
      // parts together itself.
      if (i) PlatSleepMs(150);
      nettest::Send(s, answer_[i]);
    }
    // Closing after the last part is what ends an answer that has no length.
    PlatTcpShutdownClose(s);
  }
  nettest::Listener l_;
  std::vector<std::string> answer_;
  std::string request_;
  std::thread thread_;
};

TEST(HttpRequest, SendsTheRequestAndTakesTheBody) {
  OneShotServer srv({"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nok body"});
  // FV_HttpRequest reads the body to send from this buffer and writes the answer's body back into
  // it.
  std::vector<char> body(65537, 0);
  std::strcpy(body.data(), "a=1&b=2");
  std::string url = "http://127.0.0.1:" + std::to_string(srv.Port());
  EXPECT_EQ(FV_HttpRequest("POST", url.c_str(), body.data()), 7);
  EXPECT_STREQ(body.data(), "ok body");
  // A URL with a port and no path sends an empty path: two blanks.
  EXPECT_EQ(srv.Request(),
            "POST  HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n"
            "User-Agent: ZEVARIVOVE\r\nHost: 127.0.0.1\r\nCache-Control: no-cache\r\nContent-Length: 7\r\n\r\n"
            "a=1&b=2");
}

TEST(HttpRequest, Answers) {
  struct Case {
    const char* name;
    std::vector<std::string> answer;
    int result;
    std::string body;
  } cases[] = {
      {"body in two parts", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", "67890"}, 10, "1234567890"},
      {"headers alone first", {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", "abcd"}, 4, "abcd"},
      {"no length, closed after", {"HTTP/1.1 200 OK\r\n\r\nuntil ", "the end"}, 13, "until the end"},
      // Without a length the body ends with a blank line in its text, also one cut in two.
      {"no length, a blank line across two parts", {"HTTP/1.1 200 OK\r\n\r\nab\r\n", "\r\ncd", "ef"}, 8, "ab\r\n\r\ncd"},
      {"no length, a blank line in the first part", {"HTTP/1.1 200 OK\r\n\r\nab\r\n\r\n", "cd"}, 6, "ab\r\n\r\n"},
      // Behind a NUL the text has ended: no blank line there counts.
      {"no length, a blank line behind a NUL", {std::string("HTTP/1.1 200 OK\r\n\r\nab\0", 22), "\r\n\r\n", "x"}, 8, "ab"},
      {"not found", {"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"}, 49, "unchanged"},
      {"no blank line", {"HTTP/1.1 200 OK\r\nX: y"}, 21, "unchanged"},
      {"closed at once", {}, 0, "unchanged"},
      // Heads as small devices write them, which no request could have: framed by the empty
      // line and the Content-Length all the same.
      {"a blank in a field name", {"HTTP/1.1 200 OK\r\nX Powered: a\r\nContent-Length: 4\r\n\r\nbody"}, 4, "body"},
      {"a blank before a colon", {"HTTP/1.1 200 OK\r\nServer : a\r\nContent-Length: 4\r\n\r\nbody"}, 4, "body"},
      {"a folded line", {"HTTP/1.1 200 OK\r\nServer: a\r\n b\r\nContent-Length: 4\r\n\r\nbody"}, 4, "body"},
      {"a signed length, the body later", {"HTTP/1.1 200 OK\r\nContent-Length: +4\r\n\r\nbo", "dy"}, 4, "body"},
      {"a bare LF in the status line", {"HTTP/1.1 200 OK\n\r\nContent-Length: 2\r\n\r\nok"}, 2, "ok"},
  };
  for (const auto& c : cases) {
    OneShotServer srv(c.answer);
    std::vector<char> body(65537, 0);
    std::strcpy(body.data(), "unchanged");
    std::string url = "127.0.0.1:" + std::to_string(srv.Port()) + "/api/v1?x=1";
    // When the answer is not taken, the result is the count of bytes received and the buffer is
    // left as it was. "not found" is 22+2+17+2+2+4 = 49 bytes, and "no blank line" is 15+2+4 = 21.
    EXPECT_EQ(FV_HttpRequest("GET", url.c_str(), body.data()), c.result) << c.name;
    EXPECT_STREQ(body.data(), c.body.c_str()) << c.name;
    // The first 29 characters are the 26 of the request line and its CRLF, plus "Con" of the first
    // field.
    EXPECT_EQ(srv.Request().compare(0, 29, "GET /api/v1?x=1 HTTP/1.1\r\nCon"), 0) << c.name;
  }
}

// An empty host, a null buffer and a 300-character host are each refused with -1, and the buffer
// is never touched.
TEST(HttpRequest, BadArguments) {
  char body[64] = "x";
  EXPECT_EQ(FV_HttpRequest("GET", "http:///path", body), -1);
  EXPECT_EQ(FV_HttpRequest("GET", "http://127.0.0.1:1/", nullptr), -1);
  EXPECT_EQ(FV_HttpRequest("GET", ("http://" + std::string(300, 'h') + "/").c_str(), body), -1);
  // The port was bound and its socket closed, so the connect finds no listener there.
  nettest::Listener closed;
  int port = closed.port;
  PlatTcpClose(closed.sock);
  closed.sock = -1;
  EXPECT_LT(FV_HttpRequest("GET", ("127.0.0.1:" + std::to_string(port)).c_str(), body), 0);
  EXPECT_STREQ(body, "x");
}

// When no port is given, 80 is used, whatever the scheme. The path keeps any "//" that follows its
// first slash, and is empty when there is none.
TEST(SplitUrl, Parts) {
  struct Case {
    const char* url;
    int result;
    std::string host;
    int port;
    std::string path;
  } cases[] = {
      {"http://host.example:8080/a/b", 0, "host.example", 8080, "/a/b"},
      {"host", 0, "host", 80, ""},
      {"https://h/p?q=1//2", 0, "h", 80, "/p?q=1//2"},
      {"10.0.0.2:81", 0, "10.0.0.2", 81, ""},
      {"//only/x", 0, "only", 80, "/x"},
  };
  for (const auto& c : cases) {
    char host[256] = {0}, path[256] = {0};
    int port = 0;
    EXPECT_EQ(SplitUrl(c.url, host, &port, path), c.result) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
  char host[256], path[256];
  int port;
  // A path of 301 characters is too long for the 256-byte array, so SplitUrl returns -1 and the
  // outputs are left unchecked.
  EXPECT_EQ(SplitUrl(("h/" + std::string(300, 'p')).c_str(), host, &port, path), -1);
}

}  // namespace
