// The socket server with peers as they come on real networks: peers that read slowly, send
// their first bytes late, trickle a request, or send requests back to back. Raw peers on
// 127.0.0.1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Pair;
using nettest::Text;

using nettest::Received;
Received Recv(int sock) { return nettest::RecvMessage(sock); }

TEST(SlowReader, AMessageThatCannotGoOutWholeEndsTheConnection) {
  for (const auto& c : nettest::kSendKinds) {
    Pair p(Text(c.first));
    if (GetSocketKind(p.server) == kKindWebSocket) nettest::RecvAll(p.client, 200);  // the handshake's answer
    // The peer reads nothing: the buffers between the two fill up, and a send times out.
    int whole = 0, failed = 0, sentSize = 0;
    for (int i = 0; i < 500 && !failed; ++i) {
      int r = c.send(p.server, *c.message);
      if (r == -1)
        ++failed;
      else if (r > 0 && (sentSize == 0 || r == sentSize)) {
        sentSize = r;
        ++whole;
      } else {
        ADD_FAILURE() << c.name << ": send " << i << " gave " << r << " of " << sentSize;
        break;
      }
    }
    ASSERT_EQ(failed, 1) << c.name;
    // Now the peer reads: every message it gets is whole, and then the connection ends.
    std::string got = nettest::RecvAll(p.client, 3000);
    size_t at = 0;
    EXPECT_EQ(nettest::WholeMessages(got, c, &at), whole) << c.name;
    EXPECT_EQ(c.length(got, 0), static_cast<size_t>(sentSize)) << c.name;
    EXPECT_LT(got.size() - at, static_cast<size_t>(sentSize)) << c.name << ": no second message begins";
    // A send after the failure does not go out either.
    EXPECT_EQ(c.send(p.server, *c.message), -1) << c.name;
  }
}

