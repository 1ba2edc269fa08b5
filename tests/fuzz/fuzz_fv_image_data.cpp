// Images handed to the text API as bytes or text (Base64 JPEG, module compressed form, hex
// pixels with their keys): converted into the raw canvas, never past the format buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  image.push_back(0);  // texts end here; byte inputs carry their length
  std::vector<char> format(kFvImageTextSize + 1, 0);
  for (const char* f : {"RAW_BMP", "NOMARK,BASE64_BMP,WIDTH:320,HEIGHT:240", ""}) {
    std::memset(format.data(), 0, format.size());
    std::strcpy(format.data(), f);
    format[kFvImageTextSize] = 0x5A;  // a guard byte behind the room the calls may use
    int r = FV_GetImgFormData(image.data(), static_cast<int>(size), format.data());
    if (format[kFvImageTextSize] != 0x5A) __builtin_trap();
    if (r > 0 && r > kFvImageTextSize && std::strcmp(f, "RAW_BMP") != 0) __builtin_trap();
  }
  return 0;
}
