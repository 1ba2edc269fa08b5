// Column, row and region sums of windows of feature bytes, in the machine's SIMD form
// where it has one (chosen at run time) and in the portable loop: the quality check and
// the window statistics each probe runs before a search, and the region tests of the
// feature pipeline.
#pragma once
#include <cstdint>

namespace vein {

// colSum[x], x below columns, and rowSum[y], y below rows, of the window: each a byte
// counter that wraps at 256. At most 256 columns.
using LineSumsFn = void (*)(const uint8_t* image, int stride, int columns, int rows, uint8_t* colSum,
                            uint8_t* rowSum);
// The exact sum of the window's bytes.
using ByteSumFn = uint32_t (*)(const uint8_t* image, int stride, int columns, int rows);

struct PixelSumForm {
  const char* name;
  LineSumsFn lines;
  ByteSumFn sum;
};

// The fastest form the machine runs.
const PixelSumForm& PixelSums();
// Every form this machine runs, the portable one first, for the equivalence tests.
int PixelSumForms(PixelSumForm* out, int room);

void LineSumsPortable(const uint8_t* image, int stride, int columns, int rows, uint8_t* colSum, uint8_t* rowSum);
uint32_t ByteSumPortable(const uint8_t* image, int stride, int columns, int rows);
// The AVX2 form, null when the machine lacks it.
PixelSumForm PixelSumsAvx2();

}  // namespace vein
