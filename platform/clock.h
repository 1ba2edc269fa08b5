// Tick counter and pauses.
#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock (the system tick counter).
uint32_t PlatTickMs();
// Pause the calling thread.
void PlatSleepMs(uint32_t ms);
