// The image-to-feature pipeline: hand-checked steps (finger edges, resampling, stretch,
// smoothing, region sums, quality check, window and block statistics) and generated
// finger images end to end.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "tests/core/log_capture.h"
#include "tools/veingen/veingen.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string>& g_log = corelog::Lines();
constexpr auto CaptureLog = &corelog::Capture;

struct Core {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[kVeinContextSize]()};
  VeinCoreContext* c = reinterpret_cast<VeinCoreContext*>(mem.get());
  explicit Core(bool init = true) {
    uint32_t size = kVeinContextSize;
    if (init) {
      EXPECT_EQ(VeinCore_Init(c, &size, nullptr, nullptr, CaptureLog), 0);
    }
    g_log.clear();
  }
  ~Core() { VeinCore_Release(c); }
};

// A W x H image: background 230, a finger of 120 from row first to row last.
Bytes Finger(int W, int H, int first, int last) {
  Bytes img(size_t(W) * H, 230);
  for (int y = first; y <= last; ++y) std::memset(&img[size_t(y) * W], 120, W);
  return img;
}

TEST(FingerPos, EdgesAndBand) {
  const struct {
    const char* name;
    int H, first, last;
    uint16_t result, top, bottom;
  } cases[] = {
      // No edges: t 0, b 240, top = 0 + (240 - 0 - 230) / 2.
      {"flat", 240, 0, 239, 0, 5, 235},
      // Edges at rows 12 and 236 (the last rows before each step): t' 10, b' 236, the
      // half of -4 is -2.
      {"edges 12 and 236", 240, 13, 236, 0, 8, 238},
      // Lower edge at 225: 225 - 12 < 220.
      {"band too short", 240, 13, 225, 17, 12, 225},
      // 80 rows or fewer are used whole.
      {"80 rows", 80, 20, 60, 0, 0, 80},
  };
  for (auto& k : cases) {
    const Bytes img = Finger(320, k.H, k.first, k.last);
    uint16_t top = 99, bottom = 99;
    EXPECT_EQ(GetFingerPos(img.data(), 320, k.H, &top, &bottom), k.result) << k.name;
    EXPECT_EQ(top, k.top) << k.name;
    EXPECT_EQ(bottom, k.bottom) << k.name;
  }
}

TEST(FingerPos, NarrowImagesCountNothingAndTallOnesAreRefused) {
  const Bytes img = Finger(20, 200, 30, 170);
  int b = 0, t = 0;
  FindFingerEdges(img.data(), 20, 200, &b, &t);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(b, 200);
  const Bytes tall = Finger(100, 242, 5, 236);
  uint16_t top, bottom;
  EXPECT_EQ(GetFingerPos(tall.data(), 100, 242, &top, &bottom), 17);
}

TEST(Resample, StepsOfOnePixelAndTwoRows) {
  // Width 136: xstep (136 - 4) / 132 = 1; rows 0..84: ystep 1. On I = x + y the 3 x 3
  // mean is the centre value: pixel (r, c) is (c + 2) + (r + 2).
  Bytes img(136 * 84);
  for (int y = 0; y < 84; ++y)
    for (int x = 0; x < 136; ++x) img[y * 136 + x] = static_cast<uint8_t>(x + y);
  Bytes out(132 * 80);
  ResampleImage(img.data(), 136, 0, 84, out.data(), 132, 80);
  for (int r = 0; r < 80; r += 13)
    for (int c = 0; c < 132; c += 11) EXPECT_EQ(out[r * 132 + c], c + r + 4) << r << "," << c;
  // Rows 10..174: ystep 2, row r centred on source row 12 + 2r.
  Bytes rows(136 * 180);
  for (int y = 0; y < 180; ++y) std::memset(&rows[y * 136], y, 136);
  ResampleImage(rows.data(), 136, 10, 174, out.data(), 132, 80);
  for (int r = 0; r < 80; ++r) EXPECT_EQ(out[r * 132 + 50], 12 + 2 * r) << r;
}

