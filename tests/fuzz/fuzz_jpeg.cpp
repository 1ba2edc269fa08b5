// JPEG streams from anywhere: the decoder gives -1 or -2 for whatever does not decode into
// one frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> out(kFrameBytes);
  int w = 0, h = 0;
  DecodeJpegMemory(in.data(), static_cast<int>(in.size()), out.data(), kFrameBytes, &w, &h);
  return 0;
}
