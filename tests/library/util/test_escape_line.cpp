// Bytes of a peer as one line: nothing in them ends the line or hides among the escapes.
#include <gtest/gtest.h>

#include <string>

#include "library/util/util.h"

namespace {

TEST(EscapeLine, ControlBytesAndTheBackslashAreEscapedTheRestStays) {
  const struct {
    std::string in, out, kept;  // kept: with the backslashes kept single
  } cases[] = {
      {"plain text, 100%", "plain text, 100%", "plain text, 100%"},
      {"a\nb\r\nc\td", "a\\nb\\r\\nc\\td", "a\\nb\\r\\nc\\td"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1F\\x7F", "\\x00\\x01\\x1F\\x7F"},
      // A backslash the peer sent is told from one that begins an escape.
      {"C:\\n", "C:\\\\n", "C:\\n"},
      // GBK and UTF-8 texts keep their bytes.
      {"\xd6\xd0\xce\xc4 \xe4\xb8\xad", "\xd6\xd0\xce\xc4 \xe4\xb8\xad", "\xd6\xd0\xce\xc4 \xe4\xb8\xad"},
      // The line breaks of Unicode beyond the control bytes: U+0085, U+2028, U+2029 in UTF-8.
      {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", "a\\xC2\\x85b\\xE2\\x80\\xA8c\\xE2\\x80\\xA9",
       "a\\xC2\\x85b\\xE2\\x80\\xA8c\\xE2\\x80\\xA9"},
      // Their neighbours, and their first bytes cut off at the end, stay.
      {"\xc2\x84\xe2\x80\xaa\xe2\x81\xa8\xe2\x80", "\xc2\x84\xe2\x80\xaa\xe2\x81\xa8\xe2\x80",
       "\xc2\x84\xe2\x80\xaa\xe2\x81\xa8\xe2\x80"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLine(c.in.data(), c.in.size()), c.out) << c.in;
    EXPECT_EQ(EscapeLine(c.in.data(), c.in.size(), true), c.kept) << c.in;
  }
}

}  // namespace