TEST(GreySteps, StretchAndSmooth) {
  const uint8_t src[4] = {10, 100, 50, 200};
  uint8_t fwd[4], bwd[4];
  StretchForward(src, fwd, 4, 1, 200);
  StretchBackward(src, bwd, 4, 1, 200);
  // Forward: 10 passes; 100 opens the extremes (0); 50 is the new low (0);
  // 200: 200 x 150 / 151 = 198. Backward: 200 (0), 50 (0), 100: 200 x 50 / 151 = 66.
  EXPECT_EQ(Bytes(fwd, fwd + 4), (Bytes{10, 0, 0, 198}));
  EXPECT_EQ(Bytes(bwd, bwd + 4), (Bytes{10, 66, 0, 0}));
  // Smoothing: interior 3 x 3 means, first and last pixels copied, rows 0 and H-1
  // repeated from their neighbours.
  const uint8_t g[4 * 4] = {0, 0, 0, 0, 9, 18, 27, 36, 9, 18, 27, 36, 0, 90, 0, 0};
  uint8_t s[16];
  Smooth3x3(g, s, 4, 4);
  EXPECT_EQ(Bytes(s + 4, s + 8), (Bytes{9, 108 / 9, 162 / 9, 36}));
  EXPECT_EQ(Bytes(s + 8, s + 12), (Bytes{9, 198 / 9, 252 / 9, 36}));
  EXPECT_EQ(Bytes(s, s + 4), Bytes(s + 4, s + 8));
  EXPECT_EQ(Bytes(s + 12, s + 16), Bytes(s + 8, s + 12));
}

TEST(Regions, SumStartsAtOne) {
  Bytes img(120 * 72, 0);
  EXPECT_EQ(RegionSum(img.data(), 120, 0, 72, 0, 120), 1);
  for (int i = 0; i < 5; ++i) img[30 * 120 + 40 + i] = 1;
  EXPECT_EQ(RegionSum(img.data(), 120, 30, 31, 40, 45), 6);
  EXPECT_EQ(RegionSum(img.data(), 120, 30, 31, 41, 45), 5);
  EXPECT_EQ(RegionSum(img.data(), 120, 31, 30, 0, 120), 1);  // empty region
  RegionClear(img.data(), 120, 30, 31, 40, 42);
  EXPECT_EQ(RegionSum(img.data(), 120, 0, 72, 0, 120), 4);
  SetNonZero(img.data(), 120, 72, 255);
  EXPECT_EQ(img[30 * 120 + 44], 255);
  EXPECT_EQ(img[30 * 120 + 40], 0);
}

TEST(Regions, DenseBorderBandsAreCleared) {
  for (int count : {299, 300}) {
    Bytes f(kVeinFeatureBytes, 0);
    for (int i = 0; i < count; ++i) f[i] = 1;                       // rows 0..3 (and into row 2)
    for (int i = 0; i < count; ++i) f[68 * 120 + 480 - 1 - i] = 1;  // rows 68..71 from the end
    f[40 * 120] = 1;
    ClearDenseBorderBands(f.data());
    const int left = RegionSum(f.data(), 120, 0, 72, 0, 120) - 1;
    EXPECT_EQ(left, count == 300 ? 1 : 2 * 299 + 1) << count;
  }
}

TEST(Quality, ChecksOfTheBinaryFeature) {
  Core core;
  struct Case {
    const char* name;
    void (*draw)(uint8_t*);
    int result;
    const char* log;
  };
  const Case cases[] = {
      {"clean", [](uint8_t*) {}, 0, nullptr},
      {"8 full columns",
       [](uint8_t* f) {
         for (int y = 0; y < 72; ++y)
           for (int x = 50; x < 58; ++x) f[y * 120 + x] = 1;
       },
       -1, "&&&lineW:8\n"},
      {"3 nearly full columns",
       [](uint8_t* f) {
         for (int y = 0; y < 60; ++y)
           for (int x = 50; x < 53; ++x) f[y * 120 + x] = 1;
       },
       3, nullptr},
      {"6 long rows",
       [](uint8_t* f) {
         for (int y = 30; y < 36; ++y)
           for (int x = 0; x < 100; ++x) f[y * 120 + x] = 1;
       },
       -1, "1-lineH:6\n"},
      {"mass at the right",
       [](uint8_t* f) {
         for (int y = 0; y < 50; ++y)
           for (int x = 80; x < 120; ++x) f[y * 120 + x] = 1;
       },
       -1, nullptr},
  };
  for (const Case& k : cases) {
    Bytes f(120 * 72, 0);
    k.draw(f.data());
    g_log.clear();
    EXPECT_EQ(CheckImageQuality(core.c, f.data(), 120, 72, 8, 800, 1500), k.result) << k.name;
    if (k.log) {
      ASSERT_EQ(g_log.size(), 1u) << k.name;
      EXPECT_EQ(g_log[0], k.log);
    }
  }
}

