// The socket server against raw peers on 127.0.0.1: classification at accept, net-packet,
// WebSocket and HTTP receives, and what bad input from a peer gives.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library/link/link.h"
#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Pair;
using nettest::Text;

const char kUpgrade[] =
    "GET /vein HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

using nettest::Received;
Received Recv(int sock) { return nettest::RecvMessage(sock); }

TEST(SocketAccept, ClassifiesThePeerByItsFirstBytes) {
  struct Case {
    const char* name;
    Bytes first;
    uint8_t kind;
    std::string info;
  } cases[] = {
      {"silent", {}, kKindNetPack, "IP:127.0.0.1,TCPIP\r\n"},
      {"net packet", Packet(0x00, "T01", Text("hi")), kKindNetPack,
       "IP:127.0.0.1,TCPIP\r\nCMD:00,SN:T01,DATA:hi\r\n"},
      {"websocket", Text(kUpgrade), kKindWebSocket, "IP:127.0.0.1,WEBSOCKET\r\n"},
      {"http", Text("POST /api?x=1 HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nab=cd"), kKindHttp,
       "IP:127.0.0.1,HTTP\r\nREQUEST:POST,PARAM:/api?x=1,BODYS:ab=cd\r\n"},
      {"garbage", Text("neither of the three"), kKindNetPack, "IP:127.0.0.1,TCPIP\r\n"},
  };
  for (const auto& c : cases) {
    Pair p(c.first);
    ASSERT_GT(p.server, 0) << c.name;
    EXPECT_EQ(GetSocketKind(p.server), c.kind) << c.name;
    EXPECT_EQ(p.info, c.info) << c.name;
  }
}

