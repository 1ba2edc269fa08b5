// BMP files: both readers take the bytes from a file; headers that lie about sizes or
// depth give result codes, and nothing is written past the caller's buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include "library/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/kestrum_fuzz_XXXXXX.bmp";
  const int fd = mkstemps(path, 4);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);
  std::vector<uint8_t> out(kFrameBytes);
  int w = 0, h = 0;
  ReadBmp8File(path, out.data(), kFrameBytes, &w, &h);
  w = 0;
  h = 0;
  LoadVeinImageFile(path, out.data(), &w, &h);
  // The same bytes as a canvas in memory (at most one frame of them), when they are one.
  if (size < 5 || std::memcmp(data, "VEIN:", 5) != 0) {
    unlink(path);
    return 0;
  }
  std::vector<uint8_t> canvas(kFrameBytes, 0);
  std::copy(data, data + (size < kFrameBytes ? size : kFrameBytes), canvas.begin());
  w = 0;
  h = 0;
  LoadVeinImageFile(reinterpret_cast<const char*>(canvas.data()), out.data(), &w, &h);
  unlink(path);
  return 0;
}
