/*
 * Portable window sums, and the once-made choice of form: PixelSumForms lists the portable form,
 * then AVX2 only when it has functions, and PixelSums keeps in a static the last entry when the
 * active level allows AVX2, else the first.
 */
#include "core/pixel_sums.h"

#include "core/kernel_level.h"

namespace vein {

void LineSumsPortable(const uint8_t* image, int stride, int columns, int rows, uint8_t* colSum, uint8_t* rowSum) {
  for (int x = 0; x < columns; ++x) colSum[x] = 0;
  for (int y = 0; y < rows; ++y) {
    uint8_t s = 0;
    for (int x = 0; x < columns; ++x) {
      const uint8_t v = image[y * stride + x];
      colSum[x] = static_cast<uint8_t>(colSum[x] + v);
      s = static_cast<uint8_t>(s + v);
    }
    rowSum[y] = s;
  }
}

uint32_t ByteSumPortable(const uint8_t* image, int stride, int columns, int rows) {
  uint32_t sum = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) sum += image[y * stride + x];
  return sum;
}

int PixelSumForms(PixelSumForm* out, int room) {
  int n = 0;
  if (n < room) out[n++] = {"portable", LineSumsPortable, ByteSumPortable};
  const PixelSumForm avx2 = PixelSumsAvx2();
  if (avx2.lines && n < room) out[n++] = avx2;
  return n;
}

const PixelSumForm& PixelSums() {
  static const PixelSumForm best = [] {
    PixelSumForm forms[4];
    const int n = PixelSumForms(forms, 4);
    // When the active level allows AVX2 but the machine form is null, n is 1 and the portable form
    // is chosen.
    return ActiveKernelLevel() >= kKernelAvx2 ? forms[n - 1] : forms[0];
  }();
  return best;
}

}  // namespace vein
