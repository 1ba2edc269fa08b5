// Bytes of unknown origin as one line of text, so that what a peer sent can be printed
// beside a program's own lines and never pass for one of them.
#include <string>

#include "library/util/util.h"

void AppendEscapedLine(std::string& out, const char* bytes, size_t n, bool keepBackslash) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += keepBackslash ? "\\" : "\\\\"; break;
      default:
        // Bytes from 0x80 on stay: the texts are GBK or UTF-8.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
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
