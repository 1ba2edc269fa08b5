// Reading a whole file into memory.
#include <cstdio>
#include <vector>

#include "library/util/util.h"

// Out is cleared only after the open succeeds, so a missing file leaves it as it was; a read error
// returns false with partial bytes kept.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  if (!path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}
