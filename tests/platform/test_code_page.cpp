// Code-page conversions: GBK and UTF-8 both ways, UTF-16 in, and what a damaged text gives.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"

namespace {

std::string Conv(const char* to, const char* from, const std::string& s) {
  return PlatConvertCodePage(to, from, s.data(), s.size());
}

TEST(CodePage, ConvertsAndMarksWhatDoesNotConvert) {
  struct Case {
    const char* to;
    const char* from;
    std::string in, out;
  };
  const Case cases[] = {
      {"GBK", "UTF-8", "中文", "\xD6\xD0\xCE\xC4"},
      {"UTF-8", "GBK", "\xD6\xD0\xCE\xC4", "中文"},
      {"GBK", "UTF-8", "plain", "plain"},
      // A stray byte becomes '?' and the text behind it still arrives.
      {"GBK", "UTF-8", "a\xFF" "中b", "a?\xD6\xD0" "b"},
      // A cut sequence at the end.
      {"GBK", "UTF-8", "x\xE4\xB8", "x??"},
      // UTF-16 is converted even when every byte is below 0x80.
      {"GBK", "UTF-16BE", std::string("\0A\0B", 4), "AB"},
      {"GBK", "UTF-16BE", "\x4E\x2D", "\xD6\xD0"},
      // A character outside GBK.
      {"GBK", "UTF-8", "\xE0\xB8\x81", "???"},
      // A code page iconv does not know: the bytes as they are.
      {"NO-SUCH-PAGE", "UTF-8", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Conv(c.to, c.from, c.in)) << c.from << " -> " << c.to << ": " << c.in;
}

}  // namespace
