// Serves one simulated module on the master side of a pseudo-terminal; the host opens the
// slave side as its serial port (KESTRUM_COM<n> names it).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tools/simulator/sim_module.h"

namespace sim {

class PtyServer {
 public:
  explicit PtyServer(Module& m) : module_(m) {}
  ~PtyServer() { Stop(); }
  // Opens the pair and starts serving; false when no pseudo-terminal is to be had. The
  // module's fingerprint data phases then travel in packages, as on a serial line.
  bool Start();
  void Stop();
  // The slave side's path (/dev/pts/N).
  const std::string& path() const { return path_; }
  // The line rate the host set on the port, 0 when unknown.
  uint32_t Baud() const;

 private:
  void Run();

  Module& module_;
  int master_ = -1;
  int slave_ = -1;  // held open so the line never hangs up between host opens
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sim
