#include "platform/dialog/gbk.h"

#include "platform/code_page.h"

namespace dialog {

std::string GbkFromUtf8(const std::string& utf8) {
  return PlatConvertCodePage("GBK", "UTF-8", utf8.data(), utf8.size());
}
std::string Utf8FromGbk(const std::string& gbk) {
  return PlatConvertCodePage("UTF-8", "GBK", gbk.data(), gbk.size());
}

std::string NativePath(const std::string& gbkPath) {
  std::string p = Utf8FromGbk(gbkPath);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace dialog
