// The kestrum-netserver program whose standard output nobody reads, as with a paused terminal
// or a stalled log shipper: its event lines and the library's traces fill the pipe and then
// the program's own buffer, and still every peer is served and the stop ends it. Once the
// pipe is read again, the events come back, with the count of those dropped meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nstest::kStopWithinMs;
using nstest::NetServerProcess;
using nstest::StopSignal;

// Texts of 1000 bytes: their event lines are more than the pipe (64 KB) and the program's
// buffer (1 MB) hold together, so that some are dropped.
const int kTexts = 1500;

std::string TextOf(const std::string& tag, int i) {
  const std::string t = tag + " " + std::to_string(i) + ":";
  return t + std::string(1000 - t.size(), 'e');
}

// Sends count texts on the WebSocket connection s, each once the last one's echo has come;
// the number echoed whole before the first that was not.
int EchoMany(int s, const std::string& tag, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string text = TextOf(tag, i);
    nettest::Send(s, nettest::ClientFrame(0x81, text));
    if (nstest::ReadFrame(s).payload != text) return i;
  }
  return count;
}

// The program with its output held and filled: a WebSocket peer's texts, all echoed.
struct StalledServer {
  NetServerProcess server{{}, 0, KESTRUM_NETSERVER, NetServerProcess::kHoldOutput};
  int ws = -1;
  StalledServer() {
    if (server.Port() > 0) ws = nstest::WsConnect(server.Port());
  }
  ~StalledServer() { PlatTcpClose(ws); }
};

class NetServerStalledOutput : public ::testing::TestWithParam<StopSignal> {};


TEST_P(NetServerStalledOutput, ServesEveryKindOfPeerAndStops) {
  StalledServer s;
  ASSERT_GT(s.server.Port(), 0);
  ASSERT_GT(s.ws, 0);
  const int port = s.server.Port();
  EXPECT_EQ(EchoMany(s.ws, "held", kTexts), kTexts);
  // New peers of each kind, each beginning with an accept, are answered.
  EXPECT_EQ(nstest::Curl(nstest::Url(port, "/new")), "GET /new |200");
  int ws = nstest::WsConnect(port);
  EXPECT_GT(ws, 0) << "no WebSocket handshake";
  if (ws > 0) {
    nettest::Send(ws, nettest::ClientFrame(0x81, "new peer"));
    EXPECT_EQ(nstest::ReadFrame(ws).payload, "new peer");
    PlatTcpClose(ws);
  }
  int device = FV_SocketConnect("127.0.0.1", port);
  EXPECT_GE(device, 0);
  EXPECT_EQ(nstest::Exchange(device, 0, "new device").data, "new device");
  FV_SocketClose(device);
  const int status = s.server.Signal(GetParam().sig, kStopWithinMs);
  EXPECT_NE(status, NetServerProcess::kStillRunning) << "still running " << kStopWithinMs << " ms after " << GetParam().name;
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, NetServerStalledOutput, ::testing::ValuesIn(nstest::kStopSignals),
                         [](const ::testing::TestParamInfo<StopSignal>& i) { return std::string(i.param.name); });

// What the program printed while its output was held comes out in order, up to where its
// buffer was full; then one "EVENT DROPPED:<count>" line, which counts the events that are
// missing, and then the events that came after.
TEST(NetServerStalledOutputRead, EventsComeBackWithTheCountOfTheDropped) {
  StalledServer s;
  ASSERT_GT(s.server.Port(), 0);
  ASSERT_GT(s.ws, 0);
  s.server.KeepLines();
  ASSERT_EQ(EchoMany(s.ws, "held", kTexts), kTexts);
  s.server.ReadOutput();
  // One more text at a time until its event comes out: the buffer takes lines again.
  auto afterShown = [&] {
    for (const std::string& l : s.server.Kept())
      if (l.compare(0, 15, "EVENT WS:after ") == 0) return true;
    return false;
  };
  for (int i = 0; i < 30 && !afterShown(); ++i) {
    EXPECT_EQ(EchoMany(s.ws, "after", 1), 1);
    nstest::WaitUntil(200, afterShown);
  }
  const std::vector<std::string> lines = s.server.Kept();
  int held = 0;    // held texts' events seen, each in its order
  int dropLine = -1, firstAfter = -1;
  long dropped = 0;
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& l = lines[i];
    if (l.compare(0, 14, "EVENT WS:held ") == 0) {
      EXPECT_EQ(dropLine, -1) << "a held event behind the count of the dropped: " << l;
      const std::string start = "EVENT WS:held " + std::to_string(held) + ":";
      EXPECT_EQ(l.compare(0, start.size(), start), 0) << "event " << held << " is " << l;
      ++held;
    } else if (l.compare(0, 14, "EVENT DROPPED:") == 0) {
      EXPECT_EQ(dropLine, -1) << "a second count: " << l;
      dropLine = i;
      dropped = std::atol(l.c_str() + 14);
    } else if (l.compare(0, 15, "EVENT WS:after ") == 0 && firstAfter < 0) {
      firstAfter = i;
    }
  }
  ASSERT_GE(dropLine, 0) << "no count of the dropped events; " << held << " held events seen";
  ASSERT_GE(firstAfter, 0) << "the events after the stall did not come";
  EXPECT_LT(dropLine, firstAfter);
  EXPECT_GT(held, 0);
  EXPECT_GT(dropped, 0);
  // At least every held event that is missing: the count also takes in an "after" text that
  // came before the output took lines again.
  EXPECT_GE(held + dropped, kTexts) << held << " held events seen, " << dropped << " counted as dropped";
}

