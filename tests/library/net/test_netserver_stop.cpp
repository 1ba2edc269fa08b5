// The kestrum-netserver program ends at once on its stop signals, whatever its peers are
// doing: trickling a request, a frame or a packet (its threads inside the library's receive),
// not reading what it sends (inside the library's send), or nothing at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Text;
using nstest::kStopWithinMs;
using nstest::NetServerProcess;
using nstest::StopSignal;

using Done = std::atomic<bool>;

// Sleeps ms, in steps short enough to see the end of the test.
bool Pause(const Done& done, int ms) {
  for (int slept = 0; slept < ms && !done; slept += 50) PlatSleepMs(50);
  return !done;
}

// Sends bytes one at a time, each after ms, until the server answers or ends the connection,
// the send fails or the test ends.
void Trickle(int s, const Bytes& bytes, int ms, const Done& done) {
  for (uint8_t b : bytes) {
    if (!Pause(done, ms) || PlatTcpWaitReadable(s, 0) != 0) return;
    if (PlatTcpSendAll(s, &b, 1) != 1) return;
  }
}

// Sends message after message without reading any answer, until a send stalls or fails.
void SendWithoutReading(int s, const Bytes& message, const Done& done) {
  int area = 64 * 1024;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &area, sizeof area);
  nstest::SendTimeout(s, 300);
  while (!done && PlatTcpSendAll(s, message.data(), message.size()) == static_cast<int>(message.size())) {
  }
}

const std::string kLong(60000, 'f');

// A kind of busy peer: one connection's work, repeated on a new connection until the test ends.
struct PeerKind {
  const char* name;
  void (*work)(int port, const Done& done);
};
const PeerKind kPeerKinds[] = {
    {"header trickler",  // inside the accept, reading the request's header block
     [](int port, const Done& done) {
       int s = nettest::Connect(port);
       nettest::Send(s, std::string("GET /slow HTTP/1.1\r\nHost: a\r\n"));
       Trickle(s, Bytes(200, 'h'), 50, done);
       PlatTcpClose(s);
     }},
    {"body trickler",  // inside a later receive of an HTTP connection, reading a body
     [](int port, const Done& done) {
       int s = nettest::Connect(port);
       nettest::Send(s, std::string("GET /first HTTP/1.1\r\nHost: a\r\n\r\n"));
       nstest::RecvResponse(s);
       nettest::Send(s, std::string("POST /slow HTTP/1.1\r\nHost: a\r\nContent-Length: 200\r\n\r\n"));
       Trickle(s, Bytes(200, 'b'), 50, done);
       PlatTcpClose(s);
     }},
    {"WebSocket frame trickler",  // inside a frame read
     [](int port, const Done& done) {
       int s = nstest::WsConnect(port);
       if (s < 0) {
         Pause(done, 100);
         return;
       }
       Bytes frame = nettest::ClientFrame(0x81, kLong);
       nettest::Send(s, Bytes(frame.begin(), frame.begin() + 8));  // the header, with its mask
       Trickle(s, Bytes(frame.begin() + 8, frame.end()), 400, done);
       PlatTcpClose(s);
     }},
    {"net packet trickler",  // inside a later receive of a device, collecting a packet
     [](int port, const Done& done) {
       int s = nettest::Connect(port);
       nettest::Send(s, Packet(0x00, "", Text("first")));
       nstest::ReadPacket(s);
       Bytes packet = Packet(0x00, "", Text(kLong));
       nettest::Send(s, Bytes(packet.begin(), packet.begin() + 8));
       Trickle(s, Bytes(packet.begin() + 8, packet.end()), 400, done);
       PlatTcpClose(s);
     }},
    {"device that stopped reading",  // inside the send of an answer
     [](int port, const Done& done) {
       int s = nettest::Connect(port);
       SendWithoutReading(s, Packet(0x00, "", Text(std::string(8000, 'p'))), done);
       PlatTcpClose(s);
     }},
    {"WebSocket peer that stopped reading",
     [](int port, const Done& done) {
       int s = nstest::WsConnect(port);
       if (s < 0) {
         Pause(done, 100);
         return;
       }
       SendWithoutReading(s, nettest::ClientFrame(0x81, kLong), done);
       PlatTcpClose(s);
     }},
    {"HTTP client that stopped reading",
     [](int port, const Done& done) {
       int s = nettest::Connect(port);
       std::string many;
       for (int i = 0; i < 100; ++i) many += "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
       SendWithoutReading(s, Text(many), done);
       PlatTcpClose(s);
     }},
};

class NetServerStop : public ::testing::TestWithParam<StopSignal> {};


TEST_P(NetServerStop, EndsAtOnceWhateverThePeersDo) {
  const int kIdle = 1000;
  if (nstest::RaiseOpenFiles(kIdle + 200) < kIdle + 200) GTEST_SKIP() << "no room for " << kIdle << " connections";
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const int port = server.Port();
  std::vector<int> idle = nstest::ConnectMany(server.Pid(), port, kIdle);
  Done done{false};
  std::vector<std::thread> peers;
  for (const PeerKind& k : kPeerKinds)
    for (int copy = 0; copy < 3; ++copy)
      peers.emplace_back([&done, &k, port, copy] {
        // Each copy at another point of its work: of the accept's and a request's three
        // seconds, one copy still has more than two to go when the signal comes.
        Pause(done, 700 * copy);
        while (!done) k.work(port, done);
      });
  PlatSleepMs(2000);  // every kind at work: a trickle under way, a window full
  const int status = server.Signal(GetParam().sig, kStopWithinMs);
  done = true;
  for (auto& p : peers) p.join();
  for (int s : idle) PlatTcpClose(s);
  EXPECT_NE(status, NetServerProcess::kStillRunning) << "still running " << kStopWithinMs << " ms after " << GetParam().name;
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, NetServerStop, ::testing::ValuesIn(nstest::kStopSignals),
                         [](const ::testing::TestParamInfo<StopSignal>& i) { return std::string(i.param.name); });

}  // namespace
