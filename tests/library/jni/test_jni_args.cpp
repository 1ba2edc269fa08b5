// Number and text conversions of the Java bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/jni/jni_args.h"

// Low32 keeps the low 32 bits as a signed int. For example, 4294967297 = 2^32 + 1 gives 1, and
// 0x80000000 wraps to INT32_MIN.
TEST(JniArgs, LongArgumentsKeepTheirLow32Bits) {
  struct { jlong in; int out; } cases[] = {
      {1, 1}, {-1, -1}, {4294967297LL, 1}, {0x7FFFFFFFLL, 0x7FFFFFFF}, {0x80000000LL, INT32_MIN}, {0x1234567800000000LL, 0},
  };
  for (auto c : cases) EXPECT_EQ(kjni::Low32(c.in), c.out) << c.in;
}

// HandleResult keeps -32 to -1 as negative codes but reads anything lower as an unsigned 32-bit
// value, so -33 gives 2^32 - 33 = 4294967263. Result keeps -33 as it is.
TEST(JniArgs, HandleResultsBelowMinus32AreUnsigned) {
  struct { int in; jlong out; } cases[] = {
      {-33, 4294967263LL}, {-32, -32}, {-5, -5}, {-1, -1}, {0, 0}, {7, 7}, {INT32_MIN, 2147483648LL},
  };
  for (auto c : cases) EXPECT_EQ(kjni::HandleResult(c.in), c.out) << c.in;
  EXPECT_EQ(kjni::Result(-33), -33);
}

// The room is four characters per started group of three bytes, plus four zero bytes. For example,
// 1628 bytes make 543 groups: 2172 + 4 = 2176.
TEST(JniArgs, Base64RoomHoldsTextAndFourZeros) {
  EXPECT_EQ(kjni::Base64Room(0), 4u);
  EXPECT_EQ(kjni::Base64Room(1), 8u);
  EXPECT_EQ(kjni::Base64Room(3), 8u);
  EXPECT_EQ(kjni::Base64Room(1628), 2176u);
}

// Surrogate pairs join into one four-byte sequence, and an unpaired surrogate becomes U+FFFD (EF
// BF BD). Conversion stops at the first U+0000 even when the count goes past it.
TEST(JniArgs, Utf16BecomesStandardUtf8) {
  struct {
    const char* name;
    std::u16string in;
    std::string out;
  } cases[] = {
      {"ASCII", u"vein 42", "vein 42"},
      {"Chinese", u"指静脉", "\xE6\x8C\x87\xE9\x9D\x99\xE8\x84\x89"},
      {"two bytes", u"\u00E9", "\xC3\xA9"},
      // Beyond the first plane one four-byte character, not two three-byte halves.
      {"surrogate pair", u"\U00020000!", "\xF0\xA0\x80\x80!"},
      {"lone high surrogate", std::u16string(1, u'\xD840') + u"a", "\xEF\xBF\xBD" "a"},
      {"lone low surrogate", std::u16string(1, u'\xDC00'), "\xEF\xBF\xBD"},
      {"high surrogate at the end", u"a" + std::u16string(1, u'\xD840'), "a\xEF\xBF\xBD"},
      {"up to the first U+0000", std::u16string(u"ab\0cd", 5), "ab"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) {
    std::vector<jchar> units(c.in.begin(), c.in.end());
    EXPECT_EQ(kjni::Utf8FromUtf16(units.data(), units.size()), c.out) << c.name;
  }
}
