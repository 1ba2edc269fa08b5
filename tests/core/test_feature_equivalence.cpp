// Feature extraction against its plain form: the same features, quality figures, results,
// image areas and log lines for generated finger images of every kind the pipeline
// meets; and the line filter's SIMD responses against the portable loop on random,
// flat and saturating grey images.
#include <algorithm>
#include <cstring>
#include <random>

#include "core/grey_kernels.h"
#include "core/line_filter.h"
#include "tests/core/core2_fixture.h"
#include "tests/core/reference/reference.h"
#include "tools/veingen/veingen.h"

using namespace core2;

namespace {

TEST(FeatureEquivalence, SameFeaturesAsThePlainPath) {
  OneUserCore plain(CaptureLog), fast(CaptureLog);
  struct Case {
    veingen::GreyImage image;
    int16_t quality;  // 1: no quality pointer
  };
  std::vector<Case> cases;
  const int16_t qualities[] = {1, 0, -255, -254, -253};
  for (uint32_t i = 0; i < 20; ++i) {
    veingen::Capture cap = veingen::CaptureFor(400 + i, i % 6);
    if (i % 4 == 3) {
      cap.blurSigma = 2.0;
      cap.noiseSigma = 12;
      cap.brightness = (i & 8) ? 40 : -40;
    }
    if (i % 5 == 4) cap.shiftY = (i & 1) ? 30 : -30;  // the finger leaves the frame
    const int w = i % 7 == 6 ? 240 : 320, h = i % 7 == 5 ? 80 : 240;
    cases.push_back({veingen::RenderFinger(400 + i, cap, w, h), qualities[i % 5]});
  }
  cases.push_back({veingen::RenderEmpty(320, 240, 5), 0});
  veingen::GreyImage flat = veingen::RenderEmpty(320, 240, 6);
  std::fill(flat.pixels.begin(), flat.pixels.end(), 200);
  cases.push_back({flat, -255});
  int features = 0;
  for (size_t n = 0; n < cases.size(); ++n) {
    const Case& k = cases[n];
    SCOPED_TRACE(n);
    int16_t qa = k.quality, qb = k.quality;
    Log().clear();
    const uint16_t ra = vein_ref::ImageToFeature(plain.c(), k.image.pixels.data(), static_cast<uint16_t>(k.image.width),
                                                 static_cast<uint16_t>(k.image.height), k.quality == 1 ? nullptr : &qa);
    const std::vector<std::string> logA = Log();
    Log().clear();
    const uint16_t rb = VeinCore_ImageToFeature(fast.c(), k.image.pixels.data(), static_cast<uint16_t>(k.image.width),
                                                static_cast<uint16_t>(k.image.height), k.quality == 1 ? nullptr : &qb);
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(qa, qb);
    EXPECT_EQ(logA, Log());
    EXPECT_EQ(0, std::memcmp(plain.c()->ProbeImage, fast.c()->ProbeImage, kVeinImageAreaSize)) << "probe image";
    EXPECT_EQ(0, std::memcmp(plain.c()->WorkArea, fast.c()->WorkArea, kVeinImageAreaSize)) << "work area";
    features += ra == VEIN_OK;
  }
  // Most images give a feature; some are refused (finger position, quality).
  EXPECT_GT(features, 10);
  EXPECT_LT(features, static_cast<int>(cases.size()));
}

TEST(FeatureEquivalence, LineResponsesMatchThePortableLoop) {
  const vein::LineResponsesFn simd = vein::LineResponsesSimd();
  if (!simd) GTEST_SKIP() << "no SIMD form on this machine";
  BuildFilterTables();  // the portable loop's product tables, which every VeinCore_Init builds
  std::mt19937 rng(99);
  std::vector<uint8_t> src(kVeinImageAreaSize), a(kVeinImageAreaSize), b(kVeinImageAreaSize);
  for (int trial = 0; trial < 60; ++trial) {
    switch (trial % 4) {
      case 0: for (auto& v : src) v = static_cast<uint8_t>(rng()); break;              // noise
      case 1: std::fill(src.begin(), src.end(), static_cast<uint8_t>(rng())); break;  // flat
      case 2:                                                                        // saturating lines
        for (size_t i = 0; i < src.size(); ++i) src[i] = ((i % 132) / 3) % 2 ? 255 : 0;
        break;
      default:
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(128 + 100 * std::sin(i * 0.37 + trial));
    }
    const int g = trial % 3 == 0 ? 120 : 16 + static_cast<int>(rng() % 105);
    const int d = static_cast<int>(rng() % 9), e = 64 + static_cast<int>(rng() % 9);
    uint32_t ha[256] = {0}, hb[256] = {0};
    std::fill(a.begin(), a.end(), 0);
    std::fill(b.begin(), b.end(), 0);
    vein::LineResponsesPortable(src.data() + 4, 132, a.data(), g, e, d, ha);
    simd(src.data() + 4, 132, b.data(), g, e, d, hb);
    ASSERT_EQ(a, b) << trial;
    ASSERT_EQ(0, std::memcmp(ha, hb, sizeof ha)) << trial;
  }
}

// The smoothing and the histogram threshold in every form against their plain loops:
// noise, flat and saturated images of the grey size and of narrow ones (the vector form's
// tail), and histograms sparse, dense, of one bin, empty, at the largest pixel count of
// the 32-bit sums and beyond it.
TEST(FeatureEquivalence, SmoothingAndThresholdMatchThePlainLoops) {
  vein::GreyKernelForm forms[4];
  const int count = vein::GreyKernelForms(forms, 4);
  std::mt19937 rng(41);
  const int sizes[][2] = {{132, 80}, {17, 3}, {18, 4}, {3, 3}, {33, 9}, {40, 2}};
  for (int trial = 0; trial < 36; ++trial) {
    const int w = sizes[trial % 6][0], h = sizes[trial % 6][1];
    std::vector<uint8_t> src(w * h);
    for (auto& v : src) v = trial % 3 == 0 ? static_cast<uint8_t>(rng()) : trial % 3 == 1 ? 255 : 7;
    std::vector<uint8_t> want(w * h, 0xAA);
    vein_ref::Smooth3x3(src.data(), want.data(), w, h);
    for (int f = 0; f < count; ++f) {
      std::vector<uint8_t> got(w * h, 0xAA);
      forms[f].smooth(src.data(), got.data(), w, h);
      ASSERT_EQ(want, got) << forms[f].name << " " << w << " x " << h << " trial " << trial;
    }
  }
  for (int trial = 0; trial < 40; ++trial) {
    uint32_t hist[256] = {0};
    switch (trial % 5) {
      case 0:  // responses of a filtered image: most bins filled
        for (int i = 0; i < 8640; ++i) ++hist[std::min<uint32_t>(255, rng() % 200 + rng() % 100)];
        break;
      case 1:  // a few bins
        for (int i = 0; i < 6; ++i) hist[rng() % 256] += rng() % 3000;
        break;
      case 2:  // one bin, or none
        if (trial % 2) hist[rng() % 256] = 500;
        break;
      case 3:  // many pixels in the two bins farthest apart
        hist[0] = 14000;
        hist[254] = 16000;
        break;
      default:  // many pixels in one bin among a few
        for (int j = 100; j < 140; ++j) hist[j] = rng() % 200;
        hist[100 + rng() % 40] += 25000;
    }
    const int want = vein_ref::HistogramThreshold(hist);
    EXPECT_EQ(want, HistogramThreshold(hist)) << trial;
    for (int f = 0; f < count; ++f)
      EXPECT_EQ(want, vein::HistogramThresholdWith(hist, forms[f].floorSums)) << forms[f].name << " trial " << trial;
  }
}

}  // namespace
