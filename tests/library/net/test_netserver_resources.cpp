// What the kestrum-netserver program holds for its peers: an idle connection costs little
// more than its thread and gives that back when it ends, the events it keeps are bounded in
// bytes, and out of descriptors it waits for one instead of spinning, serving the peers it
// has and the waiting ones once descriptors come free.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"
#include "tools/netserver/netserver.h"

namespace {
using nettest::Packet;
using nettest::Text;
using nstest::NetServerProcess;
using nstest::WaitUntil;

// A text of n bytes that tells message i from its neighbours.
std::string TextOf(int i, size_t n) {
  std::string t = std::to_string(i) + ":";
  return t + std::string(n - t.size(), static_cast<char>('a' + i % 26));
}

TEST(NetServerResources, IdlePeersCostLittleMemoryAndGiveItBack) {
#ifdef KESTRUM_TEST_ASAN
  // The sanitizer keeps freed memory in quarantine and ends a thousand threads slowly: the
  // plain build measures what idle peers cost.
  GTEST_SKIP() << "RSS and thread counts mean little under AddressSanitizer";
#endif
  const int kPeers = 1000;
  // The peers' sockets here and the connections' in the program (which inherits the limit).
  if (nstest::RaiseOpenFiles(kPeers + 200) < kPeers + 200) GTEST_SKIP() << "no room for " << kPeers << " connections";
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const pid_t pid = server.Pid();
  auto threadsNow = [&] { return nstest::ProcStatus(pid, "Threads"); };
  WaitUntil(2000, [&] { return threadsNow() <= 3; });  // main and the acceptors at the door
  const long threads = threadsNow();
  const long before = nstest::ProcStatus(pid, "VmRSS");
  std::vector<int> peers = nstest::ConnectMany(pid, server.Port(), kPeers);
  for (int i = 0; i < kPeers; ++i) ASSERT_GT(peers[i], 0) << "peer " << i;
  // Each is answered once, so every connection has received a message and holds what it
  // keeps from it; then all fall silent. The message comes after the accept's first look
  // (100 ms), to be taken by a receive of the connection's own.
  PlatSleepMs(300);
  int answered = 0;
  for (int i = 0; i < kPeers; ++i) {
    nettest::Send(peers[i], Packet(0x00, "", Text("idle " + std::to_string(i))));
    answered += nstest::ReadPacket(peers[i]).text == "idle " + std::to_string(i);
  }
  EXPECT_EQ(answered, kPeers);
  const long idle = nstest::ProcStatus(pid, "VmRSS");
  for (int s : peers) PlatTcpClose(s);
  EXPECT_TRUE(WaitUntil(5000, [&] { return threadsNow() <= threads; })) << threadsNow() << " threads, " << threads << " before";
  const long after = nstest::ProcStatus(pid, "VmRSS");
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_LE((idle - before) / kPeers, 64) << "RSS " << before << " kB, " << idle << " kB with " << kPeers << " idle peers";
  EXPECT_LT(after - before, 8192) << "RSS " << before << " kB at the start, " << after << " kB once the peers left";
}

// A kind of peer that sends one message, reads its answer whole and then falls idle.
struct IdleAfter {
  const char* name;
  std::string large, small;  // the message's text
  int (*connect)(int port, const std::string& text);  // the peer's socket, its message sent; -1 when it failed
  bool (*answered)(int s, const std::string& text);   // its answer came whole
};
void PrintTo(const IdleAfter& k, std::ostream* out) { *out << k.name; }
const IdleAfter kIdleAfter[] = {
    {"WebSocket peers after a 60000-byte text", TextOf(7, 60000), TextOf(7, 20),
     [](int port, const std::string& text) {
       int s = nstest::WsConnect(port);
       if (s >= 0) nettest::Send(s, nettest::ClientFrame(0x81, text));
       return s;
     },
     [](int s, const std::string& text) { return nstest::ReadFrame(s).payload == text; }},
    // 16000 bytes: as much as the accept's information holds with room to spare.
    {"devices whose 16000-byte first packet came with the accept", TextOf(8, 16000), TextOf(8, 20),
     [](int port, const std::string& text) {
       int s = nettest::Connect(port);
       if (s >= 0) nettest::Send(s, Packet(0x00, "", Text(text)));  // within the accept's first look
       return s;
     },
     [](int s, const std::string& text) { return nstest::ReadPacket(s).text == text; }},
};

// What each of kPeers idle peers of kind k costs the program in RSS (kB) after its message;
// -1 when not every peer was answered.
long IdleCostKb(const IdleAfter& k, const std::string& text) {
  const int kPeers = 200;
  NetServerProcess server({});
  if (server.Port() <= 0) return -1;
  const pid_t pid = server.Pid();
  WaitUntil(2000, [&] { return nstest::ProcStatus(pid, "Threads") <= 3; });
  const long before = nstest::ProcStatus(pid, "VmRSS");
  std::vector<int> peers;
  int answered = 0;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(k.connect(server.Port(), text));
    answered += peers.back() >= 0 && k.answered(peers.back(), text);
  }
  const long idle = nstest::ProcStatus(pid, "VmRSS");
  for (int s : peers) PlatTcpClose(s);
  return answered == kPeers && server.Stop() == 0 ? (idle - before) / kPeers : -1;
}