TEST(LatePeer, TheFirstReceiveTellsApartAPeerThatWasSilentAtAccept) {
  const std::string hex = nettest::HexText(Packet(0x00, "", Text("as hex text")));
  struct Case {
    const char* name;
    Bytes first;
    uint8_t kind;
    Received got;
    Bytes second;       // the connection goes on in its kind
    Received gotSecond;
  } cases[] = {
      {"WebSocket upgrade", Text(nettest::kWsUpgrade), kKindWebSocket, {0, "WS", "", ""},
       nettest::ClientFrame(0x81, "hello vein"), {10, "", "", "hello vein"}},
      {"HTTP request", Text("GET /late?ids=1,2 HTTP/1.1\r\nHost: a\r\n\r\n"), kKindHttp,
       {0, "HT", "", "REQUEST:GET,PARAM:/late?ids=1,2,BODYS:\r\n"},
       Text("POST /next HTTP/1.1\r\nContent-Length: 2\r\n\r\nok"), {2, "", "", "REQUEST:POST,PARAM:/next,BODYS:ok\r\n"}},
      {"net packet", Packet(0x00, "D1", Text("device")), kKindNetPack, {6, "00", "D1", "device"},
       // Once a net-packet connection, always one: a text that reads like a request is no packet.
       Text("GET / HTTP/1.1\r\n\r\n"), {kNetNoStart, "", "", ""}},
      {"net packet as hex text", Text(hex), kKindNetPack, {11, "00", "", "as hex text"},
       Packet(0x21, "", {0xAB}), {2, "21", "", "AB"}},
  };
  for (const auto& c : cases) {
    Pair p;  // nothing arrives while the accept looks
    ASSERT_EQ(p.info, "IP:127.0.0.1,TCPIP\r\n") << c.name;
    PlatSleepMs(300);
    nettest::Send(p.client, c.first);
    Received r = Recv(p.server);
    EXPECT_EQ(r.result, c.got.result) << c.name;
    EXPECT_EQ(r.cmd, c.got.cmd) << c.name;
    EXPECT_EQ(r.sn, c.got.sn) << c.name;
    EXPECT_EQ(r.data, c.got.data) << c.name;
    EXPECT_EQ(GetSocketKind(p.server), c.kind) << c.name;
    if (c.kind == kKindWebSocket) {
      std::string answer = nettest::RecvAll(p.client, 300);
      EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), std::string::npos);
    }
    nettest::Send(p.client, c.second);
    Received s = Recv(p.server);
    EXPECT_EQ(s.result, c.gotSecond.result) << c.name;
    EXPECT_EQ(s.cmd, c.gotSecond.cmd) << c.name;
    EXPECT_EQ(s.data, c.gotSecond.data) << c.name;
  }
  // A receive that times out before anything came leaves the connection to be told apart later.
  Pair p;
  EXPECT_EQ(Recv(p.server).result, -1);
  nettest::Send(p.client, Text("GET /later HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(Recv(p.server).cmd, "HT");
}

// A peer that sends the head at once and then one byte every 50 ms, until told to stop.
struct Trickler {
  std::atomic<bool> stop{false};
  std::thread t;
  Trickler(int sock, const std::string& head, size_t bytes) {
    t = std::thread([this, sock, head, bytes] {
      nettest::Send(sock, head);
      for (size_t i = 0; i < bytes && !stop; ++i) {
        nettest::Send(sock, std::string(1, 'x'));
        PlatSleepMs(50);
      }
    });
  }
  ~Trickler() {
    stop = true;
    t.join();
  }
};

TEST(SlowRequest, OneRequestGetsAFewSecondsForHeadersAndBodyTogether) {
  struct Case {
    const char* name;
    std::string head;
  } cases[] = {
      {"body trickled", "POST /t HTTP/1.1\r\nHost: a\r\nContent-Length: 300\r\n\r\n"},
      {"headers trickled", "GET /slow HTTP/1.1\r\nHost: a\r\nX-Slow: "},
  };
  // Each case at accept and on a kept connection after a first request, all at once: the
  // trickle would go on for 15 s, the library gives up long before.
  std::vector<std::thread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c] {
      nettest::Listener l;
      int client = nettest::Connect(l.port);
      Trickler slow(client, c.head, 300);
      std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
      int s = FV_SocketAccept(l.sock, info.data());
      EXPECT_STREQ(info.data(), "IP:127.0.0.1,HTTP\r\nERROR:-11\r\n") << c.name;
      EXPECT_EQ(GetSocketKind(s), kKindHttp) << c.name;
      slow.stop = true;
      FV_SocketClose(s);
      PlatTcpClose(client);
    });
    runs.emplace_back([&c] {
      Pair p(Text("GET / HTTP/1.1\r\n\r\n"));
      Trickler slow(p.client, c.head, 300);
      EXPECT_EQ(Recv(p.server).result, kNetTimeout) << c.name;
    });
  }
  // A body that pauses is no trickle: held to the request's time, not to the 100 ms of the
  // accept's first look, it arrives whole.
  runs.emplace_back([] {
    nettest::Listener l;
    int client = nettest::Connect(l.port);
    std::thread peer([client] {
      nettest::Send(client, "POST /p HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345");
      PlatSleepMs(400);
      nettest::Send(client, "67890");
    });
    std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
    int s = FV_SocketAccept(l.sock, info.data());
    EXPECT_STREQ(info.data(), "IP:127.0.0.1,HTTP\r\nREQUEST:POST,PARAM:/p,BODYS:1234567890\r\n");
    peer.join();
    FV_SocketClose(s);
    PlatTcpClose(client);
  });
  for (auto& t : runs) t.join();
}

TEST(HttpRequests, EachReceiveTakesExactlyOneRequest) {
  const std::string three =
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\n"
      "POST /b?ids=1,2,3 HTTP/1.1\r\nContent-Length: 4\r\n\r\nx\r\ny"
      "GET /c HTTP/1.1\r\nHost: x\r\n\r\n";
  Pair p(Text(three));
  EXPECT_EQ(p.info, "IP:127.0.0.1,HTTP\r\nREQUEST:GET,PARAM:/a,BODYS:\r\n");
  Received b = Recv(p.server);
  EXPECT_EQ(b.result, 4);
  EXPECT_EQ(b.data, "REQUEST:POST,PARAM:/b?ids=1,2,3,BODYS:x\r\ny\r\n");
  Received c = Recv(p.server);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.data, "REQUEST:GET,PARAM:/c,BODYS:\r\n");
  // The same back to back on the kept connection, and a body without a length still runs
  // to the next blank line when no request follows it.
  nettest::Send(p.client, "GET /d HTTP/1.1\r\n\r\nGET /e HTTP/1.1\r\n\r\nPUT /f HTTP/1.1\r\n\r\nfree text\r\n\r\n");
  EXPECT_EQ(Recv(p.server).data, "REQUEST:GET,PARAM:/d,BODYS:\r\n");
  EXPECT_EQ(Recv(p.server).data, "REQUEST:GET,PARAM:/e,BODYS:\r\n");
  Received f = Recv(p.server);
  EXPECT_EQ(f.result, 9);
  EXPECT_EQ(f.data, "REQUEST:PUT,PARAM:/f,BODYS:free text\r\n");
}

