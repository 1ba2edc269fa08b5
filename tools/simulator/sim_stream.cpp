/*
 * Holds module output as timed chunks behind a mutex. Push schedules each chunk its delay after
 * the previous chunk's ready time, or after now when the queue is empty. Pop waits on the
 * condition variable until the front chunk is ready or the wait runs out, then copies ready bytes.
 */
#include "tools/simulator/sim_stream.h"

#include <algorithm>
#include <cstring>

namespace sim {

void OutputQueue::Push(const std::vector<Output>& out) {
  std::lock_guard<std::mutex> g(mu_);
  Clock::time_point t = Clock::now();
  // E.g. if the last chunk is ready in 30 ms, a new output with a 10 ms delay becomes ready 40 ms
  // from now.
  if (!q_.empty()) t = std::max(t, q_.back().ready);
  for (const Output& o : out) {
    t += std::chrono::milliseconds(o.delayMs);
    q_.push_back(Chunk{o.bytes, 0, t});
  }
  cv_.notify_all();
}

size_t OutputQueue::Pop(uint8_t* buf, size_t max, int waitMs) {
  std::unique_lock<std::mutex> g(mu_);
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    Clock::time_point now = Clock::now();
    if (!q_.empty() && q_.front().ready <= now) break;
    if (now >= until) return 0;
    Clock::time_point wake = q_.empty() ? until : std::min(until, q_.front().ready);
    cv_.wait_until(g, wake);
  }
  size_t n = 0;
  // A chunk larger than the room left keeps its used offset, and the next Pop resumes there.
  while (n < max && !q_.empty() && q_.front().ready <= Clock::now()) {
    Chunk& c = q_.front();
    size_t k = std::min(max - n, c.bytes.size() - c.used);
    std::memcpy(buf + n, c.bytes.data() + c.used, k);
    c.used += k;
    n += k;
    if (c.used == c.bytes.size()) q_.pop_front();
  }
  return n;
}

}  // namespace sim
