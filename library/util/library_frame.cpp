// The library's application object and its version call.
#include <cstdio>

#include "library/util/util.h"

namespace {
// Constructed at load, destroyed at unload; it has no start-up work of its own.
class CBrennalApp {
 public:
  CBrennalApp() = default;
  ~CBrennalApp() = default;
};
[[maybe_unused]] CBrennalApp theApp;

const int kVersionMajor = 2;
const int kVersionMinor = 3;
}  // namespace

int NQ_GetComApiVer(char* out) {
  if (!out) return 5;
  std::sprintf(out, "%d.%02d", kVersionMajor, kVersionMinor);
  return 0;
}