TEST(SocketAccept, WebSocketPeerGetsTheHandshakeAnswer) {
  Pair p(Text(kUpgrade));
  std::string answer = nettest::RecvAll(p.client, 300);
  EXPECT_NE(answer.find("HTTP/1.1 101 Switching Protocols\r\n"), std::string::npos);
  EXPECT_NE(answer.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"), std::string::npos);
}

TEST(SocketAccept, WithoutInformationAreaNothingIsLost) {
  Pair p(Packet(0x00, "", Text("first")), false);
  Received r = Recv(p.server);
  EXPECT_EQ(r.result, 5);
  EXPECT_EQ(r.data, "first");
  // WebSocket and HTTP peers are still told apart.
  Pair ws(Text(kUpgrade), false);
  EXPECT_EQ(GetSocketKind(ws.server), kKindWebSocket);
  Pair http(Text("GET / HTTP/1.1\r\n\r\n"), false);
  EXPECT_EQ(GetSocketKind(http.server), kKindHttp);
}

TEST(SocketAccept, BadListeningSocketAndFailedAccept) {
  char info[64] = "untouched";
  EXPECT_EQ(FV_SocketAccept(0, info), -1);
  EXPECT_STREQ(info, "untouched");
  int s = PlatTcpListen("127.0.0.1", 0, 1);
  PlatTcpShutdown(s);
  EXPECT_EQ(FV_SocketAccept(s, info), -1);
  EXPECT_EQ(std::string(info).compare(0, 6, "ERROR:"), 0);
  PlatTcpClose(s);
}

TEST(SocketRecvPack, PacketsSentBackToBackStayApart) {
  Pair p;
  Bytes both = Packet(0x00, "", Text("one"));
  Bytes second = Packet(0x21, "S2", {0xCA, 0xFE});
  both.insert(both.end(), second.begin(), second.end());
  nettest::Send(p.client, both);
  Received a = Recv(p.server);
  Received b = Recv(p.server);
  EXPECT_EQ(a.result, 3);
  EXPECT_EQ(a.data, "one");
  EXPECT_EQ(b.result, 4);
  EXPECT_EQ(b.cmd, "21");
  EXPECT_EQ(b.sn, "S2");
  EXPECT_EQ(b.data, "CAFE");
}

TEST(SocketRecvPack, BadChecksumIsReportedAndTheConnectionServesOn) {
  Pair p;
  Bytes bad = Packet(0x00, "", Text("broken"));
  bad[7] ^= 0x40;
  nettest::Send(p.client, bad);
  EXPECT_EQ(Recv(p.server).result, kNetBadSum);
  nettest::Send(p.client, Packet(0x00, "", Text("good")));
  EXPECT_EQ(Recv(p.server).data, "good");
}

TEST(SocketRecvPack, PacketsArrivingInPiecesAndLargePackets) {
  Pair p;
  Bytes pk = Packet(0x21, "", Bytes(3000, 0x3C));
  std::thread slow([&] {
    for (size_t at = 0; at < pk.size(); at += 700) {
      nettest::Send(p.client, Bytes(pk.begin() + at, pk.begin() + std::min(pk.size(), at + 700)));
      PlatSleepMs(30);
    }
  });
  Received r = Recv(p.server);
  slow.join();
  EXPECT_EQ(r.result, 6000);
  EXPECT_EQ(r.data.find_first_not_of("3C"), std::string::npos);
  // Larger than the 8192-byte area: the receive takes a heap area of the packet's size.
  Bytes big = Packet(0x02, "SN", Bytes(30000, 0xFF));
  nettest::Send(p.client, big);
  r = Recv(p.server);
  EXPECT_EQ(r.result, 40000);
  EXPECT_EQ(r.sn, "SN");
}

TEST(SocketRecvPack, ShortPacketTimesOut) {
  Pair p;
  Bytes pk = Packet(0x00, "", Text("never finished"));
  nettest::Send(p.client, Bytes(pk.begin(), pk.end() - 4));
  EXPECT_EQ(Recv(p.server).result, kNetTimeout);
  // The peer closing mid-packet ends the wait the same way.
  Pair q;
  nettest::Send(q.client, Bytes(pk.begin(), pk.begin() + 10));
  PlatTcpShutdown(q.client);
  EXPECT_EQ(Recv(q.server).result, kNetTimeout);
  // A peer that closed before sending gives the socket's 0.
  Pair z;
  PlatTcpShutdown(z.client);
  EXPECT_EQ(Recv(z.server).result, 0);
}

TEST(SocketAccept, FirstPacketTooLargeForTheInformationWaitsForTheReceive) {
  // 12000 data bytes are 24000 hex characters: more than the 20480-byte data area.
  Pair p(Packet(0x21, "SN", Bytes(12000, 0x01)));
  EXPECT_EQ(p.info, "IP:127.0.0.1,TCPIP\r\n");
  Received r = Recv(p.server);
  EXPECT_EQ(r.result, 24000);
  EXPECT_EQ(r.sn, "SN");
}

TEST(SocketAccept, FirstPacketsAtTheEdgesAreReceivedAsLaterOnesAre) {
  // The most a sender may build: the whole packet is one byte larger than the first area.
  Pair big(Packet(0x21, "", Bytes(65528, 0x5C)));
  EXPECT_EQ(big.info, "IP:127.0.0.1,TCPIP\r\n");
  Received r = Recv(big.server);
  EXPECT_EQ(r.result, 2 * 65528);
  EXPECT_EQ(r.cmd, "21");
  EXPECT_EQ(r.data.find_first_not_of("5C"), std::string::npos);
  // A bad checksum is the first receive's to report, as for any later packet.
  Bytes bad = Packet(0x00, "", Text("first and broken"));
  bad.back() ^= 1;
  Pair broken(bad);
  EXPECT_EQ(broken.info, "IP:127.0.0.1,TCPIP\r\n");
  EXPECT_EQ(Recv(broken.server).result, kNetBadSum);
  nettest::Send(broken.client, Packet(0x00, "", Text("then fine")));
  EXPECT_EQ(Recv(broken.server).data, "then fine");
}

// A first packet larger than one TCP segment may arrive in pieces: the accept tells it, or
// leaves it to the first receive, as it does when the packet arrives whole.
TEST(SocketAccept, AFirstPacketInPiecesIsTakenAsAWholeOneIs) {
  const std::string& text = nettest::kSegmentsText;
  const Bytes good = Packet(0x00, "", Text(text)), bad = nettest::WithBadSum(good);
  struct Case {
    const char* name;
    const Bytes* packet;
    size_t firstPiece;  // the rest follows 30 ms later
    std::string info;
    int firstReceive;
  } cases[] = {
      {"good, whole", &good, good.size(), "IP:127.0.0.1,TCPIP\r\nCMD:00,SN:,DATA:" + text + "\r\n", -1},
      {"good, 1000 + 2000 bytes", &good, 1000, "IP:127.0.0.1,TCPIP\r\nCMD:00,SN:,DATA:" + text + "\r\n", -1},
      {"bad checksum, whole", &bad, bad.size(), "IP:127.0.0.1,TCPIP\r\n", kNetBadSum},
      {"bad checksum, 1000 + 2000 bytes", &bad, 1000, "IP:127.0.0.1,TCPIP\r\n", kNetBadSum},
  };
  for (const auto& c : cases) {
    nettest::Listener l;
    int client = nettest::Connect(l.port);
    const Bytes& pk = *c.packet;
    nettest::Send(client, Bytes(pk.begin(), pk.begin() + c.firstPiece));
    std::thread rest([&] {
      PlatSleepMs(30);
      nettest::Send(client, Bytes(pk.begin() + c.firstPiece, pk.end()));
    });
    std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
    int server = FV_SocketAccept(l.sock, info.data());
    rest.join();
    EXPECT_EQ(std::string(info.data()), c.info) << c.name;
    // The first receive reports what the information did not tell; nothing else is queued.
    EXPECT_EQ(Recv(server).result, c.firstReceive) << c.name;
    FV_SocketClose(server);
    PlatTcpClose(client);
  }
}

TEST(SocketKind, ANumberThatComesBackStartsAsANetPacketConnection) {
  // A WebSocket peer is served and closed; the host then opens a networked device's link,
  // which gets the same socket number, and asks it for a template.
  nettest::Listener device, server;
  int peer = nettest::Connect(server.port);
  nettest::Send(peer, Text(kUpgrade));
  int s = FV_SocketAccept(server.sock, nullptr);
  ASSERT_EQ(GetSocketKind(s), kKindWebSocket);
  FV_SocketClose(s);
  EXPECT_EQ(GetSocketKind(s), kKindNetPack);  // closed: reset
  SetSocketKind(s, kKindWebSocket);           // as a socket closed by other means would leave it
  int link = SocketOpen("127.0.0.1", device.port);
  ASSERT_EQ(link, s) << "the link did not get the number back";
  int dev = PlatTcpAccept(device.sock, 3000);
  std::thread answer([&] {
    Bytes request = nettest::RecvPacket(dev);
    ASSERT_GE(request.size(), 8u);
    EXPECT_EQ(request[0], 0xDD);
    EXPECT_EQ(request[1], 0xCC);
    EXPECT_EQ(request[3], 0x03);
    nettest::Send(dev, Packet(0x02, "", Text("not a template")));
  });
  std::vector<char> out(65536, 0);
  EXPECT_EQ(NetFetchTemplate(link, out.data()), -1);  // the device answered command 2
  answer.join();
  PlatTcpClose(dev);
  PlatTcpClose(peer);
  SocketCloseWait(link);
}

// WebSocket connection with the handshake done; the client has read the answer.
struct WsPair : Pair {
  WsPair() : Pair(Text(kUpgrade)) {
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      Bytes b = nettest::Recv(client, 1);
      if (b.empty()) break;
      answer += static_cast<char>(b[0]);
    }
  }
};

