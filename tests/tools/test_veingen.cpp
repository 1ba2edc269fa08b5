// The synthetic vein image generator: determinism, per-finger patterns, per-capture
// changes, the empty groove and the BMP writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/veingen/veingen.h"

namespace {

int Differing(const veingen::GreyImage& a, const veingen::GreyImage& b) {
  int d = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) d += a.pixels[i] != b.pixels[i];
  return d;
}

TEST(VeinGen, SameFingerAndCaptureGiveTheSameBytes) {
  const veingen::GreyImage a = veingen::RenderFinger(5, 3u), b = veingen::RenderFinger(5, 3u);
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 240);
  ASSERT_EQ(a.pixels.size(), 320u * 240u);
  EXPECT_EQ(a.pixels, b.pixels);
  const veingen::GreyImage small = veingen::RenderFinger(5, 3u, 160, 120);
  EXPECT_EQ(small.pixels.size(), 160u * 120u);
}

TEST(VeinGen, CapturesVaryAndFingersDiffer) {
  const veingen::Capture c0 = veingen::CaptureFor(9, 0), c1 = veingen::CaptureFor(9, 1);
  EXPECT_EQ(c0.shiftX, 0);
  EXPECT_EQ(c0.rotationDeg, 0);
  EXPECT_TRUE(c1.shiftX != 0 || c1.shiftY != 0 || c1.rotationDeg != 0);
  // Noise moves pixels by a few grey levels; another finger brings another vein pattern.
  veingen::Capture still = c0;
  still.noiseSigma = 0;
  const veingen::GreyImage a = veingen::RenderFinger(9, still), noisy = veingen::RenderFinger(9, c0);
  int most = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(a.pixels[i] - noisy.pixels[i]));
  EXPECT_GT(most, 0);
  EXPECT_LT(most, 30);
  EXPECT_GT(Differing(a, veingen::RenderFinger(10, still)), 3000);
}

TEST(VeinGen, FingerOnABrightBackground) {
  const veingen::GreyImage img = veingen::RenderFinger(2, 0u);
  auto at = [&](int y, int x) { return img.pixels[size_t(y) * img.width + x]; };
  EXPECT_GT(at(1, 160), 215);    // background above the finger
  EXPECT_GT(at(238, 160), 215);  // and below it
  EXPECT_LT(at(120, 160), 200);  // the finger
  const veingen::GreyImage empty = veingen::RenderEmpty();
  EXPECT_LT(empty.pixels[5 * 320 + 100], 100);  // groove wall
  EXPECT_GT(empty.pixels[120 * 320 + 100], 190);
}

TEST(VeinGen, BmpFileIsBottomUpWithAGreyPalette) {
  veingen::GreyImage img{5, 3, {}};
  for (int i = 0; i < 15; ++i) img.pixels.push_back(static_cast<uint8_t>(i * 10));
  const std::string path = ::testing::TempDir() + "veingen_test.bmp";
  ASSERT_TRUE(veingen::WriteBmp8(path, img));
  std::ifstream f(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
  ASSERT_EQ(b.size(), 14u + 40 + 1024 + 8 * 3);  // rows padded to 8 bytes
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(2), b.size());
  EXPECT_EQ(u32(10), 1078u);
  EXPECT_EQ(u32(18), 5u);
  EXPECT_EQ(u32(22), 3u);
  EXPECT_EQ(b[28], 8);
  EXPECT_EQ(b[54 + 4 * 77], 77);  // palette entry 77 is grey 77
  EXPECT_EQ(b[1078], 100);        // first stored row is the bottom row (row 2)
  EXPECT_EQ(b[1078 + 2 * 8 + 4], 40);
  EXPECT_FALSE(veingen::WriteBmp8("/nonexistent-dir/x.bmp", img));
}

}  // namespace
