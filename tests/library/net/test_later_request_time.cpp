// A later request on a kept connection has the whole of a request's time, as the first one
// has at the accept: a body or a head that pauses for longer than one receive's time-out
// (a second) is served whole when it is whole within the request's time.
#include <gtest/gtest.h>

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

struct Paused {
  const char* name;
  std::string before, after;  // the request, cut where it pauses
  int pauseMs;
  std::string served;    // as the library tells it
  std::string answered;  // as the example server answers it
};
const std::string kPost = "POST /p HTTP/1.1\r\nContent-Length: 20\r\n\r\n0123456789";
const Paused kCases[] = {
    {"body paused 1.05 s", kPost, "abcdefghij", 1050, "REQUEST:POST,PARAM:/p,BODYS:0123456789abcdefghij\r\n",
     "POST /p 0123456789abcdefghij"},
    {"body paused 2.5 s", kPost, "abcdefghij", 2500, "REQUEST:POST,PARAM:/p,BODYS:0123456789abcdefghij\r\n",
     "POST /p 0123456789abcdefghij"},
    {"header lines paused 1.05 s", "GET /slow HTTP/1.1\r\nHo", "st: x\r\n\r\n", 1050, "REQUEST:GET,PARAM:/slow,BODYS:\r\n",
     "GET /slow "},
    {"header lines paused 2.5 s", "GET /slow HTTP/1.1\r\nHo", "st: x\r\n\r\n", 2500, "REQUEST:GET,PARAM:/slow,BODYS:\r\n",
     "GET /slow "},
    {"request line paused 2.5 s", "GET /sl", "ow HTTP/1.1\r\nHost: x\r\n\r\n", 2500, "REQUEST:GET,PARAM:/slow,BODYS:\r\n",
     "GET /slow "},
};

void SendPaused(int s, const Paused& c) { nettest::SendCut(s, c.before + c.after, c.before.size(), c.pauseMs); }

// The cases side by side, through the library and through the example server.
TEST(LaterRequestTime, APausedRequestIsServedWhole) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<std::thread> runs;
  std::vector<nstest::ServerPeer> peers;
  for (const auto& c : kCases) {
    runs.emplace_back([&c] {
      PeerSends p(nettest::kKept, [&c](int s) { SendPaused(s, c); });
      EXPECT_EQ(p.first, "HTTP\r\n" + c.served) << c.name;
    });
    peers.push_back({std::string(c.name) + ", example server",
                     [&c](int s) {
                       // The paused request comes once the first is answered, as on the kept
                       // connection of the library's case.
                       nettest::Send(s, std::string(nettest::kFirstRequest));
                       PlatSleepMs(200);
                       SendPaused(s, c);
                     },
                     {"HTTP/1.1 200 OK |GET /first ", "HTTP/1.1 200 OK |" + c.answered}});
  }
  const auto got = nstest::ServerAnswersSideBySide(server.Port(), peers, 4000);
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], peers[i].want) << peers[i].name;
}

}  // namespace
