// Tick counter, pauses and the high-resolution counter.
#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock (the system tick counter).
uint32_t PlatTickMs();
// Pause the calling thread.
void PlatSleepMs(uint32_t ms);
// Monotonic nanoseconds and their frequency (1e9).
int64_t PlatPerfCounter();
int64_t PlatPerfFrequency();
