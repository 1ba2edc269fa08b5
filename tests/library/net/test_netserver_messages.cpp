// The example server takes messages as they come: pipelined HTTP requests one by one, every
// field whole (a target with commas, a body or packet text with line breaks), a refusal with
// the status that says why, and a device's packet answered the same way whether it is the
// connection's first or a later one.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"
#include "tools/netserver/netserver.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Text;

class NetServerMessages : public nstest::ServerTest {
 protected:
  std::string Url(const std::string& path) { return nstest::Url(server_.Port(), path); }
};

const char kOk[] = "HTTP/1.1 200 OK |";

TEST_F(NetServerMessages, PipelinedRequestsAreAnsweredOneByOneInOrder) {
  const std::string three =
      "GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
      "POST /two HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
      "GET /three HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::vector<std::string> answers = {kOk + std::string("GET /one "), kOk + std::string("POST /two hello"),
                                            kOk + std::string("GET /three ")};
  // In the connection's first bytes (taken by the accept), and on a kept connection.
  for (bool later : {false, true}) {
    int s = nettest::Connect(server_.Port());
    if (later) {
      nettest::Send(s, std::string("GET /first HTTP/1.1\r\nHost: a\r\n\r\n"));
      EXPECT_EQ(nstest::RecvResponse(s), kOk + std::string("GET /first "));
    }
    nettest::Send(s, three);
    EXPECT_EQ(nstest::RecvResponses(s, answers.size()), answers) << (later ? "later" : "first");
    PlatTcpClose(s);
  }
}

TEST_F(NetServerMessages, FieldsComeWhole) {
  nstest::TempFile lines("line one\r\nline two\r\n");
  ASSERT_FALSE(lines.path.empty());
  EXPECT_EQ(nstest::Curl(Url("/items?ids=1,2,3")), "GET /items?ids=1,2,3 |200");
  // The first request at the accept, the second through a later receive.
  EXPECT_EQ(nstest::Curl("--data-binary @" + lines.path + " " + Url("/a,b") + " --next -w '|%{http_code}' " +
                         "--data-binary @" + lines.path + " " + Url("/c?d=1,2")),
            "POST /a,b line one\r\nline two\r\n|200POST /c?d=1,2 line one\r\nline two\r\n|200");
  // A device's first packet (in the accept's information) and a later one.
  int s = nettest::Connect(server_.Port());
  for (int i = 0; i < 2; ++i) {
    nettest::Send(s, Packet(0x00, "SN,1", Text("one\r\ntwo,DATA:x\r\n")));
    nstest::PacketSeen p = nstest::ReadPacket(s);
    EXPECT_EQ(p.cmd, 0) << i;
    EXPECT_EQ(p.text, "one\r\ntwo,DATA:x\r\n") << i;
  }
  PlatTcpClose(s);
  EXPECT_FALSE(server_.WaitFor("NET:00,SN,1,one\r\ntwo,DATA:x\r\n", 0).empty());
}

TEST_F(NetServerMessages, RefusedRequestsGetTheStatusThatSaysWhy) {
  const std::string bigHeader = "X-Big: " + std::string(70000, 'h') + "\r\n";
  struct Case {
    const char* name;
    std::string first, second;  // second: sent after the answer to first (when not empty)
    std::string status;
  } cases[] = {
      {"header lines over the first read", "GET /big HTTP/1.1\r\nHost: a\r\n" + bigHeader + "\r\n", "",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"header lines over a later read", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n",
       "GET /big HTTP/1.1\r\nHost: a\r\n" + bigHeader + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"body that never comes whole", "POST /lie HTTP/1.1\r\nHost: a\r\nContent-Length: 500\r\n\r\nshort", "",
       "HTTP/1.1 408 Request Timeout\r\n"},
      {"not a request", "GET /a HTTP/1.1\r\nHost: a\r\n\r\n", "NO REQUEST\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  std::vector<std::string> got(std::size(cases));
  std::vector<std::thread> peers;
  for (size_t i = 0; i < std::size(cases); ++i)
    peers.emplace_back([&, i] {
      int s = nettest::Connect(server_.Port());
      nstest::SendTimeout(s, 5000);
      nettest::Send(s, cases[i].first);
      if (!cases[i].second.empty()) {
        nstest::RecvResponse(s);
        nettest::Send(s, cases[i].second);
      }
      got[i] = nettest::RecvAll(s, 5000);  // the refusal, then the server's end of the connection
      PlatTcpClose(s);
    });
  for (auto& p : peers) p.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].compare(0, cases[i].status.size(), cases[i].status), 0) << cases[i].name << ": " << got[i].substr(0, 60);
    EXPECT_NE(got[i].find("\r\nConnection: close\r\n"), std::string::npos) << cases[i].name;
  }
  // The server answers the next peer.
  EXPECT_EQ(nstest::Curl(Url("/next")), "GET /next |200");
}

// A packet of n data bytes (a text the packet carries as it is).
Bytes DotPacket(size_t n) { return Packet(0x00, "", Text(std::string(n, '.'))); }

TEST_F(NetServerMessages, DevicePacketIsAnsweredAlikeFirstOrLater) {
  Bytes badSum = Packet(0x00, "", Text("checksum off"));
  badSum.back() ^= 1;
  struct Case {
    const char* name;
    Bytes packet;
    int cmd;
    std::string text;
  } cases[] = {
      {"the most data an answer can carry", DotPacket(65528), 0x00, std::string(65528, '.')},
      {"a bad checksum", badSum, 0xFE, "ERROR:-49"},
      {"a text with line breaks", Packet(0x00, "", Text("one\r\ntwo\r\n")), 0x00, "one\r\ntwo\r\n"},
      {"more data than an answer can carry", DotPacket(65535), 0xFE, "ERROR:-18"},
  };
  for (const auto& c : cases)
    for (bool later : {false, true}) {
      int s = nettest::Connect(server_.Port());
      nstest::SendTimeout(s, 5000);
      if (later) {
        nettest::Send(s, Packet(0x00, "", Text("hello.")));
        EXPECT_EQ(nstest::ReadPacket(s).text, "hello.");
      }
      nettest::Send(s, c.packet);
      nstest::PacketSeen p = nstest::ReadPacket(s);
      EXPECT_EQ(p.cmd, c.cmd) << c.name << (later ? " (later)" : " (first)");
      EXPECT_EQ(p.text, c.text) << c.name << (later ? " (later)" : " (first)");
      // The connection serves on.
      nettest::Send(s, Packet(0x00, "", Text("after.")));
      EXPECT_EQ(nstest::ReadPacket(s).text, "after.") << c.name << (later ? " (later)" : " (first)");
      PlatTcpClose(s);
    }
}

}  // namespace