TEST(Statistics, WindowAndBlockStatsWithTheDefaultGrid) {
  Core core;
  uint8_t* probe = core.c->ProbeImage;
  std::memset(probe, 1, kVeinFeatureBytes);
  uint16_t total = 0, centre = 0;
  WindowStats(core.c, 0, &total, &centre);
  EXPECT_EQ(total, 1 + 96 * 56);
  EXPECT_EQ(centre, 1 + 48 * 28);
  std::memset(probe, 0, kVeinImageAreaSize);
  // One pixel at the top-left of the first block's region (row 8 + 14, column 12 + 24).
  // Blocks are visited dy = 8, 10, 6, 12, ... and dx = 12, 14, 10, 16, ...: the pixel lies
  // in every block at or above and left of the first, the even-numbered ones.
  probe[22 * 120 + 36] = 1;
  uint16_t blocks[118] = {0};
  ASSERT_EQ(BlockStats(core.c, probe, blocks), 96);
  for (int n = 0; n < 8; ++n)
    for (int m = 0; m < 12; ++m) {
      const bool hit = n % 2 == 0 && m % 2 == 0;
      EXPECT_EQ(blocks[n * 12 + m], hit ? 2 : 1) << n << "," << m;
    }
}

TEST(Statistics, ExtremeGridsStayInsideTheImageArea) {
  // x 1, y 70, step 1: 70 positions, whose lowest blocks lie past the end of ProbeImage.
  // Bytes beyond the area count as 0, whatever lies behind it.
  Core core;
  VeinCore_SetExOffset(core.c, 1, 70, 1);
  ASSERT_EQ(core.c->ExOffsetY, 70);
  std::memset(core.c->ProbeImage, 0, kVeinImageAreaSize);
  std::memset(core.c->TemplateImage, 1, kVeinImageAreaSize);
  uint16_t blocks[118];
  ASSERT_EQ(BlockStats(core.c, core.c->ProbeImage, blocks), 70);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(blocks[i], 1) << i;
}

// ---- The whole pipeline ------------------------------------------------------------------

TEST(ImageToFeature, NeedsAnInitialisedContextAndAFinger) {
  const veingen::GreyImage img = veingen::RenderFinger(1, 0u);
  Core raw(false);
  EXPECT_EQ(VeinCore_ImageToFeature(raw.c, img.pixels.data(), 320, 240, nullptr), 1);
  EXPECT_EQ(VeinCore_ImageToFeature(nullptr, img.pixels.data(), 320, 240, nullptr), 1);  // DefaultContext
  Core core;
  const veingen::GreyImage empty = veingen::RenderEmpty();
  int16_t q = -255;
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, empty.pixels.data(), 320, 240, &q), 17);
  EXPECT_EQ(q, -255);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].rfind("GetFingerPos Top:", 0), 0u);
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.pixels.data(), 3, 240, nullptr), 17);
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, nullptr, 320, 240, nullptr), 17);
}

