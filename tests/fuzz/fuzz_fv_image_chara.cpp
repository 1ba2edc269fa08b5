// Image texts read back into characteristics: whatever bytes a Base64 text carries (BMP,
// JPEG, marked or not), the call ends with a length or a refusal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/util/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 120000) return 0;
  std::string text(size * 4 / 3 + 8, '\0');
  int n = EncodeBase64(data, &text[0], static_cast<int>(size));
  text.resize(static_cast<size_t>(n));
  std::vector<char> out(FvCharaBase64Size(), 0);
  FV_GetCharaFromImg(text.c_str(), out.data());
  // The same with the size keys, which skip the mark.
  text += ",WIDTH:200,HEIGHT:100,ALIGN_RIGHT";
  FV_GetCharaFromImg(text.c_str(), out.data());
  return 0;
}
