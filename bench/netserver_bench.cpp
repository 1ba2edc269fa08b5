// kestrum-bench-netserver [seconds per figure [program]]: what the kestrum-netserver program
// (or another build of it) costs for peers that hold a connection without a message for it
// to serve: RSS and CPU per idle connection and per header trickler (an HTTP header one byte
// every 50 ms, a new connection once refused), each beside the program with no peers measured
// in the same run, as /proc/<pid>/status and /proc/<pid>/stat tell them.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"

namespace {
enum { kIdle = 1000, kTricklers = 200, kTrickleMs = 50 };

struct Usage {
  long rssKb;
  double cores;  // CPU time over wall time
  long threads;
};

// The program's use over `seconds` while its peers do what they do.
Usage Measure(pid_t pid, double seconds) {
  const double cpu = nstest::ProcCpuSeconds(pid);
  const uint32_t start = PlatTickMs();
  PlatSleepMs(static_cast<int>(seconds * 1000));
  const double wall = (PlatTickMs() - start) / 1000.0;
  return {nstest::ProcStatus(pid, "VmRSS"), (nstest::ProcCpuSeconds(pid) - cpu) / wall,
          nstest::ProcStatus(pid, "Threads")};
}

void Row(const char* what, const Usage& u, const Usage& base, int peers) {
  std::printf("%-24s %8ld kB %7.3f%% of a core %5ld threads", what, u.rssKb, u.cores * 100, u.threads);
  if (peers)
    std::printf("   per peer: %6.1f kB, %7.2f us of CPU a second", static_cast<double>(u.rssKb - base.rssKb) / peers,
                (u.cores - base.cores) * 1e6 / peers);
  std::printf("\n");
}

// Header tricklers, all on one thread: a request line and a header that never ends, one byte
// every 50 ms; a trickler whose connection is answered (refused) or ends starts a new one.
struct Tricklers {
  std::atomic<bool> done{false};
  std::atomic<long> refused{0};
  std::thread thread;
  explicit Tricklers(int port) {
    thread = std::thread([this, port] {
      std::vector<int> peers(kTricklers, -1);
      char buf[4096];
      while (!done) {
        for (int& s : peers) {
          if (s >= 0 && PlatTcpWaitReadable(s, 0) != 0) {
            refused += PlatTcpRecvSome(s, buf, sizeof buf, 0) > 0;
            PlatTcpClose(s);
            s = -1;
          }
          if (s < 0) {
            s = nettest::Connect(port);
            if (s >= 0) nettest::Send(s, std::string("GET /slow HTTP/1.1\r\nHost: a\r\nX-Slow: "));
          } else {
            nettest::Send(s, std::string("x"));
          }
        }
        PlatSleepMs(kTrickleMs);
      }
      for (int s : peers) PlatTcpClose(s);
    });
  }
  ~Tricklers() {
    done = true;
    thread.join();
  }
};
}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (nstest::RaiseOpenFiles(kIdle + kTricklers + 100) < kIdle + kTricklers + 100) {
    std::fprintf(stderr, "kestrum-bench-netserver: too few open files allowed for %d connections\n", kIdle);
    return 1;
  }
  nstest::NetServerProcess server({}, 0, argc > 2 ? argv[2] : KESTRUM_NETSERVER);
  if (server.Port() <= 0) {
    std::fprintf(stderr, "kestrum-bench-netserver: the program did not start\n");
    return 1;
  }
  const pid_t pid = server.Pid();
  PlatSleepMs(500);
  const Usage base = Measure(pid, seconds);
  Row("no peers (baseline)", base, base, 0);
  {
    std::vector<int> idle = nstest::ConnectMany(pid, server.Port(), kIdle);
    PlatSleepMs(500);  // past the accept's first look at each
    Row("1000 idle connections", Measure(pid, seconds), base, kIdle);
    for (int s : idle) PlatTcpClose(s);
  }
  PlatSleepMs(1000);
  Row("after them", Measure(pid, seconds), base, 0);
  long refused;
  {
    Tricklers tricklers(server.Port());
    PlatSleepMs(1000);
    Row("200 header tricklers", Measure(pid, seconds), base, kTricklers);
    refused = tricklers.refused;
  }
  std::printf("(%ld trickled requests refused)\n", refused);
  return server.Stop() == 0 ? 0 : 1;
}
