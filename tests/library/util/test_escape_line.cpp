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
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeLine(c.in.data(), c.in.size()), c.out) << c.in;
    EXPECT_EQ(EscapeLine(c.in.data(), c.in.size(), true), c.kept) << c.in;
  }
}

}  // namespace
