// kestrum-netserver [--idle-timeout SECONDS] [--send-timeout SECONDS] [PORT]: serves net
// packets, WebSocket and HTTP on the port (default 8600) until interrupted. Open
// http://127.0.0.1:<port>/ in a browser for the WebSocket page.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "library/util/util.h"
#include "tools/common/cli.h"
#include "tools/netserver/netserver.h"

namespace {
// The stop: the connections' threads get this long to end, then what is queued for standard
// output and standard error this long to go out; so the whole stays within 2 s.
enum { kThreadsAtStopMs = 1000, kFlushAtStopMs = 500 };
}  // namespace

int main(int argc, char** argv) {
  // Started with a standard descriptor closed (as some supervisors start daemons), the
  // program would otherwise get its listening socket or a pipe there.
  netserver::KeepStandardDescriptors();
  cli::Parser args("kestrum-netserver", "[PORT]",
                   "Answers net packets, WebSocket texts and HTTP requests with an echo until interrupted.");
  args.Operand("PORT", "the TCP port, 0 to 65535 (default 8600; 0 picks a free one)");
  int idleSeconds = netserver::Server::kDefaultIdleSeconds;
  args.Int("--idle-timeout", "SECONDS", "closes a connection that received nothing for so long, 1 to 86400 (default 300)",
           1, 86400, &idleSeconds);
  // A long-running service waits long for a peer that reads slowly (nginx's send_timeout):
  // the library's own second is far less than a live reader on a slow link may stall for.
  int sendSeconds = netserver::Server::kDefaultSendSeconds;
  args.Int("--send-timeout", "SECONDS",
           "ends a connection whose peer took nothing of an answer for so long, 1 to 86400 (default 60)", 1, 86400,
           &sendSeconds);
  char version[16] = "";
  NQ_GetComApiVer(version);
  int status = args.Parse(argc, argv, version, 1);
  if (status >= 0) return status;
  int port = 8600;
  if (!args.operands().empty() && !args.IntOperand("PORT", args.operands()[0], 0, 65535, &port)) return 2;
  // Each thread would otherwise get an allocator arena of its own, up to eight a core, and
  // every arena keeps the areas of the receives it served: a few arenas keep a thousand
  // connections' memory flat at a few MB. (Mapping the areas on their own instead, to unmap
  // them when freed, makes every message pay for the unmapping's TLB flush on all cores.)
  mallopt(M_ARENA_MAX, 4);
  // The stop signals are blocked before any thread starts, so that none of the server's
  // threads takes them; the main thread waits for them alone.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  // A standard output whose reader went away ends the events on it, not the server.
  signal(SIGPIPE, SIG_IGN);
  // Every line on standard output and standard error, the events' and the library's traces'
  // and frame errors, goes through bounded buffers: a stream that is not read holds neither
  // a connection nor the stop.
  netserver::Output out;
  out.Start();
  netserver::Server server;
  server.SetOutput(&out);
  server.SetIdleTimeout(idleSeconds);
  server.SetSendTimeout(sendSeconds);
  if (!server.Start(port)) {
    std::fprintf(stderr, "kestrum-netserver: cannot listen on port %d\n", port);
    out.Stop(kFlushAtStopMs);
    return 1;
  }
  out.Line("LISTENING " + std::to_string(server.Port()));
  int sig = 0;
  sigwait(&stops, &sig);
  const bool ended = server.Stop(kThreadsAtStopMs);
  out.Stop(kFlushAtStopMs);
  // A thread that has not ended still uses the server: the exit ends it without the
  // destructors' waiting for it.
  if (!ended) _exit(0);
  return 0;
}
