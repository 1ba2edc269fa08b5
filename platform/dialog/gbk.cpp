#include "platform/dialog/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace dialog {

namespace {
// Converts with iconv; a byte that does not convert is passed on as "?".
std::string Convert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out;
  std::vector<char> buf(4 * in.size() + 16);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      out.push_back('?');  // invalid or cut sequence
      ++src;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}
}  // namespace

std::string GbkFromUtf8(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8); }
std::string Utf8FromGbk(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk); }

std::string NativePath(const std::string& gbkPath) {
  std::string p = Utf8FromGbk(gbkPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace dialog
