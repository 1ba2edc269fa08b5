// Scoring kernels, the same-finger check and 1:1 verification.
#include "core/match.h"

#include "core/records.h"
#include "core/sample_masks.h"

#include "tests/core/core2_fixture.h"

using namespace core2;

namespace {

// Naive counts over two windows, the reference of the word-wide kernels.
OverlapTotals NaiveCounts(const uint8_t* t, const uint8_t* p, int rows, int c0, int c1, int stride) {
  // T and P count the set pixels of each window, S the pixels set in both and X the pixels that
  // differ. With 0/1 pixels, X equals T + P - 2S. Only columns c0 to c1 - 1 are visited, so when
  // c1 <= c0 every total stays zero.
  OverlapTotals n{0, 0, 0, 0};
  for (int r = 0; r < rows; ++r)
    for (int c = c0; c < c1; ++c) {
      const int a = t[r * stride + c], b = p[r * stride + c];
      n.T += a;
      n.P += b;
      n.S += a & b;
      n.X += a ^ b;
    }
  return n;
}

// The word-wide OverlapCounts must give exactly the per-pixel totals. The cases cover offset
// windows, where the template pointer moves dy rows and dx columns, a single row of 5 columns, the
// widest 120 x 72 span and an empty column range (c0 = c1 = 11) that must count nothing.
TEST(MatchKernels, WordCountsEqualPixelCounts) {
  const Feature a = Finger(1).Capture(0, 0, 1, 0.2), b = Finger(2).Capture(1, 1, 2, 0.2);
  const struct { int rows, c0, c1, dx, dy; } cases[] = {{56, 0, 96, 0, 0}, {40, 3, 75, 7, 5}, {1, 0, 5, 0, 0},
                                                         {72, 0, 120, 0, 0}, {13, 11, 11, 2, 2}};
  for (const auto& k : cases) {
    OverlapTotals w{0, 0, 0, 0};
    OverlapCounts(a.data() + k.dy * kW + k.dx, b.data(), k.rows, k.c0, k.c1, kW, kW, &w);
    const OverlapTotals n = NaiveCounts(a.data() + k.dy * kW + k.dx, b.data(), k.rows, k.c0, k.c1, kW);
    EXPECT_EQ(w.T, n.T);
    EXPECT_EQ(w.P, n.P);
    EXPECT_EQ(w.S, n.S);
    EXPECT_EQ(w.X, n.X);
  }
  // ImageXorSum samples every 4th row and column from 0. For example, cols 93 samples columns 0,
  // 4, ..., 92 (24 columns) over rows 0 to 36 (10 rows). Widths that are not multiples of 4 check
  // that the last partial step is still sampled.
  for (int cols : {96, 72, 93, 5}) {
    uint32_t naive = 0;
    for (int r = 0; r < 40; r += 4)
      for (int c = 0; c < cols; c += 4) naive += a[r * kW + c] ^ b[r * kW + c];
    EXPECT_EQ(ImageXorSum(a.data(), b.data(), cols, 40, kW, kW, 4, 4), naive) << cols;
  }
}

// The sampled XOR of the 1:N search works on bit masks of every 8th column; at every
// window origin it must count what a plain loop over the sampled pixels counts.
TEST(MatchKernels, SampleMasksCountTheSampledPixels) {
  const Feature a = Finger(7).Capture(0, 0, 1, 0.3), b = Finger(8).Capture(0, 0, 2, 0.3);
  uint8_t bits[1080];
  vein::PackBits(b.data(), bits, kW, kH);
  vein::SampleMasks masks;
  vein::BuildSampleMasks(bits, &masks);
  // Bit i of masks.m[r][p] must hold the template pixel at column p + 8i of row r. With 15 bits
  // and p up to 7, the masks reach column 119.
  for (int r = 0; r < kH; ++r)
    for (int p = 0; p < 8; ++p)
      for (int i = 0; i < 15; ++i) ASSERT_EQ((masks.m[r][p] >> i) & 1, b[r * kW + p + 8 * i]) << r << "," << p;
  // This sweeps every window origin a 1:N search uses: column offsets 0 to 24 and row offsets 0 to
  // 16 in steps of 3. odd selects the sample grid that starts at column 4 instead of 0.
  const int W = 96, H = 56;
  for (int col = 0; col <= 24; ++col)
    for (int row = 0; row <= 16; row += 3)
      for (int odd = 0; odd < 2; ++odd) {
        int naive = 0, fast = 0;
        for (int r = 0; r < H; r += 8) {
          // The loop takes 12 samples per sampled row, at columns odd*4, odd*4 + 8, ..., 88 +
          // odd*4. The last of these, 92, is still below W.
          for (int c = odd * 4; c <= 88 + odd * 4 && c < W; c += 8) naive += a[r * kW + c] ^ b[(row + r) * kW + col + c];
          const uint16_t probe = vein::RowSamples(a.data() + r * kW + odd * 4, 12);
          // at is the template column of the first sample. at & 7 picks the mask for that column
          // phase, and the shift by at >> 3 drops earlier samples so mask bit i faces probe sample
          // i. For example, col 13 and odd 1 give at 17, phase 1 and shift 2, so bit 0 becomes
          // column 1 + 16 = 17. The largest shift is 3 (col 24, odd 1), which leaves exactly 12 of
          // the 15 bits.
          const int at = col + odd * 4;
          fast += vein::Pop12(probe ^ (masks.m[row + r][at & 7] >> (at >> 3)));
        }
        ASSERT_EQ(fast, naive) << col << "," << row << "," << odd;
      }
}

TEST(MatchKernels, ScoreTermsAndBackgroundCorrection) {
  // S 100, T 199, P 99, X 100 over 1000 pixels: U 50, V 100, o 90, Y 80.
  ScoreTerms s = ScoreFromCounts(100, 199, 99, 100, 1000);
  EXPECT_EQ(s.U, 50);
  EXPECT_EQ(s.V, 100);
  EXPECT_EQ(s.o, 90);
  EXPECT_EQ(s.Y, 80);
  // In the aggregate, the fields are U, V, o and Y, in that order. Both cases fit d = Y - 42: 80
  // gives 38 and 90 gives 48.
  ApplyBackgroundCorrection(&s, 42);  // d 38: o - 9, U and V - 4
  EXPECT_EQ(s.o, 81);
  EXPECT_EQ(s.U, 46);
  EXPECT_EQ(s.V, 96);
  ScoreTerms low{3, 5, 90, 90};
  ApplyBackgroundCorrection(&low, 42);  // d 48: o - 12, U 3 stays (not above 6), V 5 stays
  EXPECT_EQ(low.o, 78);
  EXPECT_EQ(low.U, 3);
  EXPECT_EQ(low.V, 5);
}

// Log is cleared so that Logged and LoggedPrefix only see this test's lines. Each test gets a
// fresh Core.
class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { Log().clear(); }
  Core core;
};

