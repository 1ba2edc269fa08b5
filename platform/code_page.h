// Conversions between code pages: the system code page of the texts here is GBK (code
// page 936); Java and the window system speak UTF-8 and UTF-16.
#pragma once
#include <cstddef>
#include <string>

// True when every byte is below 0x80: the same text in GBK and UTF-8.
bool PlatIsAscii(const char* s, size_t n);
// n bytes of `from` as `to` (iconv names). A byte that does not convert becomes '?' and
// the conversion goes on behind it, so a damaged text still arrives, marked, rather than
// not at all. Pure ASCII, and any text when iconv lacks a code page, comes back as it is.
std::string PlatConvertCodePage(const char* to, const char* from, const char* s, size_t n);