// A frame as the server sends it: unmasked, the first byte as given.
Bytes ServerFrame(uint8_t first, const std::string& payload) { return nettest::ClientFrame(first, payload, false); }

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& b : parts) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// A close frame with a status code, as a string payload.
std::string CloseCode(unsigned code) { return {static_cast<char>(code >> 8), static_cast<char>(code)}; }

TEST(SocketRecvPack, WebSocketFrames) {
  struct Case {
    const char* name;
    Bytes frame;
    int result;
    std::string cmd, sn, data;
    Bytes reply;  // what the server sends back of its own accord
  } cases[] = {
      {"text", nettest::ClientFrame(0x81, "hello vein"), 10, "", "", "hello vein", {}},
      {"unfinished text", nettest::ClientFrame(0x01, "part"), 4, "", "", "part", {}},
      {"terminal template", nettest::ClientFrame(0x81, "TERMINAL=2\r\nDUID:DEV-7\r\nTEMP:3q2+7w==\r\n"), 8, "03",
       "DEV-7", "3q2+7w==", {}},
      {"terminal password", nettest::ClientFrame(0x81, "TERMINAL=1\r\nPASSWORD:4173"), 4, "0B", "", "4173", {}},
      {"terminal without key", nettest::ClientFrame(0x81, "TERMINAL=1\r\nNOTHING:1"), 0, "", "", "", {}},
      {"pong", nettest::ClientFrame(0x8A, ""), 0, "01", "", "", {}},
      {"pong with a payload", nettest::ClientFrame(0x8A, "late"), 0, "01", "", "", {}},
      {"ping", nettest::ClientFrame(0x89, "are you there"), 0, "01", "", "", ServerFrame(0x8A, "are you there")},
      {"empty ping", nettest::ClientFrame(0x89, ""), 0, "01", "", "", ServerFrame(0x8A, "")},
      {"ping of 125 bytes", nettest::ClientFrame(0x89, std::string(125, 'q')), 0, "01", "", "",
       ServerFrame(0x8A, std::string(125, 'q'))},
      // A ping is no terminal text, whatever its payload says.
      {"ping that reads like a terminal", nettest::ClientFrame(0x89, "TERMINAL=1\r\nDUID:X\r\nPASSWORD:1"), 0, "01",
       "", "", ServerFrame(0x8A, "TERMINAL=1\r\nDUID:X\r\nPASSWORD:1")},
      // A ping may stand between the fragments of a message.
      {"first fragment", nettest::ClientFrame(0x01, "frag"), 4, "", "", "frag", {}},
      {"ping between fragments", nettest::ClientFrame(0x89, "mid"), 0, "01", "", "", ServerFrame(0x8A, "mid")},
      {"last fragment", nettest::ClientFrame(0x80, "ment"), 4, "", "", "ment", {}},
      {"long", nettest::ClientFrame(0x81, std::string(65535, 'w')), 65535, "", "", std::string(65535, 'w'), {}},
  };
  WsPair p;
  std::vector<Bytes> replies;
  for (const auto& c : cases) {
    nettest::Send(p.client, c.frame);
    Received r = Recv(p.server);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.cmd, c.cmd) << c.name;
    EXPECT_EQ(r.sn, c.sn) << c.name;
    EXPECT_EQ(r.data, c.data) << c.name;
    replies.push_back(c.reply);
  }
  // Everything the server sent, up to a last text of the test's own: the pongs, in order,
  // and nothing else.
  ASSERT_GT(FV_SocketSendPack(p.server, 0, "end"), 0);
  replies.push_back(ServerFrame(0x81, "end"));
  Bytes want = Concat(replies);
  EXPECT_EQ(nettest::Recv(p.client, want.size()), want);
}

