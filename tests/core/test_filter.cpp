// The vein line filter: responses of its four kernels, the histogram threshold, the
// binarised range and the morphology, on hand-sized fixtures.
#include <gtest/gtest.h>

#include <vector>

#include "core/vein_core.h"

namespace {

using Bytes = std::vector<uint8_t>;

class LineFilter : public ::testing::Test {
 protected:
  void SetUp() override { BuildFilterTables(); }
};

// A 20 x 10 grey image of 100 with one line 5 grey levels darker.
Bytes LineImage(bool vertical) {
  Bytes img(20 * 10, 100);
  for (int i = 0; i < (vertical ? 10 : 20); ++i) {
    if (vertical)
      img[i * 20 + 10] = 95;
    else
      img[4 * 20 + i] = 95;
  }
  return img;
}

TEST_F(LineFilter, ResponsesOfADarkLine) {
  // Vertical line at column 10: output c is the window centred on column c + 4.
  // Centre: vertical 7 x 8 x 5 = 280, each diagonal 24 x 5 = 120: (280 + 240) / 4 = 130.
  // One column off: vertical 7 x 4 x 5 = 140, diagonals 18 x 5 each: 320 / 4 = 80.
  // Line under the outer taps (weight 8): every response is negative and clipped.
  Bytes out(12);
  uint32_t hist[256] = {0};
  const Bytes v = LineImage(true);
  VeinLineResponses(v.data(), 20, out.data(), 12, 1, 0, hist);
  EXPECT_EQ(out[6], 130);
  EXPECT_EQ(out[5], 80);
  EXPECT_EQ(out[7], 80);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(hist[130], 1u);
  EXPECT_EQ(hist[80], 2u);
  // Horizontal line at row 4, d = 1: the window rows 1..7 are centred on row 4.
  // Horizontal 7 x 4 x 5 = 140, each diagonal 24 x 5 = 120: 380 / 4 = 95.
  const Bytes h = LineImage(false);
  uint32_t hist2[256] = {0};
  VeinLineResponses(h.data(), 20, out.data(), 12, 2, 1, hist2);
  for (int c = 0; c < 12; ++c) EXPECT_EQ(out[c], 95) << c;
  EXPECT_EQ(hist2[95], 12u);
}

TEST_F(LineFilter, ConstantImageBinarisesTheWholeRange) {
  // Zero responses: all counts in bin 0, T = 0, cut 0, so every byte of the g x e range
  // becomes 255 (the d rows after the filtered ones included) and nothing beyond it.
  Bytes img(20 * 12, 77), dst(10 * 6, 9);
  EXPECT_EQ(VeinLineFilter(img.data(), 20, dst.data(), 10, 5, 2), 0);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(dst[i], 255) << i;
  for (int i = 50; i < 60; ++i) EXPECT_EQ(dst[i], 9) << i;
}

TEST_F(LineFilter, ThresholdOfKnownHistograms) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint32_t>> bins;
    int T;
  };
  const Case cases[] = {
      // Two pairs of bins: every t of 12..200 splits them with the same best score; the
      // smallest wins.
      {"two pairs", {{10, 100}, {11, 100}, {200, 100}, {201, 100}}, 12},
      // Saturated pixels raise N (and R) without entering a class.
      {"two pairs and bin 255", {{10, 100}, {11, 100}, {200, 100}, {201, 100}, {255, 1000}}, 12},
      // Two single bins: every split has D = 0 but the first, which keeps the best.
      {"two spikes", {{10, 100}, {200, 100}}, 0},
      {"all in bin 0", {{0, 8640}}, 0},
      {"all saturated", {{255, 8640}}, 0},
      {"empty", {}, 0},
  };
  for (const Case& k : cases) {
    uint32_t hist[256] = {0};
    for (auto& b : k.bins) hist[b.first] = b.second;
    EXPECT_EQ(HistogramThreshold(hist), k.T) << k.name;
  }
}

// 120 x 72 binary images for the morphology.
struct Binary {
  Bytes px = Bytes(120 * 72, 0);
  uint8_t& at(int y, int x) { return px[y * 120 + x]; }
};

TEST_F(LineFilter, MorphologyOpensAndCloses) {
  Binary src, mid, out;
  src.at(10, 10) = 255;  // isolated pixel
  for (int x = 30; x < 60; ++x)
    for (int y = 20; y < 23; ++y) src.at(y, x) = 255;  // a 3-pixel-wide line ...
  src.at(21, 45) = 0;                                  // ... with a hole
  src.at(0, 5) = 255;                                  // border pixels
  src.at(71, 119) = 255;
  Erode4(src.px.data(), mid.px.data(), 120, 72);
  EXPECT_EQ(mid.at(10, 10), 0);
  Binary d4;
  Dilate4(mid.px.data(), d4.px.data(), 120, 72);
  EXPECT_EQ(d4.at(10, 10), 0);  // the opening removed it for good
  // A one-pixel gap in a line is filled by Dilate8 and survives Erode8.
  Binary gap, g8, g8e;
  for (int x = 30; x < 60; ++x)
    for (int y = 20; y < 23; ++y) gap.at(y, x) = 255;
  for (int y = 20; y < 23; ++y) gap.at(y, 45) = 0;
  Dilate8(gap.px.data(), g8.px.data(), 120, 72);
  EXPECT_EQ(g8.at(21, 45), 255);
  Erode8(g8.px.data(), g8e.px.data(), 120, 72);
  EXPECT_EQ(g8e.at(21, 45), 255);
  // Only the interior is written: the destination's border keeps what it held.
  Binary dst;
  dst.at(0, 5) = 7;
  dst.at(71, 119) = 9;
  Erode8(src.px.data(), dst.px.data(), 120, 72);
  EXPECT_EQ(dst.at(0, 5), 7);
  EXPECT_EQ(dst.at(71, 119), 9);
  Dilate8(src.px.data(), dst.px.data(), 120, 72);
  EXPECT_EQ(dst.at(1, 5), 255);  // next to the border pixel of the source
  EXPECT_EQ(dst.at(0, 5), 7);
}

TEST_F(LineFilter, MorphologyCountsOnlyExactValues) {
  // Grey neighbours (neither 0 nor 255) neither erode nor dilate.
  Binary src, dst;
  for (auto& p : src.px) p = 128;
  src.at(30, 30) = 255;
  Erode4(src.px.data(), dst.px.data(), 120, 72);
  EXPECT_EQ(dst.at(30, 30), 255);
  Dilate4(src.px.data(), dst.px.data(), 120, 72);
  EXPECT_EQ(dst.at(30, 31), 255);
  EXPECT_EQ(dst.at(31, 31), 128);
}

}  // namespace
