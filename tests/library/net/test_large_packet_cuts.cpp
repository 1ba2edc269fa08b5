// Net packets as a real network hands them over: a large packet whose first bytes come a
// segment ahead of the rest, and packets written as hex text ("DDCC...") cut anywhere, one
// character a segment or many in one send. Each is received whole, in order, as its binary
// form would be; no part of one is ever taken for a packet of its own.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Received;
using nettest::Text;

const Bytes kFirst = Packet(0x00, "", Text("first packet...."));
const Bytes kMarker = Packet(0x00, "", Text("marker packet..."));
// A valid packet at the start of a large packet's data: received on its own only when the
// large packet's header was lost and its data read as packets.
const Bytes kSmuggled = Packet(0x00, "", Text("smuggled packet!"));

// n data bytes that begin with kSmuggled.
Bytes LargeData(size_t n) {
  Bytes d = kSmuggled;
  for (size_t i = d.size(); i < n; ++i) d.push_back(static_cast<uint8_t>('a' + i % 23));
  return d;
}

// Command 0x21 carries its data as hex text, so the whole of it comes back.
Received AsHex(const Bytes& data, const std::string& sn) {
  return {static_cast<int>(2 * data.size()), "21", sn, nettest::HexText(data)};
}

std::string Brief(const Received& r) {
  return std::to_string(r.result) + " cmd '" + r.cmd + "' sn '" + r.sn + "' " + std::to_string(r.data.size()) +
         " data characters: " + r.data.substr(0, 40);
}

// Receives want.size() messages on reader and compares each with its expected one; stops at
// the first that differs, so that a broken stream is not waited out packet by packet.
void ExpectMessages(int reader, const std::vector<Received>& want, const std::string& name) {
  for (size_t i = 0; i < want.size(); ++i) {
    Received r = nettest::RecvMessage(reader);
    const bool same = r.result == want[i].result && r.cmd == want[i].cmd && r.sn == want[i].sn && r.data == want[i].data;
    if (!same) {
      ADD_FAILURE() << name << ", message " << i << ": got " << Brief(r) << "; want " << Brief(want[i]);
      return;
    }
  }
}

// A net-packet connection whose reader is the library's: an accepted socket (accepted
// without an information area, the first packet queued for the first receive) or a client
// socket of FV_SocketConnect. The writer has sent kFirst.
struct PacketLink {
  nettest::Listener l;
  int writer = -1, reader = -1;
  explicit PacketLink(bool clientSocket) {
    if (clientSocket) {
      reader = FV_SocketConnect("127.0.0.1", l.port);
      writer = PlatTcpAccept(l.sock, 3000);
      nettest::Send(writer, kFirst);
    } else {
      writer = nettest::Connect(l.port);
      nettest::Send(writer, kFirst);
      reader = FV_SocketAccept(l.sock, nullptr);
    }
  }
  ~PacketLink() {
    FV_SocketClose(reader);
    PlatTcpClose(writer);
  }
};
const Received kFirstGot = {16, "00", "", "first packet...."};
const Received kMarkerGot = {16, "00", "", "marker packet..."};

TEST(LargePacketCuts, ALaterLargePacketWhoseFirstBytesComeEarlyIsReceivedWhole) {
  for (bool clientSocket : {false, true}) {
    for (size_t size : {9000, 30000}) {
      for (size_t cut : {1, 3, 5}) {
        const std::string name = std::string(clientSocket ? "client socket" : "accepted socket") + ", " +
                                 std::to_string(size) + " data bytes, cut after " + std::to_string(cut);
        PacketLink link(clientSocket);
        ASSERT_GT(link.reader, 0) << name;
        ASSERT_GE(link.writer, 0) << name;
        const Bytes data = LargeData(size);
        std::thread peer([&] {
          nettest::SendCut(link.writer, Packet(0x21, "BIG", data), cut);
          nettest::Send(link.writer, kMarker);
        });
        ExpectMessages(link.reader, {kFirstGot, AsHex(data, "BIG"), kMarkerGot}, name);
        peer.join();
      }
    }
  }
}

