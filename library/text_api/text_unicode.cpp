// FV_UnicodeToChar: "\uXXXX" escapes of UTF-16 code units turned into the system code page.
// The code page here is GBK (code page 936), the one every text of the library uses.
#include <iconv.h>

#include <cctype>
#include <cstring>

#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"

int WideToAnsi(uint16_t unit, char* out2) {
  if (unit == 0) return 0;
  if (unit < 0x80) {
    out2[0] = static_cast<char>(unit);
    return 1;
  }
  iconv_t cd = iconv_open("GBK", "UTF-16BE");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    out2[0] = '?';
    return 1;
  }
  char in[2] = {static_cast<char>(unit >> 8), static_cast<char>(unit)};
  char* ip = in;
  char* op = out2;
  size_t inLeft = 2, outLeft = 2;
  const size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || inLeft != 0) {  // not in the code page: its default character
    out2[0] = '?';
    return 1;
  }
  return static_cast<int>(2 - outLeft);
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
