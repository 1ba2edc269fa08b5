// Region sums, the quality check and the window and block statistics of a 0/1 feature.
#include <algorithm>

#include "core/pixel_sums.h"
#include "core/vein_core.h"

using vein::PixelSums;

// The 16-bit sum wraps as the plain count would: the exact sum's low 16 bits.
uint16_t RegionSum(const uint8_t* image, int stride, int r0, int r1, int c0, int c1) {
  if (r1 <= r0 || c1 <= c0) return 1;
  return static_cast<uint16_t>(1 + PixelSums().sum(image + r0 * stride + c0, stride, c1 - c0, r1 - r0));
}

void RegionClear(uint8_t* image, int stride, int r0, int r1, int c0, int c1) {
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) image[r * stride + c] = 0;
}

void SetNonZero(uint8_t* image, int width, int height, uint8_t value) {
  const int n = width * height;
  for (int i = 0; i < n; ++i)
    if (image[i]) image[i] = value;
}

int CheckImageQuality(VeinCoreContext* ctx, const uint8_t* image, int columns, int rows, uint16_t L, uint16_t b1,
                      uint16_t b2) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!image) image = c->ProbeImage;
  const int C = columns, R = rows;
  const int stride = c->FeatureWidth;
  uint8_t colSum[256] = {0}, rowSum[256] = {0};
  if (C > 256 || R > 256) return -1;
  if (C > 0 && R > 0) PixelSums().lines(image, stride, C, R, colSum, rowSum);
  int full = 0, n = 0;
  for (int x = 0; x < C; ++x) {
    if (colSum[x] == R) ++full;
    if (colSum[x] >= R - 16) ++n;
  }
  if (full >= 8) {
    VEIN_LOG(c, "&&&lineW:%d\n", full);
    return -1;
  }
  if (n > 2 * L) return -1;
  int longRows = 0, wideRows = 0;
  for (int y = 0; y < R; ++y) {
    if (rowSum[y] >= C - 20) ++longRows;
    if (rowSum[y] >= C - 32) ++wideRows;
  }
  if (longRows >= L - 2) {
    VEIN_LOG(c, "1-lineH:%d\n", longRows);
    return -1;
  }
  if (wideRows >= L) return -1;
  auto sumOf = [](const uint8_t* s, int from, int count) {
    int t = 0;
    for (int i = 0; i < count; ++i) t += s[from + i];
    return t;
  };
  const int right20 = sumOf(colSum, C - 20, 20), left20 = sumOf(colSum, 0, 20);
  const int right40 = sumOf(colSum, C - 40, 40), left40 = sumOf(colSum, 0, 40);
  if (n >= L && (right20 > b1 || left20 > b1 || right40 > b2 || left40 > b2)) return -1;
  if (right40 > b2 + 100) return -1;
  const int bottom8 = sumOf(rowSum, R - 8, 8), top8 = sumOf(rowSum, 0, 8);
  const int bottom16 = sumOf(rowSum, R - 16, 16), top16 = sumOf(rowSum, 0, 16);
  if (bottom8 > b1 || top8 > b1 || bottom16 > b2 || top16 > b2) {
    VEIN_LOG(c, "2-block:%d,%d,%d,%d\n", bottom8, top8, bottom16, top16);
    return -1;
  }
  return n;
}

void WindowStats(VeinCoreContext* ctx, int window, uint16_t* total, uint16_t* centre) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const int W = c->FeatureWidth;
  const int Ww = W - c->ExOffsetX, Hw = c->FeatureHeight - c->ExOffsetY;
  const uint8_t* w = c->ProbeImage + c->WindowOffsets[window];
  *total = RegionSum(w, W, 0, Hw, 0, Ww);
  *centre = RegionSum(w, W, Hw / 4, Hw - Hw / 4, Ww / 4, Ww - Ww / 4);
}

// Each centre region is a run of row segments of the image taken as one line of bytes
// (a column outside 0..W-1 runs on into the neighbouring row; bytes outside the image area
// count as 0, so no grid reads beyond it): one prefix sum over the bytes the grid covers
// gives every segment's sum with two reads.
int BlockStats(VeinCoreContext* ctx, const uint8_t* image, uint16_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const int step = c->ExOffsetStep;
  if (step == 0) return 0;
  const long W = c->FeatureWidth;
  const int nx = c->ExOffsetX / step, ny = c->ExOffsetY / step;
  const int Ww = c->FeatureWidth - c->ExOffsetX, Hw = c->FeatureHeight - c->ExOffsetY;
  const int r0 = Hw / 4, r1 = Hw - Hw / 4, c0 = Ww / 4, c1 = Ww - Ww / 4;
  auto shift = [step](int i, int centre) { return centre + (i % 2 ? 1 : -1) * ((i + 1) / 2) * step; };
  int minDx = 0, maxDx = 0, minDy = 0, maxDy = 0;
  for (int m = 0; m < nx; ++m) {
    minDx = m == 0 ? shift(m, nx) : std::min(minDx, shift(m, nx));
    maxDx = m == 0 ? shift(m, nx) : std::max(maxDx, shift(m, nx));
  }
  for (int n = 0; n < ny; ++n) {
    minDy = n == 0 ? shift(n, ny) : std::min(minDy, shift(n, ny));
    maxDy = n == 0 ? shift(n, ny) : std::max(maxDy, shift(n, ny));
  }
  const long area = static_cast<long>(kVeinImageAreaSize);
  const bool any = nx > 0 && ny > 0 && r1 > r0 && c1 > c0;
  const long lo = any ? std::max(0L, (minDy + r0) * W + minDx + c0) : 0;
  const long hi = any ? std::min(area, (maxDy + r1 - 1) * W + maxDx + c1) : 0;
  // 16-bit prefix sums: the statistics wrap at 16 bits, and differences of wrapped sums are
  // the segments' sums modulo 65536.
  uint16_t prefix[kVeinImageAreaSize + 1];
  prefix[0] = 0;
  for (long i = lo; i < hi; ++i) prefix[i - lo + 1] = static_cast<uint16_t>(prefix[i - lo] + image[i]);
  auto upTo = [&](long at) { return prefix[std::min(std::max(at, lo), std::max(hi, lo)) - lo]; };
  for (int n = 0; n < ny; ++n) {
    const int dy = shift(n, ny);
    for (int m = 0; m < nx; ++m) {
      const int dx = shift(m, nx);
      uint16_t sum = 1;
      for (int r = dy + r0; r < dy + r1 && c1 > c0; ++r) {
        const long at = r * W + dx;
        sum = static_cast<uint16_t>(sum + upTo(at + c1) - upTo(at + c0));
      }
      out[n * nx + m] = sum;
    }
  }
  return nx * ny;
}
