// What TCP does to a byte stream: a message may arrive cut at any byte, the next one right
// behind it. Every cut of a net packet's header, of an HTTP request line and of an HTTP
// answer's head must give the same messages as the whole stream.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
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

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using nettest::SendCut;

// Three packets back to back, the second one's 6-byte header cut after 1 to 5 bytes: each
// receive gives one whole packet, on a connection the server accepted and on a client socket.
TEST(StreamCuts, ALaterPacketWhoseHeaderIsCutIsReceivedWhole) {
  const Bytes a = Packet(0x00, "", Text("first packet....")), b = Packet(0x0B, "SN7", Text("second packet...")),
              c = Packet(0x00, "", Text("third packet...."));
  const Bytes all = Join({a, b, c});
  for (bool client : {false, true}) {
    for (size_t cutInHeader = 1; cutInHeader < kNetHeaderSize; ++cutInHeader) {
      const std::string name = std::string(client ? "client socket" : "accepted socket") + ", header cut after " +
                               std::to_string(cutInHeader) + " bytes";
      nettest::Listener l;
      int writer = -1, reader = -1;
      if (client) {
        reader = FV_SocketConnect("127.0.0.1", l.port);
        writer = PlatTcpAccept(l.sock, 3000);
      } else {
        writer = nettest::Connect(l.port);
        reader = FV_SocketAccept(l.sock, nullptr);  // nothing sent yet: a net-packet connection
      }
      ASSERT_GT(reader, 0) << name;
      ASSERT_GE(writer, 0) << name;
      std::thread peer([&] { SendCut(writer, all, a.size() + cutInHeader); });
      const char* texts[] = {"first packet....", "second packet...", "third packet...."};
      const char* cmds[] = {"00", "0B", "00"};
      for (int i = 0; i < 3; ++i) {
        nettest::Received r = nettest::RecvMessage(reader);
        // A net-packet connection accepted before its peer spoke waits its first receive out.
        if (i == 0 && r.result == -1 && !client) r = nettest::RecvMessage(reader);
        EXPECT_EQ(r.result, 16) << name << ", packet " << i;
        EXPECT_EQ(r.cmd, cmds[i]) << name << ", packet " << i;
        EXPECT_EQ(r.data, texts[i]) << name << ", packet " << i;
      }
      peer.join();
      FV_SocketClose(reader);
      PlatTcpClose(writer);
    }
  }
}

// A request without a body, then the next request whose request line is cut at every byte:
// the first gets no body and the second is served, at the accept and on a kept connection.
TEST(StreamCuts, ARequestLineCutAnywhereStaysTheNextRequest) {
  const std::string first = "GET /a HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string line = "GET /b HTTP/1.1\r\n";
  const std::string second = line + "Host: b\r\n\r\n";
  for (bool atAccept : {true, false}) {
    for (size_t cut = 1; cut < line.size(); ++cut) {
      const std::string name = std::string(atAccept ? "at accept" : "kept connection") + ", cut after " +
                               std::to_string(cut) + " bytes of the request line";
      const Bytes bytes = Text(first + second);
      nettest::Listener l;
      int client = nettest::Connect(l.port);
      std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
      int server = -1;
      std::string seenFirst;
      if (atAccept) {
        std::thread peer([&] { SendCut(client, bytes, first.size() + cut); });
        server = FV_SocketAccept(l.sock, info.data());
        peer.join();
        seenFirst = info.data();
      } else {
        nettest::Send(client, std::string("GET /0 HTTP/1.1\r\n\r\n"));
        server = FV_SocketAccept(l.sock, info.data());
        std::thread peer([&] { SendCut(client, bytes, first.size() + cut); });
        seenFirst = "IP:127.0.0.1,HTTP\r\n" + nettest::RecvMessage(server).data;
        peer.join();
      }
      EXPECT_EQ(seenFirst, "IP:127.0.0.1,HTTP\r\nREQUEST:GET,PARAM:/a,BODYS:\r\n") << name;
      EXPECT_EQ(nettest::RecvMessage(server).data, "REQUEST:GET,PARAM:/b,BODYS:\r\n") << name;
      FV_SocketClose(server);
      PlatTcpClose(client);
    }
  }
}

// A server that writes its answer's head in two pieces, cut at every one of its first 64
// bytes: the client waits for the whole head and hands on the body.
TEST(StreamCuts, AnAnswerWhoseHeadIsCutIsReadWhole) {
  const std::string body = "vein=ok";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  ASSERT_GT(answer.size(), 64u);
  for (size_t cut = 1; cut <= 64; ++cut) {
    nettest::Listener l;
    std::thread server([&] {
      int s = PlatTcpAccept(l.sock, 3000);
      if (s < 0) return;
      std::string request;
      char buf[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = PlatTcpRecvSome(s, buf, sizeof buf, 3000);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      SendCut(s, Text(answer), cut);
      nettest::PeerClosed(s);
      PlatTcpClose(s);
    });
    std::vector<char> io(KESTRUM_HTTP_BODY_MAX, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(l.port) + "/status";
    int r = FV_HttpRequest("GET", url.c_str(), io.data());
    server.join();
    EXPECT_EQ(r, static_cast<int>(body.size())) << "cut after " << cut;
    EXPECT_STREQ(io.data(), body.c_str()) << "cut after " << cut;
  }
}

// A status other than 200 in pieces still leaves the body alone, and the result counts the
// whole head that came.
TEST(StreamCuts, AnotherStatusInPiecesLeavesTheBodyAlone) {
  const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  nettest::Listener l;
  std::thread server([&] {
    int s = PlatTcpAccept(l.sock, 3000);
    if (s < 0) return;
    nettest::Recv(s, 1);
    SendCut(s, Text(answer), 5);
    nettest::PeerClosed(s);
    PlatTcpClose(s);
  });
  std::vector<char> io(KESTRUM_HTTP_BODY_MAX, 0);
  std::strcpy(io.data(), "request body");
  const std::string url = "http://127.0.0.1:" + std::to_string(l.port) + "/x";
  EXPECT_EQ(FV_HttpRequest("POST", url.c_str(), io.data()), static_cast<int>(answer.size()));
  server.join();
  EXPECT_STREQ(io.data(), "request body");
}

}  // namespace
