// kestrum-sim: plays a finger-vein module on a TCP port of 127.0.0.1, and with --pty also
// on a pseudo-terminal (the host opens its slave side as serial port n through
// KESTRUM_COM<n>), until stopped. --fingerprint plays a "SYNO-FP" fingerprint module.
//   kestrum-sim [--tcp PORT] [--port-file FILE] [--pty] [--pty-file FILE] [--fingerprint]
//               [--fingerprint-store] [--networked] [--password TEXT] [--address N] [--finger-state N]
// --finger-state 1 reports a finger in the groove from the start.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Writes text and a line end to path through a temporary file, so a reader never sees half.
void WriteFileAtomically(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%s\n", text.c_str());
  std::fclose(f);
  std::rename(tmp.c_str(), path.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string portFile;
  std::string ptyFile;
  bool pty = false;
  sim::Module module;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--tcp") port = std::atoi(next());
    else if (a == "--port-file") portFile = next();
    else if (a == "--pty") pty = true;
    else if (a == "--pty-file") ptyFile = next(), pty = true;
    else if (a == "--fingerprint") module.fingerprintMode = true;
    else if (a == "--fingerprint-store") module.fingerprintMode = true, module.fpStore.enabled = true;
    else if (a == "--networked") sim::MakeNetworked(module);
    else if (a == "--password") module.password = next();
    else if (a == "--address") module.address = static_cast<uint8_t>(std::atoi(next()));
    else if (a == "--finger-state") module.fingerState = std::atoi(next());
    else {
      std::fprintf(stderr,
                   "usage: kestrum-sim [--tcp PORT] [--port-file FILE] [--pty] [--pty-file FILE] [--fingerprint]\n"
                   "                   [--fingerprint-store] [--networked]\n"
                   "                   [--password TEXT] [--address N] [--finger-state N]\n");
      return 2;
    }
  }
  sim::TcpServer server(module);
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "kestrum-sim: cannot listen on port %d\n", port);
    return 1;
  }
  sim::PtyServer ptyServer(module);
  if (pty) {
    if (!ptyServer.Start()) {
      std::fprintf(stderr, "kestrum-sim: no pseudo-terminal\n");
      return 1;
    }
    std::printf("kestrum-sim: serial line at %s (set KESTRUM_COM<n> to it)\n", ptyServer.path().c_str());
    WriteFileAtomically(ptyFile, ptyServer.path());
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("kestrum-sim: module at address %d listening on 127.0.0.1:%u\n", module.address, server.port());
  std::fflush(stdout);
  WriteFileAtomically(portFile, std::to_string(server.port()));
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  ptyServer.Stop();
  return 0;
}