// A second capture of finger 3, moved by (2, -1), must count as the same finger, and finger 4 must
// not. Two all-zero features must never count as the same finger.
TEST_F(MatchTest, SameFingerCheckTellsFingersApart) {
  ASSERT_EQ(core.Init(10), VEIN_OK);
  const Feature a = Finger(3).Capture(0, 0, 1), b = Finger(3).Capture(2, -1, 2), other = Finger(4).Capture(0, 0, 3);
  EXPECT_NE(SameFingerCheck(core.c(), a.data(), b.data(), 56), 0);
  EXPECT_EQ(SameFingerCheck(core.c(), a.data(), other.data(), 56), 0);
  const Feature empty(kW * kH, 0);
  EXPECT_EQ(SameFingerCheck(core.c(), empty.data(), empty.data(), 56), 0);
}

// A result of 0 means the two characteristics match and 1 means they do not. An import failure is
// returned in place of either.
TEST_F(MatchTest, CharaMatchImportsBothAndReportsImportErrors) {
  ASSERT_EQ(core.Init(10), VEIN_OK);
  uint8_t a[1100], b[1100], c[1100];
  SetProbe(core.c(), Finger(5).Capture(0, 0, 1));
  ASSERT_EQ(VeinCore_GetChara(core.c(), a, 0), 1096);
  SetProbe(core.c(), Finger(5).Capture(1, 1, 2));
  ASSERT_EQ(VeinCore_GetChara(core.c(), b, 0), 1096);
  SetProbe(core.c(), Finger(6).Capture(0, 0, 3));
  ASSERT_EQ(VeinCore_GetChara(core.c(), c, 0), 1096);
  EXPECT_EQ(VeinCore_CharaMatch(core.c(), a, b, 1096, 60), 0);
  EXPECT_EQ(VeinCore_CharaMatch(core.c(), a, c, 1096, 60), 1);
  // GetChara writes version 2, so version 1 is refused during import before any comparison.
  c[3] = 1;  // version
  EXPECT_EQ(VeinCore_CharaMatch(core.c(), a, c, 1096, 60), VEIN_ERR_VERSION);
}

