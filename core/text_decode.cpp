// The core's own Base64 and hex text decoders.
#include <cstring>

#include "core/vein_core.h"

namespace {
int Base64Value(unsigned char ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return 0;  // outside the alphabet: value 0
}
int HexValue(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}
}  // namespace

int32_t VeinBase64Decode(const char* text, uint8_t* out, int32_t len) {
  if (!text || !out) return 0;
  const size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(text);
  int32_t written = 0;
  int group[4];
  int filled = 0;
  bool padded = false;
  // The first len characters, a NUL among them counting as 0; only len 0 stops at the NUL.
  for (size_t i = 0; i < n && !padded; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\r' || ch == '\n') continue;
    if (ch == '=') {
      // "=" in the third place ends the group after one byte, in the fourth after two.
      if (filled >= 2) padded = true;
      continue;
    }
    group[filled++] = Base64Value(ch);
    if (filled == 4) {
      out[written++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
      out[written++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
      out[written++] = static_cast<uint8_t>(group[2] << 6 | group[3]);
      filled = 0;
    }
  }
  // A last group of two or three characters (padded or not) gives one or two bytes.
  if (filled >= 2) out[written++] = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
  if (filled >= 3) out[written++] = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
  out[written] = 0;
  return written;
}

int32_t VeinHexDecode(char* text, uint8_t* out, int32_t len) {
  if (!text || !out || len <= 0) return 0;
  int32_t digits = 0;
  // The first len characters; anything but a digit is skipped, a NUL included.
  for (int32_t i = 0; i < len; ++i) {
    const int v = HexValue(static_cast<unsigned char>(text[i]));
    if (v >= 0) text[digits++] = static_cast<char>(v);
  }
  // An odd last digit has no partner and is dropped.
  const int32_t bytes = digits / 2;
  for (int32_t k = 0; k < bytes; ++k) out[k] = static_cast<uint8_t>(text[2 * k] << 4 | text[2 * k + 1]);
  return bytes;
}
