/*
 * Collects the run-time forms of the grey kernels and picks one. The portable loops come first
 * when there is room, and the AVX2 form follows only when its factory returns a smoothing
 * function. GreyKernels fixes the chosen form on its first call.
 */
#include "core/grey_kernels.h"

#include <cstring>

#include "core/kernel_level.h"

namespace vein {

namespace {

void SmoothPortable(const uint8_t* src, uint8_t* dst, int width, int height) {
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
  // Rows 0 and height - 1 are copied from the smoothed rows 1 and height - 2, so this must follow
  // the loop.
  std::memcpy(dst, dst + W, W);
  std::memcpy(dst + (height - 1) * W, dst + (height - 2) * W, W);
}

void FloorSumsPortable(const uint32_t h[256], int t, uint32_t rho0, uint32_t rho1, uint64_t* f0, uint64_t* f1) {
  uint64_t a = 0, b = 0;
  for (int j = 0; j < t; ++j) a += (h[j] * rho0) >> 16;
  for (int j = t; j < 255; ++j) b += (h[j] * rho1) >> 16;
  *f0 = a;
  *f1 = b;
}

}  // namespace

GreyKernelForm GreyKernelsAvx2();  // grey_kernels_avx2.cpp: no functions when the machine lacks AVX2

int GreyKernelForms(GreyKernelForm* out, int room) {
  int n = 0;
  if (n < room) out[n++] = {"portable", SmoothPortable, FloorSumsPortable};
  const GreyKernelForm avx2 = GreyKernelsAvx2();
  if (n < room && avx2.smooth) out[n++] = avx2;
  return n;
}

const GreyKernelForm& GreyKernels() {
  static const GreyKernelForm best = [] {
    GreyKernelForm forms[4];
    const int n = GreyKernelForms(forms, 4);
    // The last form is the AVX2 one only when it was added; otherwise forms[n - 1] is the portable
    // form.
    return ActiveKernelLevel() >= kKernelAvx2 ? forms[n - 1] : forms[0];
  }();
  return best;
}

}  // namespace vein
