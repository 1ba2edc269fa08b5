// kestrum-netserver [PORT]: serves net packets, WebSocket and HTTP on the port (default 8600)
// until interrupted. Open http://127.0.0.1:<port>/ in a browser for the WebSocket page.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "library/util/util.h"
#include "tools/common/cli.h"
#include "tools/netserver/netserver.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  cli::Parser args("kestrum-netserver", "[PORT]",
                   "Answers net packets, WebSocket texts and HTTP requests with an echo until interrupted.");
  args.Operand("PORT", "the TCP port, 0 to 65535 (default 8600; 0 picks a free one)");
  char version[16] = "";
  NQ_GetComApiVer(version);
  int status = args.Parse(argc, argv, version, 1);
  if (status >= 0) return status;
  int port = 8600;
  if (!args.operands().empty() && !args.IntOperand("PORT", args.operands()[0], 0, 65535, &port)) return 2;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  netserver::Server server;
  server.SetVerbose(true);
  if (!server.Start(port)) {
    std::fprintf(stderr, "kestrum-netserver: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("LISTENING %d\n", server.Port());
  std::fflush(stdout);
  while (!g_stop) pause();
  server.Stop();
  return 0;
}