// The counts of the dropped come as soon as the output takes lines again, with no event
// behind them (a quiet spell follows the flood), and at the stop when the output is read
// within its bound: "EVENT DROPPED:<n>" counts events alone, "TRACE DROPPED:<n>" the library's
// traces. Standard error is left as standard output is.
struct DropCase {
  const char* name;
  nstest::Streams::Kind kind;
  bool stopFirst;  // the output is read only once the stop has begun
};
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }
const DropCase kDropCases[] = {
    {"unread_then_read", nstest::Streams::kHold, false},
    {"read_slowly", nstest::Streams::kSlow, false},
    {"unread_until_the_stop", nstest::Streams::kHold, true},
};

// The sums of the counts on the lines that begin with mark.
long SumOfCounts(const std::vector<std::string>& lines, const std::string& mark) {
  long sum = 0;
  for (const std::string& l : lines)
    if (l.compare(0, mark.size(), mark) == 0) sum += std::atol(l.c_str() + mark.size());
  return sum;
}

class NetServerDrops : public ::testing::TestWithParam<DropCase> {};

TEST_P(NetServerDrops, TheCountsComeWithoutAnEventBehindThem) {
  const DropCase& c = GetParam();
  NetServerProcess server({}, nstest::Streams{c.kind, c.kind, false});
  ASSERT_GT(server.Port(), 0);
  int ws = nstest::WsConnect(server.Port());
  ASSERT_GT(ws, 0);
  server.KeepLines();
  ASSERT_EQ(EchoMany(ws, "held", kTexts), kTexts);
  // The events of the texts, in order: each either shown or counted.
  const auto shown = [&] {
    int n = 0;
    for (const std::string& l : server.Kept())
      if (l.compare(0, 14, "EVENT WS:held ") == 0) ++n;
    return n;
  };
  const auto whole = [&] {
    const std::vector<std::string> lines = server.Kept();
    return SumOfCounts(lines, "EVENT DROPPED:") + shown() >= kTexts && SumOfCounts(lines, "TRACE DROPPED:") > 0;
  };
  if (c.stopFirst) {
    kill(server.Pid(), SIGTERM);
    PlatSleepMs(100);
    server.ReadOutput();
    EXPECT_EQ(server.Signal(SIGTERM, kStopWithinMs), 0);
  } else {
    server.ReadOutput();
    nstest::WaitUntil(10000, whole);
  }
  const std::vector<std::string> lines = server.Kept();
  int next = 0;  // the held texts' events come in their order
  for (const std::string& l : lines) {
    if (l.compare(0, 14, "EVENT WS:held ") != 0) continue;
    const int i = std::atoi(l.c_str() + 14);
    EXPECT_GE(i, next) << "out of order: " << l;
    next = i + 1;
  }
  EXPECT_GT(shown(), 0);
  EXPECT_GT(SumOfCounts(lines, "EVENT DROPPED:"), 0);
  EXPECT_EQ(SumOfCounts(lines, "EVENT DROPPED:") + shown(), kTexts)
      << shown() << " events shown, " << SumOfCounts(lines, "EVENT DROPPED:") << " counted as dropped";
  EXPECT_GT(SumOfCounts(lines, "TRACE DROPPED:"), 0);
  PlatTcpClose(ws);
}

INSTANTIATE_TEST_SUITE_P(Readers, NetServerDrops, ::testing::ValuesIn(kDropCases),
                         [](const ::testing::TestParamInfo<DropCase>& i) { return std::string(i.param.name); });

// The reader of the program's standard output goes away (a log shipper that ended, "| head"):
// the next write finds no reader. The output ends there; the peers are still served and the
// stop still ends the program with status 0.
TEST(NetServerOutputGone, AReaderThatGoesAwayEndsTheOutputNotTheServer) {
  NetServerProcess server({}, 0, KESTRUM_NETSERVER, NetServerProcess::kCloseOutput);
  const int port = server.Port();
  ASSERT_GT(port, 0);
  // Every echo is an event line, and the handshake a trace: writes with no reader.
  int ws = nstest::WsConnect(port);
  ASSERT_GT(ws, 0);
  EXPECT_EQ(EchoMany(ws, "gone", 50), 50);
  PlatTcpClose(ws);
  EXPECT_EQ(nstest::Curl(nstest::Url(port, "/after")), "GET /after |200");
  // Still running, so the stop ends it with status 0.
  EXPECT_EQ(server.Signal(SIGTERM, kStopWithinMs), 0);
}

}  // namespace
