// The grey-image steps of feature extraction whose forms are chosen at run time: the 3 x 3
// smoothing and the floor sums of the histogram threshold, each in the portable loop and
// the AVX2 form; every form gives the same bytes and sums.
#pragma once
#include <cstdint>

namespace vein {

using SmoothFn = void (*)(const uint8_t* src, uint8_t* dst, int width, int height);
// f0 = the sum over bins j < t of floor(h[j] x rho0 / 65536), f1 = the same over t <= j <
// 255 with rho1; every h[j] below 65536 and rho below 65536, so that each product fits 32
// bits.
using FloorSumsFn = void (*)(const uint32_t h[256], int t, uint32_t rho0, uint32_t rho1, uint64_t* f0,
                             uint64_t* f1);

struct GreyKernelForm {
  const char* name;
  SmoothFn smooth;
  FloorSumsFn floorSums;
};
// The form of the active kernel level, and every form this machine runs (the portable
// one first), for the equivalence tests.
const GreyKernelForm& GreyKernels();
int GreyKernelForms(GreyKernelForm* out, int room);

// The histogram threshold with a given form of the floor sums.
int HistogramThresholdWith(const uint32_t hist[256], FloorSumsFn floorSums);

}  // namespace vein
