// Compact module images: rebuilding and decoding must end in a result code, never past
// the frame buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> out(kFrameBytes);
  int w = 0, h = 0;
  NQ_DecVeinBmp(in.data(), static_cast<int>(in.size()), out.data(), &w, &h, 0, 0);
  std::vector<uint8_t> jpeg(kJpegFixedHeaderSize + size);
  VjpgToJpeg(in.data(), static_cast<int>(in.size()), jpeg.data(), static_cast<uint32_t>(jpeg.size()), nullptr,
             nullptr, nullptr);
  return 0;
}
