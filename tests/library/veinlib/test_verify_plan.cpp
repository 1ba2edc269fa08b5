// How NQ_Verify turns the threshold score S and security level L into the search record
// and the matcher it calls.
#include <gtest/gtest.h>

#include "library/veinlib/veinlib.h"

namespace {

TEST(VerifyPlan, OneClaimedUserByLevel) {
  // Each expected plan lists Mode, CustomScore, CustomOverlap, Search, RowRange and ColRange in
  // that order. In this table, S 60 switches to searching from L 82, S 61 does so only from L 86,
  // and from L 91 the mode is 0.
  const struct {
    int S, L;
    VerifyPlan want;
  } cases[] = {
      {60, 0, {0xDA, 0xEE, 75, false, 24, 48}},  // accept the claimed user
      {60, 1, {0x99, 60, 76, false, 24, 48}},
      {60, 9, {0x99, 60, 84, false, 24, 48}},
      {60, 10, {0x99, 60, 75, false, 24, 40}},
      {60, 25, {0x99, 60, 80, false, 16, 40}},
      {60, 39, {0x99, 60, 84, false, 24, 32}},
      {60, 42, {0x99, 60, 77, false, 16, 32}},
      {60, 50, {0x99, 60, 75, false, 24, 24}},
      {60, 69, {0x99, 60, 84, false, 16, 24}},
      {60, 70, {0x99, 49, 69, false, 24, 48}},
      {60, 73, {0x99, 52, 72, false, 24, 48}},
      {60, 74, {0x99, 53, 73, false, 24, 40}},
      {60, 75, {0x99, 55, 75, false, 24, 40}},
      {60, 76, {0x99, 55, 75, false, 16, 40}},
      {60, 77, {0x99, 58, 78, false, 16, 40}},
      {60, 79, {0x99, 60, 81, false, 16, 32}},
      {60, 81, {0x99, 63, 82, false, 16, 24}},
      {60, 82, {0x99, 64, 83, true, 0, 0}},
      {60, 83, {0x99, 65, 84, true, 0, 0}},
      {61, 84, {0x99, 61, 84, false, 16, 32}},
      {61, 85, {0x99, 61, 85, false, 16, 32}},
      {61, 86, {0x99, 61, 81, true, 0, 0}},
      {61, 88, {0x99, 61, 83, true, 0, 0}},
      {61, 90, {0x99, 61, 85, true, 0, 0}},
      {61, 91, {0, 0, 0, true, 0, 0}},
      {100, 100, {0, 0, 0, true, 0, 0}},
      {100, 255, {0, 0, 0, true, 0, 0}},
  };
  for (const auto& k : cases) {
    // false asks for the plan of one claimed user.
    const VerifyPlan p = PlanVerify(false, k.S, k.L);
    SCOPED_TRACE(testing::Message() << "S " << k.S << " L " << k.L);
    EXPECT_EQ(p.Mode, k.want.Mode);
    EXPECT_EQ(p.Search, k.want.Search);
    // Score and overlap are only compared when a mode is set, and the ranges only when no search
    // is planned, so fields a plan leaves unused are free.
    if (k.want.Mode != 0) {
      EXPECT_EQ(p.CustomScore, k.want.CustomScore);
      EXPECT_EQ(p.CustomOverlap, k.want.CustomOverlap);
    }
    if (!k.want.Search) {
      EXPECT_EQ(p.RowRange, k.want.RowRange);
      EXPECT_EQ(p.ColRange, k.want.ColRange);
    }
  }
}

TEST(VerifyPlan, IdentificationUsesCustomThresholdsOnlyBelow90) {
  const struct {
    int S, L;
    uint8_t mode;
  } cases[] = {{100, 100, 0}, {60, 80, 0x99}, {89, 89, 0x99}, {90, 80, 0}, {60, 90, 0}, {60, 0, 0x99}};
  for (const auto& k : cases) {
    // true asks for identification, which plans a search in every case.
    const VerifyPlan p = PlanVerify(true, k.S, k.L);
    SCOPED_TRACE(testing::Message() << "S " << k.S << " L " << k.L);
    EXPECT_TRUE(p.Search);
    EXPECT_EQ(p.Mode, k.mode);
    // With a custom mode, the score and overlap are S and L as given. For example, S 89 and L 89
    // give 89 and 89, while S 90 or L 90 drops the mode to 0.
    if (k.mode) {
      EXPECT_EQ(p.CustomScore, k.S);
      EXPECT_EQ(p.CustomOverlap, k.L);
    }
  }
}

}  // namespace
