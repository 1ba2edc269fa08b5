// The steps each probe runs before a search against their plain byte loops: the column,
// row and region sums in every form this machine runs, the quality check of a window
// (results and log lines), the window and block statistics and the unpacking of feature
// bits, over generated features, dense and striped images that the quality check refuses,
// and random bytes that are not 0 or 1 (the byte counters then wrap).
#include <cstring>
#include <random>

#include "core/pixel_sums.h"
#include "core/records.h"
#include "tests/core/core2_fixture.h"
#include "tests/core/generated_features.h"
#include "tests/core/reference/reference.h"

using namespace core2;

namespace {

// An image area of random bytes: 0/1 at the given density in 1/8, or any byte value.
std::vector<uint8_t> RandomArea(std::mt19937& rng, size_t n, int density, bool anyByte) {
  std::vector<uint8_t> a(n);
  for (auto& b : a) b = anyByte ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(int(rng() % 8) < density);
  return a;
}

TEST(WindowSums, EveryFormAgreesWithThePlainLoops) {
  vein::PixelSumForm forms[4];
  const int count = vein::PixelSumForms(forms, 4);
  ASSERT_GE(count, 1);
  EXPECT_STREQ(forms[0].name, "portable");
  std::mt19937 rng(5);
  const int widths[] = {0, 1, 15, 16, 31, 32, 33, 47, 48, 63, 72, 95, 96, 97, 120, 200, 255, 256};
  for (int trial = 0; trial < 300; ++trial) {
    const int C = widths[trial % (sizeof widths / sizeof widths[0])];
    const int R = static_cast<int>(rng() % 80);
    const int stride = C + static_cast<int>(rng() % 9);
    // The window sits at the very end of its area, so a read past it would leave the area
    // (AddressSanitizer sees it).
    std::vector<uint8_t> area = RandomArea(rng, static_cast<size_t>(stride) * (R ? R - 1 : 0) + C + 1, trial % 9,
                                           trial % 3 == 0);
    const uint8_t* image = area.data() + 1;
    uint8_t wantCol[256] = {}, wantRow[256] = {};
    uint32_t wantSum = 0;
    for (int y = 0; y < R; ++y)
      for (int x = 0; x < C; ++x) {
        const uint8_t v = image[y * stride + x];
        wantCol[x] = static_cast<uint8_t>(wantCol[x] + v);
        wantRow[y] = static_cast<uint8_t>(wantRow[y] + v);
        wantSum += v;
      }
    for (int f = 0; f < count; ++f) {
      SCOPED_TRACE(std::string(forms[f].name) + " trial " + std::to_string(trial) + " " + std::to_string(C) + " x " +
                   std::to_string(R));
      EXPECT_EQ(wantSum, forms[f].sum(image, stride, C, R));
      if (C == 0 || R == 0) continue;
      uint8_t col[256], row[256];
      std::memset(col, 0xEE, sizeof col);
      std::memset(row, 0xEE, sizeof row);
      forms[f].lines(image, stride, C, R, col, row);
      EXPECT_EQ(0, std::memcmp(wantCol, col, static_cast<size_t>(C)));
      EXPECT_EQ(0, std::memcmp(wantRow, row, static_cast<size_t>(R)));
      if (C < 256) {
        EXPECT_EQ(0xEE, col[C]) << "wrote past the columns";
      }
      EXPECT_EQ(0xEE, row[R]) << "wrote past the rows";
    }
  }
}

// Probe images of every kind the quality check meets.
std::vector<std::vector<uint8_t>> ProbeAreas() {
  std::vector<std::vector<uint8_t>> out;
  GeneratedFeatures src;
  Feature f;
  for (uint32_t i = 0; i < 12; ++i)
    if (src.Get(5100 + i, i % 8, &f)) {
      std::vector<uint8_t> a(kVeinImageAreaSize, 0);
      std::copy(f.begin(), f.end(), a.begin());
      out.push_back(a);
    }
  std::mt19937 rng(11);
  for (int d = 0; d <= 8; ++d) {
    std::vector<uint8_t> a = RandomArea(rng, kVeinImageAreaSize, d, false);
    out.push_back(a);
  }
  // Full columns, full rows, a dense top band: each refused by its own rule.
  std::vector<uint8_t> cols(kVeinImageAreaSize, 0), rows(kVeinImageAreaSize, 0), band(kVeinImageAreaSize, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (x % 9 == 0) cols[y * kW + x] = 1;
      if (y % 3 == 0) rows[y * kW + x] = 1;
      if (y < 10 && x % 2 == 0) band[y * kW + x] = 1;
    }
  out.push_back(cols);
  out.push_back(rows);
  out.push_back(band);
  out.push_back(RandomArea(rng, kVeinImageAreaSize, 0, true));
  return out;
}

TEST(ProbeSteps, QualityCheckAndStatisticsAgreeWithThePlainForms) {
  OneUserCore core(CaptureLog);
  VeinCoreContext* c = core.c();
  const std::vector<std::vector<uint8_t>> areas = ProbeAreas();
  int refused = 0, accepted = 0;
  struct Window {
    int columns, rows;
    uint16_t L, b1, b2;
  };
  const Window windows[] = {{96, 56, 12, 1000, 1500}, {120, 72, 8, 800, 1500}, {120, 72, 12, 1000, 1800},
                            {80, 48, 12, 1000, 1500}, {72, 56, 10, 900, 1600}};
  for (size_t n = 0; n < areas.size(); ++n) {
    std::memcpy(c->ProbeImage, areas[n].data(), kVeinImageAreaSize);
    for (const Window& w : windows)
      for (int j = 0; j < 9; ++j) {
        if (w.columns + c->WindowOffsets[j] % kW > kW || w.rows + c->WindowOffsets[j] / kW > kH) continue;
        SCOPED_TRACE("image " + std::to_string(n) + " window " + std::to_string(j) + " " + std::to_string(w.columns));
        const uint8_t* at = c->ProbeImage + c->WindowOffsets[j];
        Log().clear();
        const int want = vein_ref::CheckImageQuality(c, at, w.columns, w.rows, w.L, w.b1, w.b2);
        const std::vector<std::string> wantLog = Log();
        Log().clear();
        EXPECT_EQ(want, CheckImageQuality(c, at, w.columns, w.rows, w.L, w.b1, w.b2));
        EXPECT_EQ(wantLog, Log());
        (want < 0 ? refused : accepted)++;
        EXPECT_EQ(vein_ref::RegionSum(at, kW, 3, w.rows - 5, 7, w.columns - 2),
                  RegionSum(at, kW, 3, w.rows - 5, 7, w.columns - 2));
      }
    for (int j = 0; j < 9; ++j) {
      uint16_t pa = 0, ca = 0, pb = 0, cb = 0;
      vein_ref::WindowStats(c, j, &pa, &ca);
      WindowStats(c, j, &pb, &cb);
      EXPECT_EQ(pa, pb) << n << " window " << j;
      EXPECT_EQ(ca, cb) << n << " window " << j;
    }
    // The default grid, and grids whose centre regions reach before the image, past its
    // rows' ends and past the image area (steps 3 and 4, wide offsets), or are empty.
    const uint8_t grids[][3] = {{24, 16, 2}, {24, 16, 3}, {24, 16, 4}, {40, 24, 4}, {32, 24, 3},
                                {48, 30, 5}, {2, 2, 1},   {118, 70, 9}, {9, 70, 7}, {2, 70, 1}};
    for (const auto& g : grids) {
      c->ExOffsetX = g[0];
      c->ExOffsetY = g[1];
      c->ExOffsetStep = g[2];
      uint16_t sa[256], sb[256];
      const int na = vein_ref::BlockStats(c, c->ProbeImage, sa), nb = BlockStats(c, c->ProbeImage, sb);
      ASSERT_EQ(na, nb);
      EXPECT_EQ(0, std::memcmp(sa, sb, static_cast<size_t>(na) * 2))
          << n << " grid " << int(g[0]) << " " << int(g[1]) << " " << int(g[2]);
    }
    c->ExOffsetX = 24;
    c->ExOffsetY = 16;
    c->ExOffsetStep = 2;
  }
  // Both outcomes are reached.
  EXPECT_GT(refused, 10);
  EXPECT_GT(accepted, 10);
  // Empty and inverted regions count nothing.
  EXPECT_EQ(1, RegionSum(c->ProbeImage, kW, 5, 5, 0, 10));
  EXPECT_EQ(1, RegionSum(c->ProbeImage, kW, 0, 10, 9, 3));
}

TEST(ProbeSteps, PackingFeatureBitsAgreesWithThePlainLoop) {
  std::mt19937 rng(5);
  const int sizes[][2] = {{120, 72}, {1, 1}, {7, 3}, {13, 5}, {8, 1}, {64, 2}, {121, 71}, {0, 9}, {9, 1}};
  for (int trial = 0; trial < 45; ++trial) {
    const int w = sizes[trial % 9][0], h = sizes[trial % 9][1];
    // Pixel bytes other than 0 and 1 too: only bit 0 counts.
    const std::vector<uint8_t> image = RandomArea(rng, static_cast<size_t>(w * h), trial % 8, trial % 3 == 0);
    std::vector<uint8_t> want((w * h + 7) / 8 + 4, 0xAA), got(want.size(), 0xAA);
    vein_ref::PackBits(image.data(), want.data(), w, h);
    vein::PackBits(image.data(), got.data(), w, h);
    EXPECT_EQ(want, got) << w << " x " << h;
  }
}

TEST(ProbeSteps, UnpackingFeatureBitsAgreesWithThePlainLoop) {
  std::mt19937 rng(3);
  const int sizes[][2] = {{120, 72}, {1, 1}, {7, 3}, {13, 5}, {8, 1}, {64, 2}, {121, 71}, {0, 9}, {64, 1}, {65, 3}};
  for (int trial = 0; trial < 50; ++trial) {
    const int w = sizes[trial % 10][0], h = sizes[trial % 10][1];
    std::vector<uint8_t> bits((w * h + 7) / 8 + 1);
    for (auto& b : bits) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want(w * h + 16, 0xAA), got(w * h + 16, 0xAA);
    vein_ref::UnpackBits(bits.data(), want.data(), w, h);
    // The form the machine runs, and every form it has (the bytes after the image untouched).
    vein::UnpackBits(bits.data(), got.data(), w, h);
    EXPECT_EQ(want, got) << w << " x " << h;
    vein::UnpackForm forms[4];
    const int n = vein::UnpackBitsForms(forms, 4);
    for (int f = 0; f < n; ++f) {
      std::vector<uint8_t> form(w * h + 16, 0xAA);
      forms[f].fn(bits.data(), form.data(), w, h);
      EXPECT_EQ(want, form) << forms[f].name << ", " << w << " x " << h;
    }
  }
}

}  // namespace
