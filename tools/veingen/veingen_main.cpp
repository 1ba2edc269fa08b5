// kestrum-veingen: writes synthetic finger-vein images as 8-bit grey BMP files.
//   kestrum-veingen [--fingers N] [--first ID] [--captures K] [--width W] [--height H]
//                   [--empty] [--out DIR]
// Files: DIR/finger<ID>_<capture>.bmp, and DIR/empty.bmp with --empty.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/veingen/veingen.h"

int main(int argc, char** argv) {
  int fingers = 1, first = 1, captures = 6, width = 320, height = 240;
  bool empty = false;
  std::string out = ".";
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    auto value = [&](int* v) {
      if (i + 1 >= argc) return false;
      *v = std::atoi(argv[++i]);
      return true;
    };
    bool ok = true;
    if (!std::strcmp(a, "--fingers")) ok = value(&fingers);
    else if (!std::strcmp(a, "--first")) ok = value(&first);
    else if (!std::strcmp(a, "--captures")) ok = value(&captures);
    else if (!std::strcmp(a, "--width")) ok = value(&width);
    else if (!std::strcmp(a, "--height")) ok = value(&height);
    else if (!std::strcmp(a, "--empty")) empty = true;
    else if (!std::strcmp(a, "--out") && i + 1 < argc) out = argv[++i];
    else ok = false;
    if (!ok || width < 32 || height < 32 || width > 4096 || height > 4096) {
      std::fprintf(stderr,
                   "usage: %s [--fingers N] [--first ID] [--captures K] [--width W] [--height H] [--empty] "
                   "[--out DIR]\n",
                   argv[0]);
      return 2;
    }
  }
  for (int f = first; f < first + fingers; ++f)
    for (int c = 0; c < captures; ++c) {
      const std::string path = out + "/finger" + std::to_string(f) + "_" + std::to_string(c) + ".bmp";
      if (!veingen::WriteBmp8(path, veingen::RenderFinger(uint32_t(f), uint32_t(c), width, height))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  if (empty && !veingen::WriteBmp8(out + "/empty.bmp", veingen::RenderEmpty(width, height))) {
    std::fprintf(stderr, "cannot write %s/empty.bmp\n", out.c_str());
    return 1;
  }
  return 0;
}
