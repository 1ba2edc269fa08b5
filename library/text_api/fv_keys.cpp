// Keys and values of the text API's texts.
#include <cstdlib>
#include <cstring>

#include "library/text_api/text_api.h"

// A listed rate becomes its index, and a value already 0 to 4 passes through as an index; 230400
// and above, or anything else out of range, become 4. 57600 gives 3; 7 gives 4.
int FvBaudIndex(long value) {
  static const long kRates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  long index = value;
  for (int i = 0; i < 8; ++i)
    if (kRates[i] == value) index = i;
  // Rates above 115200 are set as 115200.
  if (index < 0 || index > 4) index = 4;
  return static_cast<int>(index);
}

const char* FvFindKey(const char* text, const char* key) {
  if (!text || !key) return nullptr;
  const char* p = std::strstr(text, key);
  return p ? p + std::strlen(key) : nullptr;
}

// value is left untouched when the key is missing or no digits follow it.
bool FvKeyInt(const char* text, const char* key, long* value) {
  const char* p = FvFindKey(text, key);
  if (!p) return false;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  if (end == p) return false;
  *value = v;
  return true;
}