TEST(SocketRecvPack, WebSocketCloseIsAnsweredWithThePeersCode) {
  struct Case {
    const char* name;
    std::string payload;
    Bytes reply;
  } cases[] = {
      {"normal, with a reason", CloseCode(1000) + "bye", ServerFrame(0x88, CloseCode(1000))},
      {"going away", CloseCode(1001), ServerFrame(0x88, CloseCode(1001))},
      {"an application's code", CloseCode(4001), ServerFrame(0x88, CloseCode(4001))},
      {"no status code", "", ServerFrame(0x88, "")},
      {"a reason in UTF-8", CloseCode(1000) + "\xE5\x86\x8D\xE8\xA7\x81 \xF0\xA0\x80\x80", ServerFrame(0x88, CloseCode(1000))},
  };
  for (const auto& c : cases) {
    WsPair p;
    nettest::Send(p.client, nettest::ClientFrame(0x88, c.payload));
    Received r = Recv(p.server);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.cmd, "FF") << c.name;
    EXPECT_EQ(r.data, "") << c.name;
    EXPECT_EQ(nettest::Recv(p.client, c.reply.size()), c.reply) << c.name;
  }
}

TEST(SocketRecvPack, WebSocketFramesThatFailTheConnection) {
  struct Case {
    const char* name;
    Bytes frame;
    unsigned closeCode;  // of the close frame the server sends before it ends the connection
  } cases[] = {
      {"unmasked", nettest::ClientFrame(0x81, "no mask here", false), 1002},
      {"huge length", nettest::ClientFrame(0x81, "tiny", true, 1ull << 40), 1009},
      {"one byte past the area", nettest::ClientFrame(0x81, "", true, 65536), 1009},
      {"ping over 125 bytes", nettest::ClientFrame(0x89, std::string(126, 'p')), 1002},
      {"close over 125 bytes", nettest::ClientFrame(0x88, CloseCode(1000) + std::string(124, 'r')), 1002},
      {"fragmented ping", nettest::ClientFrame(0x09, "half"), 1002},
      {"close with a one-byte body", nettest::ClientFrame(0x88, "\x03"), 1002},
      {"close with code 1005", nettest::ClientFrame(0x88, CloseCode(1005)), 1002},
      {"close with code 999", nettest::ClientFrame(0x88, CloseCode(999)), 1002},
      {"close with code 2000", nettest::ClientFrame(0x88, CloseCode(2000)), 1002},
      // No extension is negotiated: every RSV bit is a fault, and so is a reserved opcode.
      {"RSV1 set", nettest::ClientFrame(0xC1, "deflated?"), 1002},
      {"RSV3 on a close", nettest::ClientFrame(0x98, CloseCode(1000)), 1002},
      {"reserved opcode 3", nettest::ClientFrame(0x83, "three"), 1002},
      {"reserved opcode 7, unfinished", nettest::ClientFrame(0x07, "seven"), 1002},
      {"reserved control opcode 11", nettest::ClientFrame(0x8B, ""), 1002},
      {"reserved control opcode 15", nettest::ClientFrame(0x8F, "f"), 1002},
      // The reason of a close is UTF-8 text.
      {"close reason not UTF-8", nettest::ClientFrame(0x88, CloseCode(1000) + "\xC3\x28"), 1007},
      {"close reason with a surrogate", nettest::ClientFrame(0x88, CloseCode(1001) + "\xED\xA0\x80"), 1007},
      {"close reason overlong", nettest::ClientFrame(0x88, CloseCode(1000) + "\xC0\xAF"), 1007},
      {"close reason cut in a character", nettest::ClientFrame(0x88, CloseCode(1000) + "\xE5\x86"), 1007},
  };
  for (const auto& c : cases) {
    WsPair p;
    nettest::Send(p.client, c.frame);
    EXPECT_EQ(Recv(p.server).result, -1) << c.name;
    Bytes close = ServerFrame(0x88, CloseCode(c.closeCode));
    EXPECT_EQ(nettest::Recv(p.client, close.size()), close) << c.name;
    EXPECT_TRUE(nettest::PeerClosed(p.client)) << c.name;
  }
  // A payload that breaks off is a failed receive.
  WsPair p;
  nettest::Send(p.client, nettest::ClientFrame(0x81, "short", true, 500));
  PlatTcpShutdown(p.client);
  EXPECT_EQ(Recv(p.server).result, -1);
}

