// Number conversions of the Java bridge.
#include <gtest/gtest.h>

#include "library/jni/jni_args.h"

TEST(JniArgs, LongArgumentsKeepTheirLow32Bits) {
  struct { jlong in; int out; } cases[] = {
      {1, 1}, {-1, -1}, {4294967297LL, 1}, {0x7FFFFFFFLL, 0x7FFFFFFF}, {0x80000000LL, INT32_MIN}, {0x1234567800000000LL, 0},
  };
  for (auto c : cases) EXPECT_EQ(kjni::Low32(c.in), c.out) << c.in;
}

TEST(JniArgs, HandleResultsBelowMinus32AreUnsigned) {
  struct { int in; jlong out; } cases[] = {
      {-33, 4294967263LL}, {-32, -32}, {-5, -5}, {-1, -1}, {0, 0}, {7, 7}, {INT32_MIN, 2147483648LL},
  };
  for (auto c : cases) EXPECT_EQ(kjni::HandleResult(c.in), c.out) << c.in;
  EXPECT_EQ(kjni::Result(-33), -33);
}

TEST(JniArgs, Base64RoomHoldsTextAndFourZeros) {
  EXPECT_EQ(kjni::Base64Room(0), 4u);
  EXPECT_EQ(kjni::Base64Room(1), 8u);
  EXPECT_EQ(kjni::Base64Room(3), 8u);
  EXPECT_EQ(kjni::Base64Room(1628), 2176u);
}
