/*
 * Converts between bytes and Base64, hex and packed BCD digit text, and turns vein data that
 * arrives as hex or Base64 text into binary over the caller's own buffer. NormalizeVeinData ties
 * the codecs together: data that starts with a known binary tag is left alone; text that starts
 * with the upper- or lower-case hex spelling of a tag goes to HexToBytes, and any other text to
 * DecodeBase64. The decoded bytes are then copied back over the input. The FV_ functions take
 * NUL-terminated text and pass its strlen to the internal codecs.
 */
#include <cstring>
#include <vector>

#include "library/util/util.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // characters outside the alphabet count as 0
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes four characters for each three bytes and pads a last group of one or two bytes with '='.
// Then come four NUL bytes, so out needs (n + 2) / 3 * 4 + 4 bytes. For example, n = 4 gives one
// full group and a one-byte group: 8 characters, and the return is 8.
int EncodeBase64(const unsigned char* data, char* out, int n) {
  if (!data || !out || n <= 0) return 0;
  int o = 0;
  int i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One remaining byte supplies 8 bits: its top 6 bits, then its low 2 bits followed by four zero
  // bits.
  if (n - i == 1) {
    uint32_t v = uint32_t(data[i]) << 16;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  } else if (n - i == 2) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  }
  // The return value does not count these four zeros, but the caller's buffer must hold them.
  std::memset(out + o, 0, 4);
  return o;
}

// A count of 0 or less means the text is NUL-terminated, and decoding stops at a NUL in either
// case. Each group of four characters yields up to three bytes. A NUL follows the last byte, so
// out needs one byte more than the return value.
int DecodeBase64(const char* text, unsigned char* out, int count) {
  if (!text || !out) return 0;
  int len = count > 0 ? count : static_cast<int>(std::strlen(text));
  // Never read behind the NUL, whatever count says.
  int avail = static_cast<int>(strnlen(text, static_cast<size_t>(len)));
  if (avail < len) len = avail;
  int pos = 0;
  int o = 0;
  while (pos < len) {
    char c0 = text[pos];
    if (c0 == '\r' || c0 == '\n') {
      ++pos;
      continue;
    }
    // A short last group reads only the characters that are there.
    char c[4];
    // With two characters left, c[2] and c[3] become '=' and one byte is written; with three left,
    // two bytes are written.
    for (int k = 0; k < 4; ++k) c[k] = pos + k < len ? text[pos + k] : '=';
    if (pos + 1 >= len) break;  // a lone character makes no byte
    int v0 = Base64Value(c[0]), v1 = Base64Value(c[1]);
    out[o++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
    // An '=' in the third place ends the group after one byte, whatever the fourth character is.
    if (c[2] != '=') {
      int v2 = Base64Value(c[2]);
      out[o++] = static_cast<unsigned char>(((v1 & 15) << 4) | (v2 >> 2));
      if (c[3] != '=') {
        int v3 = Base64Value(c[3]);
        out[o++] = static_cast<unsigned char>(((v2 & 3) << 6) | v3);
      }
    }
    pos += 4;
  }
  out[o] = 0;
  return o;
}

// '=' is not in kAlphabet, so padded Base64 returns 0; an empty text returns 1.
int IsBase64Text(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; ++p)
    if (!std::strchr(kAlphabet, *p)) return 0;
  return 1;
}

// An empty text returns 1.
int IsHexText(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; ++p)
    if (HexValue(*p) < 0) return 0;
  return 1;
}

// Characters that are not hex digits are skipped without breaking a pair, so "AB:CD" gives two
// bytes. A digit left over becomes the high nibble of a last byte: "ABC" gives AB C0 and returns
// 2.
int HexToBytes(const char* text, int count, unsigned char* out) {
  if (!text || !out) return 0;
  int o = 0;
  int high = -1;
  for (int i = 0; i < count; ++i) {
    int v = HexValue(text[i]);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out[o++] = static_cast<unsigned char>((high << 4) | v);
      high = -1;
    }
  }
  if (high >= 0) out[o++] = static_cast<unsigned char>(high << 4);
  return o;
}

// Out needs 2 * n + 1 bytes; the returned count excludes the NUL.
int BytesToHex(const unsigned char* bytes, int n, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (!out) return 0;
  if (n <= 0 || !bytes) {
    out[0] = 0;
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * n] = 0;
  return 2 * n;
}

// Reads count & 0xFF bytes, high nibble first. Nibbles A to E become 'X', and an F nibble writes
// the NUL and stops. For example, bytes 12 3F give "123". A NUL is written only where an F nibble
// is met.
void BcdToDigits(const unsigned char* bcd, char* out, int count) {
  if (!bcd || !out) return;
  int n = count & 0xFF;
  int o = 0;
  for (int i = 0; i < n; ++i) {
    for (int half = 0; half < 2; ++half) {
      int nib = half == 0 ? bcd[i] >> 4 : bcd[i] & 15;
      if (nib == 0xF) {
        out[o] = 0;
        return;
      }
      out[o++] = nib <= 9 ? static_cast<char>('0' + nib) : 'X';
    }
  }
}