TEST(ImageToFeature, EveryCaptureOfAGeneratedFingerGivesAFeature) {
  Core core;
  const int16_t selectors[] = {-255, -254, -253, 0};
  for (uint32_t finger = 1; finger <= 3; ++finger)
    for (uint32_t cap = 0; cap < 4; ++cap) {
      const veingen::GreyImage img = veingen::RenderFinger(finger, cap);
      int16_t q = selectors[cap];
      ASSERT_EQ(VeinCore_ImageToFeature(core.c, img.pixels.data(), img.width, img.height, &q), 0)
          << finger << "/" << cap;
      int set = 0;
      for (int i = 0; i < kVeinFeatureBytes; ++i) {
        ASSERT_LE(core.c->ProbeImage[i], 1);
        set += core.c->ProbeImage[i];
      }
      // A vein pattern: neither empty nor flooded; the quality figure counts the centre.
      EXPECT_GT(set, 500);
      EXPECT_LT(set, kVeinFeatureBytes / 2);
      EXPECT_EQ(q, RegionSum(core.c->ProbeImage, 120, 16, 56, 16, 104));
      EXPECT_GT(q, 100);
    }
}

TEST(ImageToFeature, StripedImageFailsTheQualityCheck) {
  // Dark bars across the whole finger give columns set from top to bottom.
  veingen::GreyImage img = veingen::RenderFinger(4, 0u);
  for (int y = 0; y < img.height; ++y)
    for (int bar = 0; bar < 12; ++bar)
      for (int x = 20 + 24 * bar; x < 23 + 24 * bar; ++x) img.pixels[size_t(y) * 320 + x] -= 40;
  Core core;
  int16_t q = -254;
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.pixels.data(), 320, 240, &q), 30);
  EXPECT_EQ(q, -254);
  q = 0;  // no check selected: the figure comes back
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.pixels.data(), 320, 240, &q), 0);
  EXPECT_GT(q, 1);
}

TEST(ImageToFeature, SameImageSameFeatureWhateverTheContextHeld) {
  Core a, b;
  std::memset(b.c->WorkArea, 0xA5, kVeinImageAreaSize);  // leftovers of earlier work
  std::memset(b.c->ProbeImage, 0x5A, kVeinImageAreaSize);
  const veingen::GreyImage img = veingen::RenderFinger(7, 2u);
  ASSERT_EQ(VeinCore_ImageToFeature(a.c, img.pixels.data(), img.width, img.height, nullptr), 0);
  ASSERT_EQ(VeinCore_ImageToFeature(b.c, img.pixels.data(), img.width, img.height, nullptr), 0);
  EXPECT_EQ(0, std::memcmp(a.c->ProbeImage, b.c->ProbeImage, kVeinImageAreaSize));
  // Same finger, other capture: close; other finger: farther.
  const veingen::GreyImage same = veingen::RenderFinger(7, 3u), other = veingen::RenderFinger(8, 0u);
  Bytes f0(a.c->ProbeImage, a.c->ProbeImage + kVeinFeatureBytes);
  auto diff = [&](const veingen::GreyImage& g) {
    EXPECT_EQ(VeinCore_ImageToFeature(b.c, g.pixels.data(), g.width, g.height, nullptr), 0);
    int d = 0;
    for (int i = 0; i < kVeinFeatureBytes; ++i) d += f0[i] != b.c->ProbeImage[i];
    return d;
  };
  EXPECT_LT(diff(same), diff(other));
}

TEST(ImageToFeature, Gray2BitRefusesAFingerFarFromTheBandEdges) {
  Core core;
  // 80 rows, used whole; the finger starts at row 15, so the resampled top edge lies
  // below row 8.
  const Bytes img = Finger(320, 80, 15, 79);
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.data(), 320, 80, nullptr), 17);
  ASSERT_EQ(g_log.size(), 1u);
  int first = 0;
  ASSERT_EQ(sscanf(g_log[0].c_str(), "Gray2Bit error:%d", &first), 1);
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.data(), 320, 80, nullptr), 17);
  EXPECT_EQ(g_log[1], "Gray2Bit error:" + std::to_string(first + 1) + "\n");
  // Colour frames skip the edge test.
  core.c->ColourMode = 1;
  EXPECT_EQ(VeinCore_ImageToFeature(core.c, img.data(), 320, 80, nullptr), 0);
}

}  // namespace
