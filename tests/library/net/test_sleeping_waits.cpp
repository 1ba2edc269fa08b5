// A receive that waits for a peer sleeps: a request without a length followed by the start
// of a request line longer than any area (the area fills and the peer falls silent) costs
// little CPU however long the wait, in the library and in the example server.
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::PeerSends;
using nettest::Where;

// Far more than a wait that sleeps costs, far less than one that spins for a tenth of a second.
// Under the sanitizers the work around the wait (reading and scanning 66000 bytes, starting the
// server's threads) costs several times as much; the bound there still catches a wait that spins
// for the second that a request line may be waited for.
#ifdef KESTRUM_TEST_ASAN
const double kCpuBound = 0.3;
#else
const double kCpuBound = 0.05;
#endif
const std::string kBytes = "POST /p HTTP/1.1\r\nHost: x\r\n\r\nGET /" + std::string(66000, 'a');

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(SleepingWaits, AReceiveThatWaitsForAPeerUsesLittleCpu) {
  std::vector<std::thread> runs;
  for (Where where : {nettest::kAtAccept, nettest::kKept})
    runs.emplace_back([where] {
      const std::string name = nettest::WhereName(where);
      // The peer stays silent with the connection open once its bytes are sent.
      const double start = ThreadCpuSeconds();
      PeerSends p(where, [](int s) { nettest::Send(s, kBytes); });
      const double first = ThreadCpuSeconds() - start;
      EXPECT_LT(first, kCpuBound) << name << ": the first read took " << first << " s of CPU, giving " << p.first.substr(0, 80);
      // The request line that follows cannot be whole: whatever the receive makes of it.
      const double before = ThreadCpuSeconds();
      const std::string next = p.Next();
      const double spent = ThreadCpuSeconds() - before;
      EXPECT_LT(spent, kCpuBound) << name << ": the next receive took " << spent << " s of CPU, giving " << next.substr(0, 80);
    });
  for (auto& t : runs) t.join();
}

TEST(SleepingWaits, TheExampleServerWaitsAsleep) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const double before = nstest::ProcCpuSeconds(server.Pid());
  // Whatever the server answers, within the silence of the peer's reading.
  std::vector<std::string> got = nstest::ServerAnswers(server.Port(), [](int s) { nettest::Send(s, kBytes); }, 4000);
  const double spent = nstest::ProcCpuSeconds(server.Pid()) - before;
  EXPECT_LT(spent, kCpuBound) << "the server took " << spent << " s of CPU; answers: " << ::testing::PrintToString(got);
}

}  // namespace
