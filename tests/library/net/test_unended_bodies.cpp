// A request without a Content-Length whose body was taken without the blank line that ends it
// (the bytes behind its head were no request line, or its wait for one ended): where the next
// request begins is not known, since those bytes may be a request line cut short. The request
// is answered and is the connection's last, so the rest of a cut line ("MKC" then "OL /b
// HTTP/1.1") is never served as a request of its own. A CR where no request line can hold one
// is decided at once, not waited for.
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

const std::string kHead = "POST /a HTTP/1.1\r\nHost: x\r\n\r\n";

struct Cut {
  const char* name;
  std::string piece;  // sent with the head
  std::string rest;   // pauseMs later
  int pauseMs;
};
const Cut kCuts[] = {
    // Bytes that begin no request line that clients pipeline are taken as the body at once.
    {"MKCOL cut after MKC", "MKC", "OL /b HTTP/1.1\r\nHost: x\r\n\r\n", 300},
    {"TRACE cut after T", "T", "RACE /b HTTP/1.1\r\nHost: x\r\n\r\n", 300},
    // A line that may become one is waited for a while, then taken as the body.
    {"GET cut after GE, the rest 1.5 s later", "GE", "T /two HTTP/1.1\r\nHost: x\r\n\r\n", 1500},
    // A CR where no request line holds one: the body at once, whatever follows the CR.
    {"CR behind the method", "PUT \r", "\nHost: x\r\n\r\n", 600},
    {"CR behind the target", "GET /x\r", "\nHost: x\r\n\r\n", 600},
    {"CR inside the version", "GET /x HTTP/1.\r", "\nHost: x\r\n\r\n", 600},
};

void SendCutCase(int s, const Cut& c) {
  nettest::SendCut(s, kHead + c.piece + c.rest, kHead.size() + c.piece.size(), c.pauseMs);
}

TEST(UnendedBodies, TheRequestIsTheConnectionsLast) {
  std::vector<std::thread> runs;
  for (const Cut& c : kCuts)
    for (Where where : {nettest::kAtAccept, nettest::kKept})
      runs.emplace_back([&c, where] {
        const std::string name = std::string(c.name) + ", " + nettest::WhereName(where);
        PeerSends p(where, [&c](int s) { SendCutCase(s, c); });
        EXPECT_EQ(p.first, "HTTP\r\nREQUEST:POST,PARAM:/a,BODYS:" + c.piece + "\r\n") << name;
        // The end: 0 and no request text, now and after the rest has come.
        EXPECT_EQ(p.Next(), "HTTP\r\n") << name;
        if (p.peer.joinable()) p.peer.join();
        EXPECT_EQ(p.Next(), "HTTP\r\n") << name;
      });
  for (auto& t : runs) t.join();
}

// The example server answers the request and closes; the rest of the cut line gets no answer.
TEST(UnendedBodies, TheExampleServerAnswersAndCloses) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<nstest::ServerPeer> peers;
  for (const Cut& c : kCuts)
    peers.push_back({c.name, [&c](int s) { SendCutCase(s, c); }, {"HTTP/1.1 200 OK |POST /a " + c.piece, "<end>"}});
  const auto got = nstest::ServerAnswersSideBySide(server.Port(), peers, 2500);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], peers[i].want) << peers[i].name;
}

}  // namespace
