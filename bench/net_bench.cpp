// kestrum-bench-net [seconds per figure]: round trips per second and 99th-percentile latency
// on loopback of a net packet and of a WebSocket text through the example server, each beside
// a plain socket echo of the same size measured in the same run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

struct Figure {
  double perSecond;
  double p99us;
};

// Runs one round trip at a time for `seconds`; false from the exchange stops the run.
Figure Measure(const std::function<bool()>& exchange, double seconds) {
  for (int i = 0; i < 100; ++i) exchange();  // warm up
  std::vector<double> us;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    auto t0 = Clock::now();
    if (!exchange()) break;
    auto t1 = Clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    elapsed = std::chrono::duration<double>(t1 - start).count();
  }
  if (us.empty()) return {0, 0};
  std::sort(us.begin(), us.end());
  return {us.size() / elapsed, us[us.size() * 99 / 100]};
}

// The client of a plain echo, one round trip at a time.
struct Echo {
  bench::PlainEcho server;
  int client = PlatTcpConnect("127.0.0.1", true, static_cast<uint16_t>(server.Port()), 3000);
  ~Echo() { PlatTcpShutdownClose(client); }
  bool Exchange(size_t size) {
    static std::vector<char> out(65536, 'e'), in(65536);
    if (PlatTcpSendAll(client, out.data(), size) != static_cast<int>(size)) return false;
    return bench::ReadExact(client, in.data(), size);
  }
};

void Report(const char* what, size_t bytes, const Figure& f, const Figure& base) {
  std::fprintf(stderr, "%-28s %6zu B  %9.0f round trips/s (%.2f x echo)  p99 %8.1f us (%.2f x echo)\n", what,
               bytes, f.perSecond, base.perSecond > 0 ? f.perSecond / base.perSecond : 0, f.p99us,
               base.p99us > 0 ? f.p99us / base.p99us : 0);
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  // The WebSocket routines trace every frame on standard output; figures go to standard error.
  std::fflush(stdout);
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);

  netserver::Server server;
  if (!server.Start(0)) return 1;
  const std::string text = "TERMINAL=1 bench text of 40 characters!";

  {  // Net packet: our client's send and receive against the server's answer.
    int s = FV_SocketConnect("127.0.0.1", server.Port());
    std::vector<char> data(140000);
    char cmd[8];
    Figure net = Measure(
        [&] {
          if (FV_SocketSendPack(s, 0, text.c_str()) <= 0) return false;
          return FV_SocketRecvPack(s, cmd, nullptr, data.data()) == static_cast<int>(text.size());
        },
        seconds);
    FV_SocketClose(s);
    Echo echo;
    Figure base = Measure([&] { return echo.Exchange(text.size() + 8); }, seconds);
    Report("net packet", text.size() + 8, net, base);
  }
  {  // WebSocket: a masked client frame in, the server's text frame back.
    int s = PlatTcpConnect("127.0.0.1", true, static_cast<uint16_t>(server.Port()), 3000);
    std::string up =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    PlatTcpSendAll(s, up.data(), up.size());
    std::vector<char> buf(65536);
    int n = PlatTcpRecvSome(s, buf.data(), 129, 3000);  // the 101 answer
    std::string plain = "bench text of forty characters, no keys";
    char frame[256];
    int flen = BuildWsFrame(1, sizeof frame, 1, plain.data(), static_cast<unsigned>(plain.size()), frame);
    Figure ws = Measure(
        [&] {
          if (n <= 0 || PlatTcpSendAll(s, frame, static_cast<size_t>(flen)) != flen) return false;
          return bench::ReadExact(s, buf.data(), 2 + plain.size());
        },
        seconds);
    PlatTcpShutdownClose(s);
    Echo echo;
    Figure base = Measure([&] { return echo.Exchange(static_cast<size_t>(flen)); }, seconds);
    Report("websocket text", static_cast<size_t>(flen), ws, base);
  }
  server.Stop();
  return 0;
}
