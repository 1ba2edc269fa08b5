/*
 * Converts text between code pages through iconv. Pure ASCII input is returned unchanged, except
 * when the source is UTF-16. Each byte that fails to convert becomes '?', and the conversion
 * restarts behind it.
 */
#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

bool PlatIsAscii(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

std::string PlatConvertCodePage(const char* to, const char* from, const char* s, size_t n) {
  // UTF-16 text is never plain bytes, even when each of its bytes is below 0x80.
  if (std::strncmp(from, "UTF-16", 6) != 0 && PlatIsAscii(s, n)) return std::string(s, n);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(s, n);
  std::string out;
  char buf[1024];
  char* in = const_cast<char*>(s);
  size_t left = n;
  while (left > 0) {
    char* o = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &in, &left, &o, &room);
    out.append(buf, static_cast<size_t>(o - buf));
    // E2BIG only means buf is full: its bytes are already appended, so the loop just goes round
    // again.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.push_back('?');  // invalid or cut sequence
      ++in;
      --left;
      // Resets the converter's shift state so that the byte after the skipped one starts clean.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}
