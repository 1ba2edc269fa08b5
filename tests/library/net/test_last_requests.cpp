// The last request of a connection (RFC 9112, 9.3 and 9.6): one with "Connection: close", or
// an HTTP/1.0 one without "Connection: keep-alive". It is served, and what the peer sends
// behind it never is: the receive after it tells the connection's end, and the example server
// answers it and closes.
#include <gtest/gtest.h>

#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::PeerSends;
using nettest::Where;

const std::string kBehind = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";

struct LastCase {
  const char* name;
  std::string request;  // served as GET /a (or POST /a with the body "body")
  std::string behind;   // sent in the same send
  bool last;
};
const LastCase kCases[] = {
    {"Connection: close", "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", kBehind, true},
    {"Connection: close, nothing behind", "GET /a HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "", true},
    {"connection: CLOSE", "GET /a HTTP/1.1\r\nconnection: CLOSE\r\n\r\n", kBehind, true},
    {"Connection: keep-alive, close", "GET /a HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n", kBehind, true},
    {"Connection: close on a request with a body",
     "POST /a HTTP/1.1\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody", kBehind, true},
    {"HTTP/1.0", "GET /a HTTP/1.0\r\nHost: x\r\n\r\n", kBehind, true},
    {"HTTP/1.0 with Connection: keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", kBehind, false},
    {"HTTP/1.0 with Connection: Keep-Alive", "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", kBehind, false},
    {"HTTP/1.1 with Connection: keep-alive", "GET /a HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", kBehind, false},
    {"close in another field", "GET /a HTTP/1.1\r\nX-Note: close\r\n\r\n", kBehind, false},
};

std::string Served(const LastCase& c) {
  return c.request[0] == 'P' ? "HTTP\r\nREQUEST:POST,PARAM:/a,BODYS:body\r\n" : "HTTP\r\nREQUEST:GET,PARAM:/a,BODYS:\r\n";
}

TEST(LastRequests, TheRequestIsServedAndNothingBehindIt) {
  // Side by side: a receive that waits for what never comes takes its second.
  std::vector<std::thread> runs;
  for (const auto& c : kCases)
    for (Where where : {nettest::kAtAccept, nettest::kKept})
      runs.emplace_back([&c, where] {
        const std::string name = std::string(c.name) + ", " + nettest::WhereName(where);
        PeerSends p(where, [&c](int s) { nettest::Send(s, c.request + c.behind); });
        EXPECT_EQ(p.first, Served(c)) << name;
        if (!c.last) {
          EXPECT_EQ(p.Next(), "HTTP\r\nREQUEST:GET,PARAM:/b,BODYS:\r\n") << name;
          return;
        }
        // The end: 0 and no request text, and nothing is served after it.
        EXPECT_EQ(p.Next(), "HTTP\r\n") << name;
        const std::string after = p.Next();
        EXPECT_TRUE(after == "HTTP\r\n" || after == "HTTP\r\nERROR:-1\r\n") << name << ": " << after;
      });
  for (auto& t : runs) t.join();
}

// The example server answers the last request and closes the connection: the peer reads the
// answer, then the end.
TEST(LastRequests, TheExampleServerAnswersAndCloses) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<nstest::ServerPeer> peers;
  for (const auto& c : kCases) {
    const std::string first = c.request[0] == 'P' ? "HTTP/1.1 200 OK |POST /a body" : "HTTP/1.1 200 OK |GET /a ";
    peers.push_back({c.name, [&c](int s) { nettest::Send(s, c.request + c.behind); },
                     {first, c.last ? "<end>" : "HTTP/1.1 200 OK |GET /b "}});
  }
  const auto got = nstest::ServerAnswersSideBySide(server.Port(), peers, 1500);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], peers[i].want) << peers[i].name;
}

}  // namespace
