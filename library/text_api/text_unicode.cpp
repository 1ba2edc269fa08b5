// FV_UnicodeToChar: "\uXXXX" escapes of UTF-16 code units turned into the system code page.
// The code page here is GBK (code page 936), the one every text of the library uses.
#include <cctype>
#include <cstring>
#include <string>

#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"
#include "platform/code_page.h"

int WideToAnsi(uint16_t unit, char* out2) {
  if (unit == 0) return 0;
  if (unit < 0x80) {
    out2[0] = static_cast<char>(unit);
    return 1;
  }
  const char in[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit)};
  const std::string gbk = PlatConvertCodePage("GBK", "UTF-16BE", in, 2);
  // Not in the code page (a non-ASCII unit never gives '?'): its default character.
  if (gbk.empty() || gbk.size() > 2 || gbk.find('?') != std::string::npos) {
    out2[0] = '?';
    return 1;
  }
  std::memcpy(out2, gbk.data(), gbk.size());
  return static_cast<int>(gbk.size());
}

int FV_UnicodeToChar(char* out, const char* in) {
  if (!in) return -1;
  // An escape never grows (six characters give at most two bytes), so the output may be
  // the input itself.
  char* dst = out ? out : const_cast<char*>(in);
  const size_t n = std::strlen(in);
  size_t r = 0, w = 0;
  while (r < n) {
    // An escape needs its four characters before the end of the text.
    if (in[r] == '\\' && r + 1 < n && in[r + 1] == 'u' && r + 6 <= n) {
      char digits[5] = {in[r + 2], in[r + 3], in[r + 4], in[r + 5], 0};
      unsigned char bytes[4] = {0, 0, 0, 0};
      FV_AsciiToHex(digits, bytes);
      char ansi[2];
      const int k = WideToAnsi(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]), ansi);
      r += 6;
      for (int i = 0; i < k; ++i) dst[w++] = ansi[i];
      continue;
    }
    dst[w++] = in[r++];
  }
  dst[w] = 0;
  return static_cast<int>(w);
}
