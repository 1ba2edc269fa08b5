// Contrast stretch and 3 x 3 smoothing of the resampled grey image.
#include <cstring>

#include "core/vein_core.h"

namespace {

// Running-extreme stretch of one pixel; pixels of 20 or less pass unchanged and do not
// enter the extremes.
inline uint8_t StretchPixel(uint8_t v, int& hi, int& lo, int gain) {
  if (v <= 20) return v;
  if (v > hi) hi = v;
  if (v < lo) lo = v;
  const int out = gain * (v - lo) / (hi - lo + 1);
  return static_cast<uint8_t>(out > 255 ? 255 : out);
}

}  // namespace

void StretchForward(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t gain) {
  int hi = 0, lo = 255;
  const int n = width * height;
  for (int i = 0; i < n; ++i) dst[i] = StretchPixel(src[i], hi, lo, gain);
}

void StretchBackward(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t gain) {
  int hi = 0, lo = 255;
  for (int i = width * height - 1; i >= 0; --i) dst[i] = StretchPixel(src[i], hi, lo, gain);
}

void Smooth3x3(const uint8_t* src, uint8_t* dst, int width, int height) {
  const int W = width;
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* p = src + y * W;
    uint8_t* q = dst + y * W;
    q[0] = p[0];
    q[W - 1] = p[W - 1];
    for (int x = 1; x < W - 1; ++x) {
      const int sum = p[x - W - 1] + p[x - W] + p[x - W + 1] + p[x - 1] + p[x] + p[x + 1] + p[x + W - 1] +
                      p[x + W] + p[x + W + 1];
      q[x] = static_cast<uint8_t>(sum / 9);
    }
  }
  std::memcpy(dst, dst + W, W);
  std::memcpy(dst + (height - 1) * W, dst + (height - 2) * W, W);
}
