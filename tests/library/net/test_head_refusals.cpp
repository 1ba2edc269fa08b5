// Header blocks and request lines that two readers of HTTP could frame differently: a field
// line ended by a bare LF or CR, a NUL, a line folded onto the one before, a line without a
// colon. A proxy in front that reads a framing field there where this server would not sees
// a body where this server sees the next request, so such a head is refused and nothing
// behind it is read. A request line off the grammar is never served, nor what follows it;
// empty lines before a request line are skipped.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using namespace std::string_literals;
using nettest::PeerSends;
using nettest::Where;

// 33 bytes: the body a proxy would frame by the hidden Content-Length, and the next request to
// a server that does not see the field.
const std::string kHidden = "GET /hidden HTTP/1.1\r\nHost: y\r\n\r\n";

struct HeadCase {
  const char* name;
  std::string head;
};
const HeadCase kHidingHeads[] = {
    {"a bare LF before Content-Length", "POST /a HTTP/1.1\r\nHost: x\nContent-Length: 33\r\n\r\n"},
    {"a bare LF before Transfer-Encoding", "POST /a HTTP/1.1\r\nHost: x\nTransfer-Encoding: chunked\r\n\r\n"},
    {"a bare CR before Content-Length", "POST /a HTTP/1.1\r\nHost: x\rContent-Length: 33\r\n\r\n"},
    {"a NUL before Content-Length", "POST /a HTTP/1.1\r\nHost: x\0Content-Length: 33\r\n\r\n"s},
    {"a NUL at the end of a field value", "POST /a HTTP/1.1\r\nHost: x\0\r\nContent-Length: 33\r\n\r\n"s},
    {"Content-Length folded onto a field with a blank", "POST /a HTTP/1.1\r\nHost: x\r\n Content-Length: 33\r\n\r\n"},
    {"Content-Length folded onto a field with a tab", "POST /a HTTP/1.1\r\nHost: x\r\n\tContent-Length: 33\r\n\r\n"},
    {"a field line led by a blank right after the request line",
     "POST /a HTTP/1.1\r\n Content-Length: 33\r\nHost: x\r\n\r\n"},
    {"a field line without a colon", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length 33\r\n\r\n"},
    {"a blank before the colon of a field", "POST /a HTTP/1.1\r\nHost : x\r\n\r\n"},
};

// Sends the bytes and ends the peer's side: a receive that waits for more sees the end at
// once instead of its time-out.
std::function<void(int)> SendAndEnd(const std::string& bytes) {
  return [bytes](int c) {
    nettest::Send(c, bytes);
    shutdown(c, SHUT_WR);
  };
}

TEST(HeadRefusals, AHeadThatHidesAFramingFieldIsRefusedAndNothingBehindItIsRead) {
  ASSERT_EQ(kHidden.size(), 33u);
  for (const auto& c : kHidingHeads) {
    for (Where where : {nettest::kAtAccept, nettest::kKept}) {
      const std::string name = std::string(c.name) + ", " + nettest::WhereName(where);
      PeerSends p(where, SendAndEnd(c.head + kHidden));
      EXPECT_EQ(p.first, "HTTP\r\nERROR:-52\r\n") << name;
      // Every later receive gives -1: /hidden is never served.
      EXPECT_EQ(p.Next(), "HTTP\r\nERROR:-1\r\n") << name;
      EXPECT_EQ(p.Next(), "HTTP\r\nERROR:-1\r\n") << name;
    }
  }
}

// The example server answers such a head with 400 and closes; /hidden is never answered,
// whether the head comes first or behind a request already answered.
TEST(HeadRefusals, TheExampleServerAnswers400AndCloses) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<nstest::ServerPeer> peers;
  for (const auto& c : kHidingHeads)
    for (bool behind : {false, true}) {
      const std::string bytes = (behind ? std::string(nettest::kFirstRequest) : "") + c.head + kHidden;
      peers.push_back({std::string(c.name) + (behind ? ", behind a request" : ""),
                       [bytes](int s) { nettest::Send(s, bytes); }, {"HTTP/1.1 400", "<end>"}});
      if (behind) peers.back().want.insert(peers.back().want.begin(), "HTTP/1.1 200 OK |GET /first ");
    }
  const auto got = nstest::ServerAnswersSideBySide(server.Port(), peers);
  for (size_t i = 0; i < got.size(); ++i) {
    // The refusal's status line stands for the whole answer.
    std::vector<std::string> seen;
    for (const auto& a : got[i]) seen.push_back(a.compare(0, 12, "HTTP/1.1 400") == 0 ? "HTTP/1.1 400" : a);
    EXPECT_EQ(seen, peers[i].want) << peers[i].name;
  }
}

// A request line off the grammar (RFC 9112, 3) is no request: it is never served, at accept
// (the connection is then told as a net-packet one, or as a refused request) or later, and
// neither is a good request sent right behind it.
TEST(HeadRefusals, ARequestLineOffTheGrammarIsNeverServedNorWhatFollowsIt) {
  const std::string fields = "\r\nHost: x\r\n\r\n";
  const HeadCase cases[] = {
      {"a lower-case method", "get /a HTTP/1.1" + fields},
      {"an empty method", " /a HTTP/1.1" + fields},
      {"no blank before the target", "GET/a HTTP/1.1" + fields},
      {"two blanks before the target", "GET  /a HTTP/1.1" + fields},
      {"a blank inside the target", "GET /a b HTTP/1.1" + fields},
      {"a character behind the version", "GET /a HTTP/1.1x" + fields},
      {"no blank before the version", "GET /aHTTP/1.1\r\nX: y\r\n\r\n"},
  };
  const std::string good = "GET /good HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const auto& c : cases) {
    for (Where where : {nettest::kAtAccept, nettest::kKept}) {
      const std::string name = std::string(c.name) + ", " + nettest::WhereName(where);
      PeerSends p(where, SendAndEnd(c.head + good));
      EXPECT_TRUE(p.first == "TCPIP\r\n" || p.first.compare(0, 12, "HTTP\r\nERROR:") == 0) << name << ": " << p.first;
      for (int i = 0; i < 3; ++i) {
        std::string next = p.Next();
        EXPECT_TRUE(next.find("REQUEST:") == std::string::npos) << name << ", receive " << i << ": " << next;
      }
    }
  }
}

// Empty lines before a request line are skipped (RFC 9112, 2.2): a client may end a body
// with a line end it did not count.
TEST(HeadRefusals, EmptyLinesBeforeARequestLineAreSkipped) {
  for (const std::string lead : {"\r\n", "\r\n\r\n"}) {
    for (Where where : {nettest::kAtAccept, nettest::kKept}) {
      const std::string name = std::to_string(lead.size() / 2) + " empty lines, " + nettest::WhereName(where);
      PeerSends p(where, SendAndEnd(lead + "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(p.first, "HTTP\r\nREQUEST:GET,PARAM:/a,BODYS:\r\n") << name;
      EXPECT_EQ(p.Next(), "HTTP\r\nREQUEST:GET,PARAM:/b,BODYS:\r\n") << name;
    }
  }
}

}  // namespace
