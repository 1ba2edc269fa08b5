// Finding the finger band of a grey image and resampling it to 132 x 80.
#include <cstring>

#include "core/vein_core.h"

namespace {
constexpr int kCounters = 256;  // one per row; heights above 241 are refused before this
}

// Rows are scored only in the bands 2..19 and H - 20..H - 3. A row's counter is the number of
// columns 10..W - 11 where the sum of the two rows below it differs by 60 or more, either way,
// from the sum of the two rows above it; the row itself does not enter.
void FindFingerEdges(const uint8_t* image, int width, int height, int* bottom, int* top) {
  uint16_t counter[kCounters] = {0};
  const int W = width, H = height;
  auto count = [&](int y) {
    const uint8_t* r0 = image + (y - 2) * W;
    const uint8_t* r1 = r0 + W;
    const uint8_t* r3 = r1 + 2 * W;
    const uint8_t* r4 = r3 + W;
    uint16_t n = 0;
    for (int x = 10; x <= W - 11; ++x) {
      const int diff = (r3[x] + r4[x]) - (r0[x] + r1[x]);
      if (diff >= 60 || diff <= -60) ++n;
    }
    counter[y] = n;
  };
  for (int y = 2; y <= 19; ++y) count(y);
  for (int y = H - 20; y <= H - 3; ++y) count(y);

  // Two smoothing steps over the first 128 counters; counters 128 and above keep their
  // unsmoothed values.
  for (int step = 0; step < 2; ++step) {
    uint16_t s[128] = {0};
    // Each pass sets a counter to the sum of itself and its two neighbours; s[0] and entries past
    // H - 2 stay 0.
    for (int y = 1; y <= H - 2 && y < 128; ++y)
      s[y] = static_cast<uint16_t>(counter[y - 1] + counter[y] + counter[y + 1]);
    std::memcpy(counter, s, sizeof s);
  }

  // A third three-row sum picks the row. The strict > keeps the first row of a tie, and a best sum
  // no greater than W reports none (H for the bottom, 0 for the top).
  auto strongest = [&](int from, int to, int none) {
    int best = -1, at = none;
    for (int y = from; y <= to; ++y) {
      const int v = counter[y - 1] + counter[y] + counter[y + 1];
      if (v > best) {
        best = v;
        at = y;
      }
    }
    return best > W ? at : none;
  };
  *bottom = strongest(H - 20, H - 3, H);
  *top = strongest(2, 19, 0);
}

uint16_t GetFingerPos(const uint8_t* image, int width, int height, uint16_t* top, uint16_t* bottom) {
  const int H = height;
  if (H <= 80) {
    *top = 0;
    *bottom = static_cast<uint16_t>(H);
    return VEIN_OK;
  }
  if (H > kVeinMaxImageHeight) {  // beyond the edge finder's row counters
    *top = 0;
    *bottom = 0;
    return VEIN_ERR_IMAGE;
  }
  int b = 0, t = 0;
  FindFingerEdges(image, width, height, &b, &t);
  *top = static_cast<uint16_t>(t);
  *bottom = static_cast<uint16_t>(b);
  if (t >= 20 || b - t < H - 20) return VEIN_ERR_IMAGE;
  // The band is widened to cover at least rows 10..H - 10, then a window of H - 10 rows is centred
  // in it. H = 100, t = 4, b = 96 gives slack 2, top 5, bottom 95.
  const int t1 = t < 10 ? t : 10;
  const int b1 = b > H - 10 ? b : H - 10;
  const int num = b1 - t1 - (H - 10);
  // floor of the half, also for a negative difference
  const int half = num >= 0 ? num / 2 : -((-num + 1) / 2);
  const int tp = t1 + half;
  *top = static_cast<uint16_t>(tp);
  *bottom = static_cast<uint16_t>(tp + H - 10);
  return VEIN_OK;
}

void ResampleImage(const uint8_t* image, int width, int top, int bottom, uint8_t* dst, int dstW, int dstH) {
  // Each output pixel is the mean of the 3 x 3 block around sample (yi, xi). Samples start at row
  // top + 2 and column 2, advance by fractional steps, and are truncated to whole pixels.
  const float xstep = static_cast<float>(width - 4) / static_cast<float>(dstW);
  const float ystep = static_cast<float>(bottom - top - 4) / static_cast<float>(dstH);
  float y = static_cast<float>(top + 2);
  for (int r = 0; r < dstH; ++r) {
    const int yi = static_cast<int>(y);
    float x = 2.0f;
    for (int c = 0; c < dstW; ++c) {
      const int xi = static_cast<int>(x);
      const uint8_t* p = image + (yi - 1) * width + (xi - 1);
      const int sum = p[0] + p[1] + p[2] + p[width] + p[width + 1] + p[width + 2] + p[2 * width] +
                      p[2 * width + 1] + p[2 * width + 2];
      dst[r * dstW + c] = static_cast<uint8_t>(sum / 9);
      x = x + xstep;
    }
    y = y + ystep;
  }
}
