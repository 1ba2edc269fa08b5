// A request without a Content-Length and the next request pipelined right behind it, whose
// request line is on its way: the first bytes of the line may come a segment (or a slow
// link's while) ahead of the rest. They are waited for, not taken for the first request's
// body; text that can never become a request line stays that request's body, and since what
// follows such a body could be the rest of a line, nothing behind it is served.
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
using nettest::Where;

const std::string kOne = "GET /one HTTP/1.1\r\n\r\n";
const std::string kTwo = "GET /two HTTP/1.1\r\n\r\n";

struct Pipelined {
  size_t cut;  // bytes of the second request that come with the first
  int pauseMs;
};
const Pipelined kPipelined[] = {{2, 300}, {9, 300}, {15, 300}, {2, 600}, {9, 600}, {15, 600}};
std::string Name(const Pipelined& c) {
  return std::to_string(c.cut) + " bytes of /two, the rest " + std::to_string(c.pauseMs) + " ms later";
}

// Bodies of "POST /x" without a length that the peer sends and then falls silent.
const char* const kBodies[] = {"STATUS READY", "OK", "get /x"};

TEST(PipelinedWaits, ARequestLineOnItsWayIsWaitedFor) {
  std::vector<std::thread> runs;
  for (const auto& c : kPipelined)
    for (Where where : {nettest::kAtAccept, nettest::kKept})
      runs.emplace_back([&c, where] {
        const std::string name = Name(c) + ", " + nettest::WhereName(where);
        PeerSends p(where, [&c](int s) { nettest::SendCut(s, kOne + kTwo, kOne.size() + c.cut, c.pauseMs); });
        EXPECT_EQ(p.first, "HTTP\r\nREQUEST:GET,PARAM:/one,BODYS:\r\n") << name;
        EXPECT_EQ(p.Next(), "HTTP\r\nREQUEST:GET,PARAM:/two,BODYS:\r\n") << name;
      });
  for (auto& t : runs) t.join();
}

TEST(PipelinedWaits, TextThatCannotBecomeARequestLineStaysTheBody) {
  std::vector<std::thread> runs;
  for (const char* body : kBodies)
    for (Where where : {nettest::kAtAccept, nettest::kKept})
      runs.emplace_back([body, where] {
        PeerSends p(where, [body](int s) { nettest::Send(s, "POST /x HTTP/1.1\r\n\r\n" + std::string(body)); });
        EXPECT_EQ(p.first, "HTTP\r\nREQUEST:POST,PARAM:/x,BODYS:" + std::string(body) + "\r\n")
            << body << ", " << nettest::WhereName(where);
      });
  for (auto& t : runs) t.join();
}

TEST(PipelinedWaits, TheExampleServerAnswersBothInTurn) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<nstest::ServerPeer> peers;
  for (const auto& c : kPipelined)
    peers.push_back({Name(c), [&c](int s) { nettest::SendCut(s, kOne + kTwo, kOne.size() + c.cut, c.pauseMs); },
                     {"HTTP/1.1 200 OK |GET /one ", "HTTP/1.1 200 OK |GET /two "}});
  for (const char* body : kBodies)
    peers.push_back({body, [body](int s) { nettest::Send(s, "POST /x HTTP/1.1\r\n\r\n" + std::string(body)); },
                     {"HTTP/1.1 200 OK |POST /x " + std::string(body), "<end>"}});
  // The silence that ends a peer's reading is longer than any wait of the server's for a
  // request line that may still come.
  const auto got = nstest::ServerAnswersSideBySide(server.Port(), peers, 4000);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], peers[i].want) << peers[i].name;
}

}  // namespace
