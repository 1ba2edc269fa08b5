// Contrast stretch and 3 x 3 smoothing of the resampled grey image (the smoothing in the
// form of the active kernel level, grey_kernels.h).
#include <cstring>

#include "core/grey_kernels.h"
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
  vein::GreyKernels().smooth(src, dst, width, height);
}