// Enrol gives index i finger 100 + i with 3 templates. Records and results use 1-based ids, so
// index i is id i + 1.
class VerifyTest : public MatchTest {
 protected:
  void Enrol(uint32_t users) {
    ASSERT_EQ(core.Init(users), VEIN_OK);
    for (uint32_t i = 0; i < users; ++i) ASSERT_EQ(EnrolFinger(core.c(), i, 100 + i, 3), VEIN_OK);
  }
  uint32_t Verify(VeinSearch* r, uint8_t rows = 16, uint8_t cols = 24) { return VeinCore_Verify(core.c(), r, rows, cols); }
};

// Record is rebuilt before each call because Verify writes its result back into the record. This
// includes UserId, which the impostor case expects to be 0.
TEST_F(VerifyTest, GenuineAcceptedImpostorRefused) {
  Enrol(5);
  for (uint32_t i = 0; i < 5; ++i) {
    SetProbe(core.c(), Finger(100 + i).Capture(1, 0, 999 + i));
    VeinSearch r = Record(i + 1);
    EXPECT_EQ(Verify(&r), i + 1);
    EXPECT_EQ(r.UserId, i + 1);
    EXPECT_EQ(core.c()->LastMatchedId, i + 1);
    SetProbe(core.c(), Finger(500 + i).Capture(0, 0, 7));
    r = Record(i + 1);
    EXPECT_EQ(Verify(&r), 0u);
    EXPECT_EQ(r.UserId, 0u);
  }
}

// On return, r.Admin holds the matched template's index. Update slots are numbered first, so enrol
// template 0 is ActiveUpdate + 0. The log line names rule A and id 2.
TEST_F(VerifyTest, IdenticalProbeNamesItsTemplate) {
  ASSERT_EQ(core.Init(3), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 1, 101, 1), VEIN_OK);
  // The user's only template is this capture (see EnrolFinger); update slots come first.
  SetProbe(core.c(), Finger(101).Capture(-1, 0, 101 * 100));
  VeinSearch r = Record(2);
  ASSERT_EQ(Verify(&r), 2u);
  EXPECT_EQ(r.Admin, core.c()->ActiveUpdate + 0);
  EXPECT_EQ(core.c()->LastMatchedTemplate, r.Admin);
  EXPECT_TRUE(LoggedPrefix("1:1->A:2, "));
}

// The probe is finger 104, so it belongs to id 5. An end of 0 checks the id alone. The end is
// exclusive: {3, 5} misses id 5 while {3, 6} finds it. Id 0 and id 7, which is past the six users,
// both end up finding id 5.
TEST_F(VerifyTest, RangesOfUsers) {
  Enrol(6);
  SetProbe(core.c(), Finger(104).Capture(0, 1, 5));  // user 5
  struct { uint32_t id, end, expect; } cases[] = {
      {3, 3, 0}, {5, 0, 5}, {3, 6, 5}, {3, 5, 0}, {0, 0, 5}, {7, 0, 5}, {6, 0, 0}};
  for (const auto& k : cases) {
    VeinSearch r = Record(k.id, k.end);
    EXPECT_EQ(Verify(&r), k.expect) << k.id << "," << k.end;
  }
}

