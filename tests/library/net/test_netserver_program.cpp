// The kestrum-netserver program as a long-running service: its options, connections whose
// peers fell silent are closed and give back their threads and sockets, and its memory stays
// flat under a steady load.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::Text;
using nstest::NetServerProcess;
using nstest::WaitUntil;

TEST(NetServerProgram, TimeoutOptions) {
  const std::string program = KESTRUM_NETSERVER;
  nstest::CommandResult help = nstest::RunCommand(program + " --help");
  EXPECT_EQ(help.status, 0);
  for (const std::string option : {"--idle-timeout", "--send-timeout"}) {
    EXPECT_NE(help.out.find("\n  " + option + " SECONDS "), std::string::npos) << help.out;
    for (const char* bad : {"0", "-5", "2x", "86401"}) {
      nstest::CommandResult r = nstest::RunCommand(program + " " + option + " " + bad + " 0 2>&1");
      EXPECT_EQ(r.status, 2) << option << " " << bad;
      EXPECT_EQ(r.out, "kestrum-netserver: " + option + " '" + std::string(bad) +
                           "': not a whole number from 1 to 86400\n");
    }
  }
}

// Server-side connections on port, and how many of them have TCP keep-alive armed (their
// timer in /proc/net/tcp is the keep-alive one, 2).
struct TcpSeen {
  int established = 0, keepAlive = 0;
};
TcpSeen ServerSockets(int port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  std::getline(f, line);
  TcpSeen seen;
  char localPort[8];
  std::snprintf(localPort, sizeof localPort, ":%04X", port);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, state, queues, timer;
    in >> sl >> local >> remote >> state >> queues >> timer;
    if (state != "01" || local.compare(local.size() - 5, 5, localPort) != 0) continue;
    ++seen.established;
    seen.keepAlive += timer.compare(0, 3, "02:") == 0;
  }
  return seen;
}

TEST(NetServerProgram, ClosesIdleConnectionsAndGivesBackTheirThreadsAndSockets) {
  NetServerProcess server({"--idle-timeout", "2"});
  ASSERT_GT(server.Port(), 0);
  const pid_t pid = server.Pid();
  auto threadsNow = [&] { return nstest::ProcStatus(pid, "Threads"); };
  WaitUntil(2000, [&] { return threadsNow() <= 3; });  // main and the acceptors at the door
  const long threads = threadsNow();
  const int fds = nstest::ProcFds(pid);
  // Peers that were served, then fell silent without closing, and one that never spoke.
  int http = nettest::Connect(server.Port());
  nettest::Send(http, std::string("GET /a HTTP/1.1\r\nHost: a\r\n\r\n"));
  EXPECT_EQ(nstest::RecvResponse(http), "HTTP/1.1 200 OK |GET /a ");
  int ws = nstest::WsConnect(server.Port());
  ASSERT_GT(ws, 0);
  nettest::Send(ws, nettest::ClientFrame(0x81, "before the silence"));
  EXPECT_EQ(nstest::ReadFrame(ws).payload, "before the silence");
  int device = nettest::Connect(server.Port());
  nettest::Send(device, nettest::Packet(0x00, "", Text("before the silence")));
  EXPECT_EQ(nstest::ReadPacket(device).text, "before the silence");
  int silent = nettest::Connect(server.Port());
  // Accepted sockets find a vanished peer by TCP keep-alive.
  EXPECT_EQ(ServerSockets(server.Port()).established, 4);
  EXPECT_TRUE(WaitUntil(1000, [&] { return ServerSockets(server.Port()).keepAlive == 4; }))
      << ServerSockets(server.Port()).keepAlive << " of 4 with keep-alive";
  // A standard client meanwhile, which must see the close "going away" (1001).
  nstest::CommandResult python = nstest::RunCommand(nstest::WsPeer("idle " + std::to_string(server.Port())));
  EXPECT_EQ(python.status, 0) << python.out;
  nstest::Frame close = nstest::ReadFrame(ws, 8000);
  EXPECT_EQ(close.first, 0x88);
  EXPECT_EQ(close.payload, std::string("\x03\xE9", 2));
  for (int s : {http, ws, device, silent}) {
    EXPECT_TRUE(nettest::PeerClosed(s, 8000)) << s;
    PlatTcpClose(s);
  }
  EXPECT_TRUE(WaitUntil(3000, [&] { return threadsNow() <= threads; })) << threadsNow() << " threads, " << threads << " before";
  EXPECT_TRUE(WaitUntil(3000, [&] { return nstest::ProcFds(pid) <= fds; }))
      << nstest::ProcFds(pid) << " open files, " << fds << " before";
  EXPECT_EQ(server.Stop(), 0);
}

// A steady load of the four kinds of peer at once, messages of about 1000 bytes; the
// answers that were not the echo of their message.
int SteadyLoad(int port, int perPeer) {
  std::atomic<int> wrong{0};
  auto text = [](const char* kind, int k) { return std::string(kind) + " " + std::to_string(k) + " " + std::string(1000, '.'); };
  std::vector<std::thread> peers;
  peers.emplace_back([&] {  // a device on one connection
    int s = FV_SocketConnect("127.0.0.1", port);
    for (int k = 0; k < perPeer; ++k) wrong += nstest::Exchange(s, 0, text("kept", k).c_str()).data != text("kept", k);
    FV_SocketClose(s);
  });
  peers.emplace_back([&] {  // devices that connect for a few messages each
    for (int k = 0; k < perPeer; k += 10) {
      int s = FV_SocketConnect("127.0.0.1", port);
      for (int j = k; j < k + 10; ++j) wrong += nstest::Exchange(s, 0, text("new", j).c_str()).data != text("new", j);
      FV_SocketSendPack(s, 0xFF, "");
      FV_SocketClose(s);
    }
  });
  peers.emplace_back([&] {
    int s = nstest::WsConnect(port);
    for (int k = 0; k < perPeer; ++k) {
      nettest::Send(s, nettest::ClientFrame(0x81, text("ws", k)));
      wrong += nstest::ReadFrame(s).payload != text("ws", k);
    }
    PlatTcpClose(s);
  });
  peers.emplace_back([&] {
    int s = nettest::Connect(port);
    for (int k = 0; k < perPeer; ++k) {
      std::string body = text("http", k);
      nettest::Send(s, "POST /load HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
      wrong += nstest::RecvResponse(s) != "HTTP/1.1 200 OK |POST /load " + body;
    }
    PlatTcpClose(s);
  });
  for (auto& p : peers) p.join();
  return wrong;
}

TEST(NetServerProgram, MemoryStaysFlatUnderASteadyLoad) {
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const int kWarmUp = 1000, kLoad = 5000;  // messages per peer
  EXPECT_EQ(SteadyLoad(server.Port(), kWarmUp), 0);
  const long before = nstest::ProcStatus(server.Pid(), "VmRSS");
  EXPECT_EQ(SteadyLoad(server.Port(), kLoad), 0);
  const long after = nstest::ProcStatus(server.Pid(), "VmRSS");
  EXPECT_EQ(server.Stop(), 0);
#ifdef KESTRUM_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: RSS " << before << " kB, then " << after << " kB";
#endif
  // Five times the messages of the warm-up, 20 MB of texts: a server that kept each would
  // grow by as much; the allocator's own settling stays far below.
  EXPECT_LT(after - before, 4096) << "RSS " << before << " kB after the warm-up, " << after << " kB after the load";
}

}  // namespace
