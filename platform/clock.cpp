/*
 * Gives a millisecond tick of the monotonic clock, cut to 32 bits so that it wraps after about
 * 49.7 days, and a pause that resumes for the time left whenever a signal interrupts it.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

uint32_t PlatTickMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void PlatSleepMs(uint32_t ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}