// Accept mode returns the claimed id, clears Admin, leaves RangeEnd alone and reads nothing from
// the store. LastMatchedId is checked only for non-zero ids.
TEST_F(VerifyTest, AcceptModeReturnsClaimedIdWithoutComparing) {
  Enrol(2);
  core.store.bytesRead = 0;
  for (uint32_t id : {5u, 0u, 77u}) {
    VeinSearch r = Record(id);
    r.Mode = kVeinAcceptMode;
    r.CustomScore = kVeinAcceptScore;
    r.Admin = 3;
    r.RangeEnd = 9;
    EXPECT_EQ(Verify(&r), id);
    EXPECT_EQ(r.Admin, 0);
    EXPECT_EQ(r.RangeEnd, 9u);
    if (id) {
      EXPECT_EQ(core.c()->LastMatchedId, id);
    }
  }
  EXPECT_EQ(core.store.bytesRead, 0u);
}

// Index 2 (id 3) gets group 7, admin level 1, password 1234 and card number 12345. A filter value
// of 0xFF disables that filter. With the card and password selectors, RangeEnd carries the number
// to compare.
TEST_F(VerifyTest, FiltersOnUserRecordAndGroup) {
  Enrol(4);
  uint8_t info[48] = {0xA0, 0xAB, 7, 0x05};  // DEPART 7, ADMIN 1 (and VEINTEMP bits)
  const uint8_t pw[6] = {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(info + 4, pw, 6);
  info[24] = 0x39;  // CARDNO 0x3039 = 12345
  info[25] = 0x30;
  ASSERT_EQ(VeinCore_SetUserInfo(core.c(), 2, info), VEIN_OK);
  SetProbe(core.c(), Finger(102).Capture(0, 0, 1));
  struct { uint32_t id; uint8_t depart, admin; uint32_t end, expect; } cases[] = {
      {0, 7, 0xFF, 0, 3}, {0, 6, 0xFF, 0, 0}, {0, 0xFF, 1, 0, 3},  {0, 0xFF, 2, 0, 0},
      {kVeinCardSelector, 0xFF, 0xFF, 12345, 3}, {kVeinCardSelector, 0xFF, 0xFF, 1, 0},
      {kVeinPasswordSelector, 0xFF, 0xFF, 1234, 3}, {kVeinPasswordSelector, 0xFF, 0xFF, 4321, 0}};
  for (const auto& k : cases) {
    VeinSearch r = Record(k.id, k.end);
    r.Depart = k.depart;
    r.Admin = k.admin;
    EXPECT_EQ(Verify(&r), k.expect) << int(k.depart) << "," << int(k.admin) << "," << k.end;
  }
  EXPECT_TRUE(Logged("SearchFilter:7,255,0,0\n"));
}

// Init(1, 6, 6, false) keeps the single user in the context. This is why enrolling and verifying
// leave the store's write list empty.
TEST_F(VerifyTest, RamModeVerifiesTheOpenRecord) {
  ASSERT_EQ(core.Init(1, 6, 6, false), VEIN_OK);
  SetProbe(core.c(), Finger(9).Capture(0, 0, 1));
  VeinSearch r = Record(0);
  EXPECT_EQ(Verify(&r), 0u);  // nothing enrolled yet
  ASSERT_EQ(EnrolFinger(core.c(), 0, 9, 2), VEIN_OK);
  SetProbe(core.c(), Finger(9).Capture(-1, 1, 3));
  r = Record(1);
  EXPECT_EQ(Verify(&r), 1u);
  EXPECT_TRUE(core.store.writes.empty());
}

// When the store delivers no bytes, even the genuine finger of id 2 must not match.
TEST_F(VerifyTest, StoreThatDeliversNothingMatchesNobody) {
  Enrol(3);
  core.store.deadReads = true;
  SetProbe(core.c(), Finger(101).Capture(0, 0, 1));
  VeinSearch r = Record(2);
  EXPECT_EQ(Verify(&r), 0u);
}

}  // namespace
