// Access-log blocks as a module delivers them: every 32-byte record becomes at most one
// bounded text line, whatever its name field and event byte hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/device_calls/device_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char line[kLogLineMax + 1];
  for (size_t at = 0; at + kLogRecordSize <= size; at += kLogRecordSize) {
    uint8_t record[kLogRecordSize];
    std::memcpy(record, data + at, kLogRecordSize);
    const int n = FormatLogRecord(record, line);
    if (n < 0 || n > kLogLineMax) __builtin_trap();
  }
  return 0;
}