class IdleAfterALargeMessage : public ::testing::TestWithParam<IdleAfter> {};

// An idle connection holds nothing of its last message, nor of the accept's information: it
// costs what a peer idle after a small message does, and no more than 64 kB.
TEST_P(IdleAfterALargeMessage, CostsWhatAnyIdlePeerDoes) {
#ifdef KESTRUM_TEST_ASAN
  GTEST_SKIP() << "RSS means little under AddressSanitizer";
#endif
  if (nstest::RaiseOpenFiles(300) < 300) GTEST_SKIP() << "no room for the connections";
  const IdleAfter& k = GetParam();
  const long small = IdleCostKb(k, k.small), large = IdleCostKb(k, k.large);
  ASSERT_GE(small, 0) << "a peer was not answered";
  ASSERT_GE(large, 0) << "a peer was not answered";
  EXPECT_LE(large, 64) << k.name;
  EXPECT_LE(large - small, 12) << k.name << ": " << large << " kB each, " << small << " kB after a small message";
}

INSTANTIATE_TEST_SUITE_P(Kinds, IdleAfterALargeMessage, ::testing::ValuesIn(kIdleAfter),
                         [](const ::testing::TestParamInfo<IdleAfter>& i) {
                           return std::string(i.index == 0 ? "WebSocket" : "FirstPacket");
                         });

TEST(NetServerResources, KeptEventsStayBoundedInBytes) {
#ifdef KESTRUM_TEST_ASAN
  // The sanitizer keeps freed memory in quarantine; NetServerEvents below checks the cut there.
  GTEST_SKIP() << "RSS means little under AddressSanitizer";
#endif
  NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  int s = nstest::WsConnect(server.Port());
  ASSERT_GT(s, 0);
  nstest::SendTimeout(s, 5000);
  int sent = 0;
  auto echo = [&](int count) {
    int wrong = 0;
    for (int end = sent + count; sent < end; ++sent) {
      const std::string text = TextOf(sent, 60000);
      nettest::Send(s, nettest::ClientFrame(0x81, text));
      wrong += nstest::ReadFrame(s).payload != text;
    }
    return wrong;
  };
  EXPECT_EQ(echo(300), 0);  // warm-up
  const long before = nstest::ProcStatus(server.Pid(), "VmRSS");
  // More texts than the events kept: a server that kept each whole would grow by 60 MB.
  EXPECT_EQ(echo(2700), 0);
  const long after = nstest::ProcStatus(server.Pid(), "VmRSS");
  PlatTcpClose(s);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_LT(after - before, 16 * 1024) << "RSS " << before << " kB after the warm-up, " << after << " kB after "
                                       << sent << " texts";
}

class NetServerEvents : public nstest::ServerTest {};

TEST_F(NetServerEvents, LongEventsAreKeptCutAndCountedWhole) {
  const size_t kKept = netserver::Server::kKeptEventBytes;
  int s = nstest::WsConnect(server_.Port());
  ASSERT_GT(s, 0);
  const std::string texts[] = {TextOf(1, 60000), TextOf(2, kKept - 3), TextOf(3, kKept - 2)};
  for (const std::string& t : texts) {
    nettest::Send(s, nettest::ClientFrame(0x81, t));
    EXPECT_EQ(nstest::ReadFrame(s).payload, t) << "the echo is whole";
  }
  PlatTcpClose(s);
  // "WS:" and the text: one that fits is kept as it is, a longer one is cut and tells its
  // length. Compared by their starts and ends, so that a failure stays readable.
  struct Kept {
    std::string event;  // how the event must begin: "WS:" and the text, whole or cut
    std::string end;    // behind that
  } kept[] = {
      {"WS:" + texts[0].substr(0, kKept - 3), "...(60003 bytes)"},
      {"WS:" + texts[1], ""},
      {"WS:" + texts[2].substr(0, kKept - 3), "...(" + std::to_string(kKept + 1) + " bytes)"},
  };
  for (const Kept& k : kept) {
    const std::string e = server_.WaitFor(k.event.substr(0, 5), 3000);
    EXPECT_EQ(e.size(), k.event.size() + k.end.size()) << k.event.substr(0, 5);
    EXPECT_EQ(e.compare(0, k.event.size(), k.event), 0) << k.event.substr(0, 5);
    EXPECT_EQ(e.substr(std::min(e.size(), k.event.size())), k.end) << k.event.substr(0, 5);
  }
  EXPECT_EQ(server_.Count("WS"), 3);
}

