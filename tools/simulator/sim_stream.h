// The bytes a module sends back, queued with the time each becomes available, for the
// links whose host side pulls them (USB requests, HID feature reads) or a server thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "tools/simulator/sim_module.h"

namespace sim {

class OutputQueue {
 public:
  // Queues the outputs of one Feed; each waits its delay after the one before it.
  void Push(const std::vector<Output>& out);
  // Copies up to max available bytes; waits up to waitMs for the first. The count copied.
  size_t Pop(uint8_t* buf, size_t max, int waitMs);

 private:
  using Clock = std::chrono::steady_clock;
  struct Chunk {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    Clock::time_point ready;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Chunk> q_;
};

}  // namespace sim
