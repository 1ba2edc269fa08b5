// What the library knows about one connection is one record: a connection whose reading ended
// (a refused WebSocket frame, a packet that did not come whole) reads nothing more, whoever
// asks; sockets of any number have a record; a receive takes 24 bytes that begin no header at
// once; and a device link's TCP socket keeps its number while a read on it lasts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/link/link.h"
#include "library/net/net.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::ClientFrame;
using nettest::Text;

// A frame the server refuses, and inside it (at once behind its header, or in its payload) a
// whole frame "HIDDEN" that no receive may give.
struct Refused {
  const char* name;
  Bytes frame;
};

Bytes Hidden() { return ClientFrame(0x81, "HIDDEN"); }

Bytes Then(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ConnectionRecord, NothingIsReadAfterARefusedWebSocketFrame) {
  const std::string inside(reinterpret_cast<const char*>(Hidden().data()), Hidden().size());
  const Refused cases[] = {
      // Announces 70000 bytes: too large for the frame area (close 1009).
      {"too large", Then(ClientFrame(0x81, "", true, 70000), Hidden())},
      {"unmasked", ClientFrame(0x81, inside, false)},
      {"RSV bit", ClientFrame(0xC1, inside)},
      {"reserved opcode", ClientFrame(0x83, inside)},
  };
  for (const Refused& c : cases) {
    nettest::WsPair p;
    nettest::Send(p.client, c.frame);
    EXPECT_EQ(nettest::RecvMessage(p.server).result, -1) << c.name;
    const nettest::Received next = nettest::RecvMessage(p.server);
    EXPECT_EQ(next.result, -1) << c.name;
    EXPECT_EQ(next.data, "") << c.name;
    EXPECT_TRUE(NetReady(p.server)) << c.name << ": a receive gives its result at once";
  }
}

TEST(ConnectionRecord, TwentyFourBytesThatBeginNoHeaderGiveOneResult) {
  nettest::Pair p(nettest::Packet(0x21, "", Bytes(16, 1)));
  ASSERT_NE(p.info.find("CMD:21"), std::string::npos) << p.info;
  nettest::Send(p.client, std::string("abcdefghijklmnopqrstuvwx"));  // one segment
  PlatSleepMs(50);
  EXPECT_EQ(nettest::RecvMessage(p.server).result, kNetNoStart);
  // All 24 were that receive's: nothing is left, held or queued, for three more answers.
  EXPECT_FALSE(NetReady(p.server));
  EXPECT_EQ(PlatTcpWaitReadable(p.server, 0), 0);
}

TEST(ConnectionRecord, SocketsOfEveryNumberHaveARecord) {
  // Numbers above 65535 are no net-packet connections by default: the kind, the refusals and
  // the last request hold for them as for any other.
  for (int number : {5000, 65535, 65536, 70000, 1 << 20}) {
    SetSocketKind(number, kKindHttp);
    EXPECT_EQ(GetSocketKind(number), kKindHttp) << number;
    SetSocketKind(number, kKindNetPack);
    EXPECT_EQ(GetSocketKind(number), kKindNetPack) << number;
  }
}

TEST(ConnectionRecord, AConnectionNumberedAbove65535IsServedByItsKind) {
  rlimit l{};
  getrlimit(RLIMIT_NOFILE, &l);
  const int high = 70000;
  if (l.rlim_cur <= static_cast<rlim_t>(high)) {
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
    getrlimit(RLIMIT_NOFILE, &l);
  }
  if (l.rlim_cur <= static_cast<rlim_t>(high)) GTEST_SKIP() << "open files limited to " << l.rlim_cur;
  nettest::WsPair p;
  ASSERT_EQ(dup2(p.server, high), high);
  SetSocketKind(high, kKindWebSocket);
  nettest::Send(p.client, Then(ClientFrame(0x81, "", true, 70000), Hidden()));
  EXPECT_EQ(nettest::RecvMessage(high).result, -1);
  EXPECT_EQ(nettest::RecvMessage(high).result, -1);
  FV_SocketClose(high);
}

TEST(ConnectionRecord, ADeviceLinkKeepsItsNumberWhileAReadLasts) {
  nettest::Listener device;
  int link = SocketOpen("127.0.0.1", device.port);
  ASSERT_GT(link, 0);
  int dev = PlatTcpAccept(device.sock, 3000);
  std::atomic<bool> reading{false}, done{false};
  std::atomic<int> got{-100};
  std::thread reader([&] {
    uint8_t buf[16];
    reading = true;
    got = SocketRead(link, buf, sizeof buf, 1500);
    done = true;
  });
  while (!reading) PlatSleepMs(1);
  PlatSleepMs(100);
  FV_SocketClose(link);  // an interface thread ends the link while the read waits
  // A socket made while the read is still under way must not get its number.
  const bool underWay = !done;
  int made = socket(AF_INET, SOCK_STREAM, 0);
  if (underWay) {
    EXPECT_NE(made, link) << "the number came back under the read";
  }
  close(made);
  reader.join();
  EXPECT_LE(got.load(), 0);
  PlatTcpClose(dev);
}

}  // namespace
