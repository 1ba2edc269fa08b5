// Format texts of the image calls (canvas keys, placement, output names) over a fixed small
// image: every result stays inside the caller's format buffer. Texts that name files are
// skipped, so the target writes nothing to disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  for (const char* ext : {".jpg", ".JPG", ".bmp", ".BMP"})
    if (text.find(ext) != std::string::npos) return 0;
  if (text.size() >= static_cast<size_t>(kFvImageTextSize)) return 0;
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> p(64 * 48);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
    return p;
  }();
  std::vector<uint8_t> jpeg(kFrameBytes + kImageMarkSize, 0);
  std::memcpy(jpeg.data(), pixels.data(), pixels.size());
  int jlen = EncodeJpegGray(nullptr, jpeg.data(), 64, 48, 92, kFrameBytes);
  if (jlen <= 0) return 0;
  std::vector<char> format(kFvImageTextSize + 1, 0);
  std::memcpy(format.data(), text.data(), text.size());
  format[kFvImageTextSize] = 0x5A;
  EncodeImageOutput(jpeg.data(), jlen, pixels.data(), 64, 48, format.data(), "SERIAL");
  if (format[kFvImageTextSize] != 0x5A) __builtin_trap();
  return 0;
}