std::string ServerFrameText(int client) {
  Bytes h = nettest::Recv(client, 2);
  if (h.size() < 2) return "";
  EXPECT_EQ(h[0], 0x81);  // unmasked text frame
  size_t len = h[1];
  if (len == 126) {
    Bytes e = nettest::Recv(client, 2);
    len = (e[0] << 8) | e[1];
  }
  Bytes body = nettest::Recv(client, len);
  return std::string(body.begin(), body.end());
}

TEST(SocketSendPack, WebSocketTexts) {
  WsPair p;
  EXPECT_GT(FV_SocketSendPack(p.server, 0x1F3, "value"), 0);
  EXPECT_EQ(ServerFrameText(p.client), "CMD:F3\r\nDATA:value\r\n");
  EXPECT_GT(FV_SocketSendPack(p.server, 0, "just the text"), 0);
  EXPECT_EQ(ServerFrameText(p.client), "just the text");
  EXPECT_EQ(FV_SocketSendPack(p.server, 0, nullptr), -1);
  std::string big(1000, 'z');
  EXPECT_GT(FV_SocketSendPack(p.server, 0, big.c_str()), 0);
  EXPECT_EQ(ServerFrameText(p.client), big);
}

// Each case on a connection kept after a first request; then a request sent behind it is
// served where the case's request ends where it should, and never where its end is not known:
// a refused request's connection gives -1 after it, and one whose body ended without a blank
// line (where the next request begins is not known) ends, 0.
TEST(SocketRecvPack, HttpRequestsOnAKeptConnection) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // sent with a pause between them
    int result;
    std::string data;
    int next;  // 1: the next request is served; else the next receive's result
  } cases[] = {
      {"no length", {"POST /a HTTP/1.1\r\nHost: a\r\n\r\nbody=1"}, 6, "REQUEST:POST,PARAM:/a,BODYS:body=1\r\n", 0},
      {"no length, a blank line behind the body", {"POST /a HTTP/1.1\r\nHost: a\r\n\r\nbody=1\r\n\r\n"}, 6,
       "REQUEST:POST,PARAM:/a,BODYS:body=1\r\n", 1},
      {"lower-case length", {"PUT /b HTTP/1.1\r\ncontent-length: 3\r\n\r\nxyz"}, 3, "REQUEST:PUT,PARAM:/b,BODYS:xyz\r\n",
       1},
      {"body in two parts", {"POST /c HTTP/1.1\r\nContent-Length: 10\r\n\r\n12345", "67890"}, 10,
       "REQUEST:POST,PARAM:/c,BODYS:1234567890\r\n", 1},
      {"body too long for its area, all of it sent",
       {"POST /d HTTP/1.1\r\nContent-Length: 5000\r\n\r\nabc", std::string(4997, 'd')}, kNetNoMemory, "", 1},
      {"body too long for its area, not all of it sent", {"POST /d HTTP/1.1\r\nContent-Length: 5000\r\n\r\nabc"},
       kNetNoMemory, "", -1},
      {"target too long", {"GET /" + std::string(300, 't') + " HTTP/1.1\r\n\r\n"}, kNetNoMemory, "", 1},
      {"not a request", {"just some words\r\n\r\n"}, -1, "", -1},
      {"lying length", {"POST /e HTTP/1.1\r\nContent-Length: 50\r\n\r\nonly this"}, kNetTimeout, "", -1},
  };
  for (const auto& c : cases) {
    Pair p(Text("GET / HTTP/1.1\r\nHost: a\r\n\r\n"));
    ASSERT_EQ(GetSocketKind(p.server), kKindHttp);
    std::thread peer([&] {
      for (size_t i = 0; i < c.parts.size(); ++i) {
        if (i) PlatSleepMs(200);
        nettest::Send(p.client, c.parts[i]);
      }
    });
    Received r = Recv(p.server);
    peer.join();
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.data, c.data) << c.name;
    nettest::Send(p.client, std::string("GET /next HTTP/1.1\r\n\r\n"));
    Received next = Recv(p.server);
    if (c.next == 1) {
      EXPECT_EQ(next.data, "REQUEST:GET,PARAM:/next,BODYS:\r\n") << c.name;
    } else {
      EXPECT_EQ(next.result, c.next) << c.name << ": " << next.data;
      EXPECT_EQ(next.data, "") << c.name;
    }
  }
}

