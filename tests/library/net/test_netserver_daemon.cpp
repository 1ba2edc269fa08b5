// The kestrum-netserver program started and watched as a daemon: its standard output and
// standard error taken by a log shipper that stops reading them or cannot keep up, or closed
// before it starts (`kestrum-netserver PORT <&- >&-`). Hundreds of WebSocket peers that go
// away without a close frame, or with a broken one, each leave a frame error on standard
// error; still every peer is served, the idle program uses no CPU, and the stop ends it with
// status 0 in time.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nstest::kStopWithinMs;
using nstest::NetServerProcess;
using nstest::Streams;

struct Setup {
  const char* name;
  Streams streams;
};
void PrintTo(const Setup& s, std::ostream* out) { *out << s.name; }
const Setup kSetups[] = {
    {"unread", {Streams::kHold, Streams::kHold, false}},
    {"read_slowly", {Streams::kSlow, Streams::kSlow, false}},
    {"all_closed", {Streams::kClosed, Streams::kClosed, true}},
    {"input_and_output_closed", {Streams::kClosed, Streams::kRead, true}},
};

// Peers that end their connection with a frame error: half go away without a close frame,
// half send a close frame whose body is one byte.
const int kPeers = 600;

class NetServerDaemon : public ::testing::TestWithParam<Setup> {};

TEST_P(NetServerDaemon, FrameErrorsOfManyPeersHoldNeitherTheServingNorTheStop) {
  NetServerProcess server({}, GetParam().streams);
  const int port = server.Port();
  ASSERT_GT(port, 0) << "the program does not listen";
  if (server.Err()) server.Err()->CountLines("");
  int served = 0;
  for (int i = 0; i < kPeers; ++i) {
    int ws = nstest::WsConnect(port);
    if (ws < 0) break;
    ++served;
    if (i % 2) nettest::Send(ws, nettest::ClientFrame(0x88, "x"));
    PlatTcpClose(ws);
  }
  EXPECT_EQ(served, kPeers) << "handshakes answered";
  // Peers of every kind are still answered.
  EXPECT_EQ(nstest::Curl(nstest::Url(port, "/after")), "GET /after |200");
  int ws = nstest::WsConnect(port);
  EXPECT_GT(ws, 0);
  if (ws > 0) {
    nettest::Send(ws, nettest::ClientFrame(0x81, "still here"));
    EXPECT_EQ(nstest::ReadFrame(ws).payload, "still here");
    PlatTcpClose(ws);
  }
  // Waiting for nothing costs nothing: no acceptor spins on a socket it cannot accept on.
  PlatSleepMs(200);
  const double cpu = nstest::ProcCpuSeconds(server.Pid());
  PlatSleepMs(1000);
  EXPECT_LT(nstest::ProcCpuSeconds(server.Pid()) - cpu, 0.3) << "CPU seconds used in one idle second";
  const int status = server.Signal(SIGTERM, kStopWithinMs);
  EXPECT_NE(status, NetServerProcess::kStillRunning) << "still running " << kStopWithinMs << " ms after SIGTERM";
  EXPECT_EQ(status, 0);
  // The peers' frame errors did reach standard error, where it is a pipe.
  if (server.Err()) {
    EXPECT_GT(server.Err()->Lines(""), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, NetServerDaemon, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Setup>& i) { return std::string(i.param.name); });

}  // namespace
