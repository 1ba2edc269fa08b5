// The system code page (GBK, code page 936) of the demo's texts, and its file paths.
#pragma once
#include <string>

namespace dialog {

std::string GbkFromUtf8(const std::string& utf8);
std::string Utf8FromGbk(const std::string& gbk);
// A path in the code page with Windows separators, as the file system here names it:
// UTF-8, "\" turned into "/".
std::string NativePath(const std::string& gbkPath);

}  // namespace dialog
