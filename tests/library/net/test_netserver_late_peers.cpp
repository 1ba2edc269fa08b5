// The example server against peers whose first bytes come late: a browser's speculative
// connection or a slow network sends its request or upgrade after the accept's first look,
// and the peer is served in its kind all the same; a device that sends late stays a device.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"
#include "tools/netserver/netserver.h"

namespace {
using nettest::Text;

std::string LateHttp(int s) {
  nettest::Send(s, std::string("GET /late HTTP/1.1\r\nHost: a\r\n\r\n"));
  std::string first = nstest::RecvResponse(s);
  // The connection serves on as an HTTP one.
  nettest::Send(s, std::string("GET /again HTTP/1.1\r\nHost: a\r\n\r\n"));
  return first + "+" + nstest::RecvResponse(s);
}

std::string LateWebSocket(int s) {
  if (nstest::WsHandshake(s).compare(0, 12, "HTTP/1.1 101") != 0) return "no handshake";
  std::string echoes;
  for (const char* t : {"late text", "second text"}) {
    nettest::Send(s, nettest::ClientFrame(0x81, t));
    nstest::Frame f = nstest::ReadFrame(s);
    echoes += (f.first == 0x81 ? "" : "?") + f.payload + ";";
  }
  return echoes;
}

std::string LateDevice(int s) {
  nettest::Send(s, nettest::Packet(0x00, "SN7", Text("late device")));
  nstest::PacketSeen p = nstest::ReadPacket(s);
  return std::to_string(p.cmd) + ":" + p.text;
}

class NetServerLatePeers : public nstest::ServerTest {};

TEST_F(NetServerLatePeers, AreServedInTheirKind) {
  const std::string http = "HTTP/1.1 200 OK |GET /late +HTTP/1.1 200 OK |GET /again ";
  struct Case {
    const char* name;
    int delayMs;
    std::string (*run)(int s);
    std::string expected;
  } cases[] = {
      {"HTTP after 150 ms", 150, LateHttp, http},
      {"HTTP after 500 ms", 500, LateHttp, http},
      {"HTTP after 2 s", 2000, LateHttp, http},
      {"WebSocket after 500 ms", 500, LateWebSocket, "late text;second text;"},
      {"device after 300 ms", 300, LateDevice, "0:late device"},
  };
  std::vector<std::string> got(std::size(cases));
  std::vector<std::thread> peers;
  for (size_t i = 0; i < std::size(cases); ++i)
    peers.emplace_back([&, i] {
      int s = nettest::Connect(server_.Port());
      PlatSleepMs(cases[i].delayMs);
      got[i] = cases[i].run(s);
      PlatTcpClose(s);
    });
  // A standard client whose handshake goes out half a second after it connected.
  nstest::CommandResult python = nstest::RunCommand(nstest::WsPeer("late " + std::to_string(server_.Port()) + " 0.5"));
  for (auto& p : peers) p.join();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].name;
  EXPECT_EQ(python.status, 0) << python.out;
}

}  // namespace