TEST(SocketAccept, HttpRequestThatIsNotWholeOrTooLargeGivesItsCode) {
  struct Case {
    const char* name;
    std::string request;
    std::string info;
  } cases[] = {
      {"lying length", "POST /x HTTP/1.1\r\nContent-Length: 400\r\n\r\nshort", "IP:127.0.0.1,HTTP\r\nERROR:-11\r\n"},
      {"body past the area", "POST /x HTTP/1.1\r\nContent-Length: 20480\r\n\r\n" + std::string(20480, 'b'),
       "IP:127.0.0.1,HTTP\r\nERROR:-18\r\n"},
  };
  for (const auto& c : cases) {
    Pair p(Text(c.request));
    EXPECT_EQ(GetSocketKind(p.server), kKindHttp) << c.name;
    EXPECT_EQ(p.info, c.info) << c.name;
  }
}

TEST(HttpResponse, HeaderAndBody) {
  Pair p(Text("GET / HTTP/1.1\r\n\r\n"));
  std::string expect =
      "HTTP/1.1 200 OK \r\nServer: ZEVARIVOVE\r\nAccept-Ranges: bytes\r\nContent-Length: 5\r\n"
      "Connection: keep-alive\r\nContent-Type: text/html\r\n\r\nhello";
  EXPECT_EQ(FV_HttpResponse(p.server, "hello"), static_cast<int>(expect.size()));
  Bytes got = nettest::Recv(p.client, expect.size());
  EXPECT_EQ(std::string(got.begin(), got.end()), expect);
  // On an HTTP connection a command goes out as its text.
  EXPECT_GT(FV_SocketSendPack(p.server, 0x0B, "ok"), 0);
  std::string r = nettest::RecvAll(p.client, 300);
  EXPECT_NE(r.find("Content-Length: 17\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\n\r\nCMD:0B\r\nDATA:ok\r\n"), std::string::npos);
  EXPECT_EQ(FV_HttpResponse(0, "x"), -1);
  EXPECT_EQ(FV_HttpResponse(p.server, nullptr), -1);
  EXPECT_EQ(FV_HttpResponse(p.server, std::string(65536, 'b').c_str()), kNetNoMemory);
}

}  // namespace

namespace {
TEST(SocketServerInit, ListensAndRefusesAPortInUse) {
  int s = FV_SocketServerInit(0, nullptr);
  ASSERT_GT(s, 0);
  int port = PlatTcpLocalPort(s);
  EXPECT_GT(port, 0);
  // Bound to every local address; a second listener on the same port cannot be had.
  EXPECT_EQ(FV_SocketServerInit(port, "not read"), -1);
  int c = nettest::Connect(port);
  EXPECT_GT(c, 0);
  PlatTcpClose(c);
  FV_SocketClose(s);
  EXPECT_EQ(FV_SocketClose(-5), 0);
}
}  // namespace
