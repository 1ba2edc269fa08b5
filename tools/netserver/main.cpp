// kestrum-netserver [port]: serves net packets, WebSocket and HTTP on the port (default 8600)
// until interrupted. Open http://127.0.0.1:<port>/ in a browser for the WebSocket page.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "tools/netserver/netserver.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 8600;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  netserver::Server server;
  server.SetVerbose(true);
  if (!server.Start(port)) {
    std::fprintf(stderr, "cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("LISTENING %d\n", server.Port());
  std::fflush(stdout);
  while (!g_stop) pause();
  server.Stop();
  return 0;
}
