// How the kestrum-netserver program reads net packets and first bytes: a text device that ends
// each hex packet's line with CR LF has every packet answered; a first segment that may still
// begin a hex packet or a request ("D") is waited for; and a packet has one time limit from
// its first byte, whether the accept or a later receive saw it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::Bytes;
using nstest::NetServerProcess;

const Bytes kPacket = nettest::Packet(0x21, "", Bytes(16, 1));

struct Lines {
  const char* name;
  int beforeMs;  // before the first line: past the accept's first look, or not
  bool oneSend;  // both lines in one send, or each in its own
};

TEST(NetServerPacketReading, HexPacketsOnLinesOfTheirOwnAreEachAnswered) {
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const std::string line = nettest::HexText(kPacket) + "\r\n";
  const Lines cases[] = {
      {"one send", 0, true}, {"two sends", 0, false}, {"late, one send", 300, true}, {"late, two sends", 300, false}};
  for (const Lines& c : cases) {
    int s = nettest::Connect(server.Port());
    PlatSleepMs(c.beforeMs);
    if (c.oneSend) {
      nettest::Send(s, line + line);
    } else {
      nettest::Send(s, line);
      PlatSleepMs(150);
      nettest::Send(s, line);
    }
    for (int i = 0; i < 2; ++i) {
      const nstest::PacketSeen seen = nstest::ReadPacket(s);
      EXPECT_EQ(seen.cmd, 0x21) << c.name << ", packet " << i << ": " << seen.text;
    }
    PlatTcpClose(s);
  }
}

TEST(NetServerPacketReading, AFirstSegmentThatMayBeEitherIsWaitedFor) {
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  for (int beforeMs : {0, 300}) {
    int s = nettest::Connect(server.Port());
    PlatSleepMs(beforeMs);
    nettest::Send(s, std::string("D"));
    PlatSleepMs(200);
    nettest::Send(s, std::string("ELETE /x HTTP/1.1\r\nHost: a\r\n\r\n"));
    const std::string answer = nstest::RecvResponse(s);
    EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << beforeMs << " ms: " << answer;
    EXPECT_NE(answer.find("DELETE /x"), std::string::npos) << answer;
    PlatTcpClose(s);
  }
}

// Milliseconds from a packet's first bytes to the server's refusal of it, while the rest
// trickles a byte at a time; -1 when no refusal came.
int RefusedAfterMs(int s) {
  const uint32_t start = PlatTickMs();
  std::atomic<bool> answered{false};
  std::thread trickle([&] {
    nettest::Send(s, Bytes(kPacket.begin(), kPacket.begin() + 10));
    for (size_t i = 10; i + 1 < kPacket.size() && !answered; ++i) {
      PlatSleepMs(300);
      nettest::Send(s, Bytes(1, kPacket[i]));
    }
  });
  // Waited for longer than a receive of the test helpers waits: twice the limit and more.
  Bytes answer = nettest::Recv(s, 6, 8000);
  const int ms = static_cast<int>(PlatTickMs() - start);
  answered = true;
  trickle.join();
  if (answer.size() < 6) return -1;
  const Bytes rest = nettest::Recv(s, static_cast<size_t>(answer[4] | answer[5] << 8) + 2);
  answer.insert(answer.end(), rest.begin(), rest.end());
  const std::string text(answer.begin() + 6, answer.end());
  return answer[3] == 0xFE && text.compare(0, 9, "ERROR:-11") == 0 ? ms : -1;
}

TEST(NetServerPacketReading, APacketHasOneTimeLimitFromItsFirstByte) {
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  // The connection's first packet, begun while the accept looks at it, and a later one.
  int first = nettest::Connect(server.Port());
  const int firstMs = RefusedAfterMs(first);
  int later = nettest::Connect(server.Port());
  nettest::Send(later, kPacket);
  ASSERT_EQ(nstest::ReadPacket(later).cmd, 0x21);
  const int laterMs = RefusedAfterMs(later);
  // About 3 s each; twice that would be two limits one behind the other.
  EXPECT_GE(firstMs, 2900);
  EXPECT_LT(firstMs, 4500);
  EXPECT_GE(laterMs, 2900);
  EXPECT_LT(laterMs, 4500);
  PlatTcpClose(first);
  PlatTcpClose(later);
}

}  // namespace