// All count & 0xFF bytes start as 0xFF, so unused nibbles read as F, the stop mark of BcdToDigits.
// A non-digit character becomes nibble A. For example, "123" with count 2 gives 12 3F.
void DigitsToBcd(const char* digits, unsigned char* bcd, int count) {
  if (!bcd) return;
  int n = count & 0xFF;
  std::memset(bcd, 0xFF, static_cast<size_t>(n));
  if (!digits) return;
  int pos = 0;
  for (int i = 0; i < n; ++i) {
    for (int half = 0; half < 2; ++half) {
      char c = digits[pos];
      if (c == 0) return;
      ++pos;
      int v = (c >= '0' && c <= '9') ? c - '0' : 0xA;
      if (half == 0)
        bcd[i] = static_cast<unsigned char>((v << 4) | (bcd[i] & 0x0F));
      else
        bcd[i] = static_cast<unsigned char>((bcd[i] & 0xF0) | v);
    }
  }
}

namespace {
// Reads the first four bytes as a little-endian word and the first two as a little-endian
// half-word, and compares them with the binary tags; len decides which of the two tests run.
bool IsBinaryVeinData(const unsigned char* b, int len) {
  if (len >= 4) {
    uint32_t v32 = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    if (v32 == 0xEDDEEDDEu || v32 == 0xAAEE9911u || v32 == 0xDEEDDEEDu || v32 == 0x1199EEAAu) return true;
  }
  if (len >= 2) {
    uint16_t v16 = static_cast<uint16_t>(b[0] | (b[1] << 8));
    if (v16 == 0xAEEA || v16 == 0xBDBD || v16 == 0xEAAE) return true;
  }
  return false;
}

bool StartsWith(const char* text, int len, const char* prefix) {
  size_t n = std::strlen(prefix);
  return len >= static_cast<int>(n) && std::memcmp(text, prefix, n) == 0;
}
}  // namespace

bool BeginsWithTag32(const unsigned char* p, uint32_t tag) {
  for (int i = 0; i < 4; ++i)
    if (p[i] != static_cast<unsigned char>(tag >> (8 * i))) return false;
  return true;
}

// Returns buf, or null only when buf or length is null. Binary input leaves *length as given, even
// 0; decoded text sets it to the decoded byte count.
unsigned char* NormalizeVeinData(unsigned char* buf, int* length) {
  if (!buf || !length) return nullptr;
  int given = *length;
  const char* text = reinterpret_cast<const char*>(buf);
  // Binary data is recognised by its tag; the given length bounds what is inspected, and
  // without one the data is a text that ends at its NUL.
  if (IsBinaryVeinData(buf, given > 0 ? given : static_cast<int>(std::strlen(text)))) return buf;
  int len = given > 0 ? given : static_cast<int>(std::strlen(text));
  static const char* const kHexBeginnings[] = {"DEEDDEED", "EEAA1199", "EAAE", "BDBD",
                                               "deeddeed", "eeaa1199", "eaae", "bdbd"};
  bool hex = false;
  for (const char* b : kHexBeginnings)
    if (StartsWith(text, len, b)) hex = true;
  // Holds at least 40960 bytes, plus 4 for the NUL that DecodeBase64 adds after its output.
  std::vector<unsigned char> scratch(static_cast<size_t>(len > 40960 ? len : 40960) + 4);
  int n = hex ? HexToBytes(text, len, scratch.data()) : DecodeBase64(text, scratch.data(), len);
  *length = n;
  // Decoding never yields more bytes than the text had characters, so the copy fits over the text
  // in buf; the bytes behind n keep the old text.
  if (n > 0) std::memcpy(buf, scratch.data(), static_cast<size_t>(n));
  return buf;
}

int FV_AsciiToHex(const char* hex, unsigned char* out) {
  if (!hex || !out) return -1;
  return HexToBytes(hex, static_cast<int>(std::strlen(hex)), out);
}

int FV_HexToAscii(const unsigned char* bytes, int count, char* out) {
  if (!bytes || !out) return -1;
  BytesToHex(bytes, count, out);
  return 2 * count;
}

// A null out makes DecodeBase64 return 0.
int FV_DecodeBase64(const char* text, unsigned char* out) {
  if (!text) return 0;
  return DecodeBase64(text, out, static_cast<int>(std::strlen(text)));
}

int FV_EncodeBase64(const unsigned char* bytes, int count, char* out) { return EncodeBase64(bytes, out, count); }