TEST(HttpRequests, HeaderLinesLargerThanTheFirstReadAreTold) {
  const std::string big = "GET /big HTTP/1.1\r\nX-Big: " + std::string(70000, 'h') + "\r\n\r\n";
  // At accept.
  nettest::Listener l;
  int client = nettest::Connect(l.port);
  std::thread peer([&] { nettest::Send(client, big); });
  std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
  int s = FV_SocketAccept(l.sock, info.data());
  EXPECT_STREQ(info.data(), "IP:127.0.0.1,HTTP\r\nERROR:-51\r\n");
  FV_SocketClose(s);
  peer.join();
  PlatTcpClose(client);
  // On a kept connection.
  Pair p(Text("GET / HTTP/1.1\r\n\r\n"));
  std::thread later([&] { nettest::Send(p.client, big); });
  EXPECT_EQ(Recv(p.server).result, kNetHeadersTooLarge);
  later.join();
}

TEST(SocketAccept, AcceptedSocketsFindADeadPeerByKeepAlive) {
  Pair p;
  int on = 0, idle = 0;
  socklen_t l = sizeof on;
  ASSERT_EQ(getsockopt(p.server, SOL_SOCKET, SO_KEEPALIVE, &on, &l), 0);
  EXPECT_EQ(on, 1);
  l = sizeof idle;
  ASSERT_EQ(getsockopt(p.server, IPPROTO_TCP, TCP_KEEPIDLE, &idle, &l), 0);
  EXPECT_LE(idle, 120);
}

}  // namespace

namespace {
// The bytes of one masked text frame of n payload bytes ('f'), cut into a first piece of
// `first` bytes and then pieces of `step`: at most `count` pieces.
std::vector<Bytes> FramePieces(size_t n, size_t first, size_t step, size_t count = SIZE_MAX) {
  Bytes f = nettest::ClientFrame(0x81, std::string(n, 'f'));
  std::vector<Bytes> parts;
  for (size_t at = 0, len = first; at < f.size() && parts.size() < count; at += len, len = step)
    parts.push_back(Bytes(f.begin() + at, f.begin() + std::min(f.size(), at + len)));
  return parts;
}
}  // namespace

// A begun frame has 3 s to come whole, or as long as it keeps coming at 1000 bytes a second on
// average: a frame that trickles fails the connection with close 1008 however long the peer
// would go on, a large frame on a slow link arrives.
TEST(SlowFrame, AFrameThatTricklesFailsTheConnectionAndASlowLinkIsServed) {
  struct Case {
    const char* name;
    std::vector<Bytes> parts;  // sent with a pause before each but the first
    int pauseMs;
    int payload;  // the receive's result: the payload's length, or -1 for a failed connection
  } cases[] = {
      // The header of a 60000-byte frame, then a byte every 0.4 s (40 of them, 16 s).
      {"payload trickles", FramePieces(60000, 8, 1, 41), 400, -1},
      {"header trickles", FramePieces(200, 1, 1), 900, -1},
      {"60000 bytes at 20 KB/s", FramePieces(60000, 1008, 1000), 50, 60000},
      {"a pause of 1.5 s, whole within 3 s", FramePieces(3000, 1508, 1500), 1500, 3000},
  };
  for (const auto& c : cases) {
    nettest::WsPair p;
    std::atomic<bool> done{false};
    std::thread peer([&] {
      for (size_t i = 0; i < c.parts.size() && !done; ++i) {
        if (i) PlatSleepMs(c.pauseMs);
        if (PlatTcpSendAll(p.client, c.parts[i].data(), c.parts[i].size()) != static_cast<int>(c.parts[i].size()))
          break;
      }
    });
    Received r = Recv(p.server);
    done = true;
    EXPECT_EQ(r.result, c.payload) << c.name;
    if (c.payload > 0) {
      EXPECT_EQ(r.data, std::string(static_cast<size_t>(c.payload), 'f')) << c.name;
    } else {
      // The peer gets the close "policy violation" (1008), then the end.
      EXPECT_EQ(nettest::Recv(p.client, 4), (Bytes{0x88, 0x02, 0x03, 0xF0})) << c.name;
      EXPECT_TRUE(nettest::PeerClosed(p.client)) << c.name;
    }
    peer.join();
  }
}