TEST(LargePacketCuts, PushDataGetsALargeAnswerWhoseFirstBytesComeEarly) {
  nettest::Listener l;
  const Bytes data = LargeData(30000);
  std::thread server([&] {
    int s = PlatTcpAccept(l.sock, 3000);
    if (s < 0) return;
    nettest::RecvPacket(s);  // the request
    nettest::SendCut(s, Packet(0x21, "", data), 3);
    nettest::RecvPacket(s);  // the goodbye
    nettest::PeerClosed(s);
    PlatTcpClose(s);
  });
  std::vector<char> io(KESTRUM_NET_DATA_MAX + 1, 0);
  std::strcpy(io.data(), "push request");
  const int r = FV_PushData("127.0.0.1", l.port, io.data());
  server.join();
  EXPECT_EQ(r, 60000);
  const std::string got = io.data();
  EXPECT_TRUE(got == nettest::HexText(data)) << got.size() << " characters: " << got.substr(0, 40);
}

// A small packet with a serial number, as hex text, and what its binary form gives.
const std::string kHex = nettest::HexText(Packet(0x0B, "SN7", Text("hex packet")));
const Received kHexGot = {10, "0B", "SN7", "hex packet"};

TEST(LargePacketCuts, AHexPacketCutAnywhereIsReceivedWhole) {
  // Every cut into two segments 30 ms apart, each on a connection of its own, side by side.
  std::vector<std::thread> runs;
  for (size_t cut = 1; cut < kHex.size(); ++cut)
    runs.emplace_back([cut] {
      PacketLink link(false);
      std::thread peer([&] {
        nettest::SendCut(link.writer, kHex, cut);
        nettest::Send(link.writer, kMarker);
      });
      ExpectMessages(link.reader, {kFirstGot, kHexGot, kMarkerGot}, "hex text cut after " + std::to_string(cut));
      peer.join();
    });
  for (auto& t : runs) t.join();
}

TEST(LargePacketCuts, HexPacketsInAnyGroupingAreReceivedInOrder) {
  const std::string hexB = nettest::HexText(Packet(0x21, "", {0xAB, 0xCD}));
  const Received hexBGot = {4, "21", "", "ABCD"};
  std::vector<std::string> many;
  std::vector<Received> manyGot;
  for (int i = 0; i < 200; ++i) {
    char text[17];
    std::snprintf(text, sizeof text, "hex packet %05d", i);
    many.push_back(nettest::HexText(Packet(0x00, "", Text(text))));
    manyGot.push_back({16, "00", "", text});
  }
  std::string all;
  for (const auto& h : many) all += h;
  std::vector<std::string> oneCharEach;
  for (char ch : kHex) oneCharEach.push_back(std::string(1, ch));
  struct Case {
    const char* name;
    std::vector<std::string> sends;  // 5 ms apart
    std::vector<Received> got;
  } cases[] = {
      {"one character a segment", oneCharEach, {kHexGot}},
      {"two in one send", {kHex + hexB}, {kHexGot, hexBGot}},
      {"a binary packet right behind a hex one", {kHex + std::string(kMarker.begin(), kMarker.end())}, {kHexGot, kMarkerGot}},
      {"200 in one send", {all}, manyGot},
  };
  for (const auto& c : cases) {
    PacketLink link(false);
    std::thread peer([&] {
      for (const auto& s : c.sends) {
        nettest::Send(link.writer, s);
        PlatSleepMs(5);
      }
    });
    std::vector<Received> want = {kFirstGot};
    want.insert(want.end(), c.got.begin(), c.got.end());
    ExpectMessages(link.reader, want, c.name);
    peer.join();
  }
}

// The first packet of a connection, as hex text cut early, is told in the accept's
// information, and the packet behind it is the first receive's.
TEST(LargePacketCuts, AFirstHexPacketCutEarlyIsToldAtAccept) {
  for (size_t cut : {1, 2, 3, 4, 12}) {
    nettest::PeerSends p(nettest::kAtAccept, [cut](int s) {
      nettest::SendCut(s, kHex, cut);
      nettest::Send(s, kMarker);
    });
    EXPECT_EQ(p.first, "TCPIP\r\nCMD:0B,SN:SN7,DATA:hex packet\r\n") << "cut after " << cut;
    ExpectMessages(p.server, {kMarkerGot}, "cut after " + std::to_string(cut));
  }
}

}  // namespace
