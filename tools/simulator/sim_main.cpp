// kestrum-sim: plays a finger-vein module on a TCP port of 127.0.0.1 until stopped.
//   kestrum-sim [--tcp PORT] [--port-file FILE] [--password TEXT] [--address N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string portFile;
  sim::Module module;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--tcp") port = std::atoi(next());
    else if (a == "--port-file") portFile = next();
    else if (a == "--password") module.password = next();
    else if (a == "--address") module.address = static_cast<uint8_t>(std::atoi(next()));
    else {
      std::fprintf(stderr, "usage: kestrum-sim [--tcp PORT] [--port-file FILE] [--password TEXT] [--address N]\n");
      return 2;
    }
  }
  sim::TcpServer server(module);
  if (!server.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "kestrum-sim: cannot listen on port %d\n", port);
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("kestrum-sim: module at address %d listening on 127.0.0.1:%u\n", module.address, server.port());
  std::fflush(stdout);
  if (!portFile.empty()) {
    std::string tmp = portFile + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f) {
      std::fprintf(f, "%u\n", server.port());
      std::fclose(f);
      std::rename(tmp.c_str(), portFile.c_str());
    }
  }
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}
