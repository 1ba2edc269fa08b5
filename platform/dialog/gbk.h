// The system code page (GBK, code page 936) of the demo's texts, and its file paths.
#pragma once
#include <string>

namespace dialog {

std::string GbkFromUtf8(const std::string& utf8);
std::string Utf8FromGbk(const std::string& gbk);
// Bytes of the longest start of a GBK text that holds whole characters only and at most
// maxBytes bytes: a lead byte 0x81-0xFE takes the byte after it along.
size_t GbkFitBytes(const std::string& gbk, size_t maxBytes);
// A path in the code page with Windows separators, as the file system here names it:
// UTF-8, "\" turned into "/".
std::string NativePath(const std::string& gbkPath);

}  // namespace dialog