// Reads the echo of each peer not yet answered ("peer <i>") as it comes, until every peer is
// answered or none was for quietMs; marks the ones that came.
void CollectEchoes(const std::vector<int>& peers, std::vector<bool>* answered, int quietMs) {
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<size_t> which;
    for (size_t i = 0; i < peers.size(); ++i)
      if (!(*answered)[i]) {
        waiting.push_back({peers[i], POLLIN, 0});
        which.push_back(i);
      }
    if (waiting.empty() || poll(waiting.data(), waiting.size(), quietMs) <= 0) return;
    for (size_t k = 0; k < waiting.size(); ++k)
      if (waiting[k].revents) {
        const size_t i = which[k];
        (*answered)[i] = true;
        EXPECT_EQ(nstest::ReadPacket(peers[i]).text, "peer " + std::to_string(i));
      }
  }
}

TEST(NetServerResources, OutOfDescriptorsTheAcceptWaitsThenServesTheWaitingPeers) {
#ifdef KESTRUM_TEST_ASAN
  GTEST_SKIP() << "the sanitizers' checks need descriptors of their own (UBSan's check of a virtual call opens a "
                  "pipe): a program out of descriptors fails them";
#endif
  // The program keeps about ten descriptors of its own (the listening socket, its output's
  // pipe and the standard output behind it, eventfds): the rest is room for 30 peers or so.
  const int kOpenFiles = 43, kPeers = 60, kClosed = 30;
  NetServerProcess server({}, kOpenFiles);
  ASSERT_GT(server.Port(), 0);
  const std::string failed = "EVENT ERR:ACCEPT:" + std::to_string(EMFILE);
  server.CountLines(failed);
  std::vector<int> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.push_back(nettest::Connect(server.Port()));  // the listening socket's backlog holds them all
    ASSERT_GT(peers.back(), 0);
    nstest::SendTimeout(peers.back(), 3000);
    nettest::Send(peers.back(), Packet(0x00, "", Text("peer " + std::to_string(i))));
  }
  // The peers the program had descriptors for are answered; the others wait to be accepted.
  std::vector<bool> answered(kPeers, false);
  CollectEchoes(peers, &answered, 1000);
  std::vector<int> served;
  for (int i = 0; i < kPeers; ++i)
    if (answered[i]) served.push_back(i);
  ASSERT_GE(static_cast<int>(served.size()), kPeers - kClosed) << "too few descriptors for the case";
  ASSERT_LT(static_cast<int>(served.size()), kPeers) << "every peer was accepted: the limit did not hold";
  // Stalled with peers waiting, the program pauses between its tries: a loop on the
  // listening socket, readable all along, would take a core or two (the one bound this test
  // puts on a time).
  const long failuresBefore = server.Lines(failed);
  const double cpuBefore = nstest::ProcCpuSeconds(server.Pid());
  const auto start = std::chrono::steady_clock::now();
  PlatSleepMs(2000);
  const double cpu = nstest::ProcCpuSeconds(server.Pid()) - cpuBefore;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(cpu / seconds, 0.4) << cpu << " s of CPU in " << seconds << " s while stalled";
  const long failures = server.Lines(failed) - failuresBefore;
  EXPECT_GT(failures, 0) << "the failed accepts are recorded";
  EXPECT_LE(failures, 100) << "failed accepts in " << seconds << " s";
  // The connected peers are served meanwhile.
  nettest::Send(peers[served[0]], Packet(0x00, "", Text("still served")));
  EXPECT_EQ(nstest::ReadPacket(peers[served[0]]).text, "still served");
  // Descriptors come free: every waiting peer is accepted and answered.
  for (int k = 0; k < kClosed; ++k) {
    PlatTcpClose(peers[served[k]]);
    peers[served[k]] = -1;
  }
  CollectEchoes(peers, &answered, 3000);
  for (int i = 0; i < kPeers; ++i) EXPECT_TRUE(answered[i]) << "peer " << i << " was not answered";
  for (int s : peers) PlatTcpClose(s);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
