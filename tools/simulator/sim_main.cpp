// kestrum-sim: plays a finger-vein module on a TCP port of 127.0.0.1, and with --pty also
// on a pseudo-terminal (the host opens its slave side as serial port n through
// KESTRUM_COM<n>), until stopped. --fingerprint plays a "SYNO-FP" fingerprint module.
// kestrum-sim --help lists the options.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "library/util/util.h"
#include "tools/common/cli.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {
// The signal handler only sets this flag; main polls it every 100 ms and then stops both servers.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Writes text and a line end to path through a temporary file, so a reader never sees half.
// False, with the file and the reason on standard error, when it cannot.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  // An empty path means no file was asked for, which counts as success.
  if (path.empty()) return true;
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "w");
  bool ok = f && std::fprintf(f, "%s\n", text.c_str()) > 0;
  if (f && std::fclose(f) != 0) ok = false;
  // The temporary file replaces path only if it was fully written and closed. On any failure the
  // temporary file is removed and path is left as it was.
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  std::fprintf(stderr, "kestrum-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  std::remove(tmp.c_str());
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  int port = 0, address = 1, fingerState = 0;
  std::string portFile, ptyFile, password;
  bool pty = false, fingerprint = false, fingerprintStore = false, networked = false;
  cli::Parser args("kestrum-sim", "", "Plays a finger-vein module on 127.0.0.1 until interrupted.");
  args.Int("--tcp", "PORT", "TCP port on 127.0.0.1, 0 to 65535 (0, the default, picks a free one)", 0, 65535, &port);
  args.Text("--port-file", "FILE", "writes the port it listens on to FILE", &portFile);
  args.Flag("--pty", "also serves a pseudo-terminal (a serial line)", &pty);
  args.Text("--pty-file", "FILE", "serves a pseudo-terminal and writes its path to FILE", &ptyFile);
  args.Flag("--fingerprint", "plays a \"SYNO-FP\" fingerprint module", &fingerprint);
  args.Flag("--fingerprint-store", "plays the fingerprint module with its template library", &fingerprintStore);
  args.Flag("--networked", "plays a networked model with its settings block", &networked);
  args.Text("--password", "TEXT", "the device password, 8 to 16 characters (default 41730562)", &password);
  args.Int("--address", "N", "the packet address, 0 to 255 (default 1)", 0, 255, &address);
  args.Int("--finger-state", "N", "the finger state it reports, 0 to 255 (1: a finger placed)", 0, 255, &fingerState);
  char version[16] = "";
  NQ_GetComApiVer(version);
  // A status of 0 or more, as after a parse error or a help or version request, ends the program
  // with that status. A negative status continues.
  int status = args.Parse(argc, argv, version);
  if (status >= 0) return status;
  if (!password.empty() && (password.size() < 8 || password.size() > 16))
    return args.Refuse("--password '" + password + "': not 8 to 16 characters");

  sim::Module module;
  module.address = static_cast<uint8_t>(address);
  module.fingerState = fingerState;
  if (!password.empty()) module.password = password;
  // --fingerprint-store implies the plain fingerprint mode, which hands commands to the store.
  if (fingerprint || fingerprintStore) module.fingerprintMode = true;
  if (fingerprintStore) module.fpStore.enabled = true;
  if (networked) sim::MakeNetworked(module);
  // --pty-file alone is enough to serve the pseudo-terminal.
  if (!ptyFile.empty()) pty = true;
  sim::TcpServer server(module);
  // With port 0 the server picks a free port; server.port() reports the one actually used.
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
    if (!WriteFileAtomically(ptyFile, ptyServer.path())) {
      server.Stop();
      ptyServer.Stop();
      return 1;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("kestrum-sim: module at address %d listening on 127.0.0.1:%u\n", module.address, server.port());
  std::fflush(stdout);
  // The port file is written after the listening message has been printed and flushed, and after
  // the signal handlers are installed.
  if (!WriteFileAtomically(portFile, std::to_string(server.port()))) {
    server.Stop();
    ptyServer.Stop();
    return 1;
  }
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  ptyServer.Stop();
  return 0;
}
