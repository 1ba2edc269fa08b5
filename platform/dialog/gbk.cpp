/*
 * Wraps PlatConvertCodePage for GBK and UTF-8. It also fits GBK text into a byte budget without
 * splitting a two-byte character, and turns GBK paths into UTF-8 with forward slashes.
 */
#include "platform/dialog/gbk.h"

#include "platform/code_page.h"

namespace dialog {

std::string GbkFromUtf8(const std::string& utf8) {
  return PlatConvertCodePage("GBK", "UTF-8", utf8.data(), utf8.size());
}
std::string Utf8FromGbk(const std::string& gbk) {
  return PlatConvertCodePage("UTF-8", "GBK", gbk.data(), gbk.size());
}

size_t GbkFitBytes(const std::string& gbk, size_t maxBytes) {
  size_t at = 0;
  while (at < gbk.size()) {
    const unsigned char c = static_cast<unsigned char>(gbk[at]);
    // A lead byte at the very end counts as one byte; for example "a" followed by a two-byte
    // character, with maxBytes 2, fits 1 byte.
    const size_t len = c >= 0x81 && c <= 0xFE && at + 1 < gbk.size() ? 2 : 1;
    if (at + len > maxBytes) break;
    at += len;
  }
  return at;
}

std::string NativePath(const std::string& gbkPath) {
  std::string p = Utf8FromGbk(gbkPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace dialog
