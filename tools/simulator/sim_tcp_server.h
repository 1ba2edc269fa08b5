// Serves one simulated module on a TCP port of 127.0.0.1, one connection at a time.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "tools/simulator/sim_module.h"

namespace sim {

class TcpServer {
 public:
  explicit TcpServer(Module& m) : module_(m) {}
  ~TcpServer() { Stop(); }
  // Listens on 127.0.0.1:port (0 picks a free port); false when the port cannot be bound.
  bool Start(uint16_t port = 0);
  void Stop();
  uint16_t port() const { return port_; }
  // Closes the current connection after the next reply (a peer that goes away mid-transfer).
  void CloseAfterNextOutput() { closeAfterOutput_ = true; }

 private:
  void Run();
  void Serve(int conn);

  Module& module_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> closeAfterOutput_{false};
  std::thread thread_;
};

}  // namespace sim
