// kestrum-bench-net-threads [seconds per figure]: net packets a second through the example
// server with 1 and with 100 client threads at once, each connecting with FV_SocketConnect,
// sending with FV_SocketSendPack and reading the echo with FV_SocketRecvPack, beside the same
// loop over plain sockets to a plain echo server (a thread per connection) in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/plain_echo.h"
#include "library/net/net.h"
#include "platform/socket.h"
#include "tools/netserver/netserver.h"

namespace {
using Clock = std::chrono::steady_clock;

const char kText[] = "TERMINAL=1 bench text of 40 characters!";

// Runs threads loops at once for `seconds`, each on a connection of its own made by
// connect(); round trips a second over all of them.
double Measure(int threads, double seconds, const std::function<int()>& connect,
               const std::function<bool(int)>& exchange, const std::function<void(int)>& close) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> total{0};
  std::vector<std::thread> runs;
  for (int i = 0; i < threads; ++i) {
    runs.emplace_back([&] {
      int s = connect();
      for (int k = 0; k < 20 && s > 0; ++k) exchange(s);  // warm up
      while (!go) std::this_thread::yield();
      long n = 0;
      while (s > 0 && !stop && exchange(s)) ++n;
      total += n;
      if (s > 0) close(s);
    });
  }
  go = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : runs) t.join();
  return static_cast<double>(total) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: kestrum-bench-net-threads [seconds per figure]\n");
    return 2;
  }
  // The example server traces its events on standard output; figures go to standard error.
  std::fflush(stdout);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);

  netserver::Server server;
  if (!server.Start(0)) return 1;
  bench::PlainEcho echo;
  // The same packet on the wire for the plain loop.
  std::vector<uint8_t> packet(256);
  const int packetLen = NetPackBuild(0, kText, packet.data(), packet.size(), nullptr);
  const int port = server.Port();

  for (int threads : {1, 100}) {
    const double lib = Measure(
        threads, seconds, [port] { return FV_SocketConnect("127.0.0.1", port); },
        [](int s) {
          static thread_local std::vector<char> data(KESTRUM_NET_DATA_MAX);
          char cmd[KESTRUM_NET_CMD_MAX];
          if (FV_SocketSendPack(s, 0, kText) <= 0) return false;
          return FV_SocketRecvPack(s, cmd, nullptr, data.data()) == static_cast<int>(sizeof kText - 1);
        },
        [](int s) { FV_SocketClose(s); });
    const int echoPort = echo.Port();
    const double plain = Measure(
        threads, seconds,
        [echoPort] { return PlatTcpConnect("127.0.0.1", true, static_cast<uint16_t>(echoPort), 3000); },
        [&](int s) {
          char buf[256];
          if (PlatTcpSendAll(s, packet.data(), static_cast<size_t>(packetLen)) != packetLen) return false;
          return bench::ReadExact(s, buf, static_cast<size_t>(packetLen));
        },
        [](int s) { PlatTcpShutdownClose(s); });
    std::fprintf(stderr, "%3d thread%s  net packets %9.0f/s   plain echo %9.0f/s   (%.2f x echo)\n", threads,
                 threads == 1 ? " " : "s", lib, plain, plain > 0 ? lib / plain : 0);
  }
  server.Stop();
  return 0;
}
