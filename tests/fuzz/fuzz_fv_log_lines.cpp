// Access-log records as a module delivers them, written as log lines: every record's line
// stays inside its bound whatever its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/text_api/text_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (size_t off = 0; off + 32 <= size; off += 32) {
    char line[kFvLogLineMax + 1];
    int n = FormatLogLine(data + off, line);
    if (n < 0 || n > kFvLogLineMax) __builtin_trap();
  }
  return 0;
}
