// kestrum-bench-netserver [seconds per figure [program]]: what the kestrum-netserver program
// (or another build of it) costs for peers that hold a connection without a message for it
// to serve: RSS and CPU per idle connection, per idle WebSocket peer after a 60000-byte text,
// per idle device whose 16000-byte first packet came with the accept, and per header
// trickler (an HTTP header one byte every 50 ms, a new connection once refused), each beside
// the program with no peers measured in the same run, as /proc/<pid>/status and
// /proc/<pid>/stat tell them.
#include <algorithm>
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
enum { kIdle = 1000, kAfterLarge = 200, kTricklers = 200, kTrickleMs = 50 };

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

// kAfterLarge peers that each sent one message and read its echo whole (sockets below 0 for
// a peer that failed): WebSocket peers after a 60000-byte text, or devices whose 16000-byte
// first packet came within the accept's first look.
std::vector<int> IdleAfterLarge(int port, bool webSocket) {
  // Not Base64, so that a device's packet comes back as it went.
  const std::string text = "large:" + std::string(webSocket ? 59994 : 15994, 'L');
  std::vector<int> peers;
  for (int i = 0; i < kAfterLarge; ++i) {
    int s = nettest::Connect(port);
    bool answered = false;
    if (s >= 0 && webSocket) {
      const std::string head = nettest::WsHandshake(s);
      nettest::Send(s, nettest::ClientFrame(0x81, text));
      const nettest::Bytes echo = nettest::Recv(s, 4 + text.size());  // 0x81, 126, a 16-bit length
      answered = head.compare(0, 12, "HTTP/1.1 101") == 0 && echo.size() == 4 + text.size() &&
                 std::equal(text.begin(), text.end(), echo.begin() + 4);
    } else if (s >= 0) {
      nettest::Send(s, nettest::Packet(0x00, "", nettest::Text(text)));
      answered = nettest::RecvPacket(s) == nettest::Packet(0x00, "", nettest::Text(text));
    }
    if (!answered) {
      PlatTcpClose(s);
      s = -1;
    }
    peers.push_back(s);
  }
  return peers;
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
  const struct {
    const char* row;
    bool webSocket;
  } afterLarge[] = {{"200 WS idle after 60 KB", true}, {"200 devices, 16 KB first", false}};
  for (const auto& a : afterLarge) {
    // Measured against the program just before them: the allocator keeps what earlier peers
    // left behind.
    const Usage now = Measure(pid, seconds);
    std::vector<int> peers = IdleAfterLarge(server.Port(), a.webSocket);
    int failed = 0;
    for (int s : peers) failed += s < 0;
    Row(a.row, Measure(pid, seconds), now, kAfterLarge);
    if (failed) std::printf("(%d of them not answered)\n", failed);
    for (int s : peers) PlatTcpClose(s);
    PlatSleepMs(1000);
  }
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
