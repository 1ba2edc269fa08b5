// Bytes of unknown origin as one line of text, so that what a peer sent can be printed
// beside a program's own lines and never pass for one of them.
#include <string>

#include "library/util/util.h"

namespace {
const char kHex[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The bytes at i of U+0085, U+2028 or U+2029 in UTF-8 (C2 85, E2 80 A8, E2 80 A9): their
// count, 0 for anything else. Readers that split text by Unicode's rules end a line there.
size_t UnicodeLineBreakAt(const unsigned char* b, size_t n, size_t i) {
  if (b[i] == 0xC2 && i + 1 < n && b[i + 1] == 0x85) return 2;
  if (b[i] == 0xE2 && i + 2 < n && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9)) return 3;
  return 0;
}
}  // namespace

void AppendEscapedLine(std::string& out, const char* bytes, size_t n, bool keepBackslash) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = b[i];
    if (const size_t breakLen = UnicodeLineBreakAt(b, n, i)) {
      for (size_t k = 0; k < breakLen; ++k) AppendHexEscape(out, b[i + k]);
      i += breakLen - 1;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += keepBackslash ? "\\" : "\\\\"; break;
      default:
        // Other bytes from 0x80 on stay: the texts are GBK or UTF-8.
        if (c < 0x20 || c == 0x7F) {
          AppendHexEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string EscapeLine(const char* bytes, size_t n, bool keepBackslash) {
  std::string out;
  out.reserve(n);
  AppendEscapedLine(out, bytes, n, keepBackslash);
  return out;
}
