// Vein line filter: four 7 x 7 dark-line detectors, the histogram threshold, the
// binarisation and the morphology that cleans the binary vein image.
#include <cstring>

#include "core/kernel_level.h"
#include "core/line_filter.h"
#include "core/vein_core.h"

namespace {

// The nine distinct kernel weights; products g x w are looked up, never multiplied.
constexpr int kWeights[9] = {4, 6, 8, 14, 28, -2, -4, -6, -8};
int16_t g_products[9][256];  // process-wide, rebuilt by every VeinCore_Init

int WeightIndex(int w) {
  for (int k = 0; k < 9; ++k)
    if (kWeights[k] == w) return k;
  return -1;  // weight 0: no tap
}

// One tap of a kernel: its byte offset inside the window and its product table.
struct Tap {
  int offset;
  const int16_t* table;
};
struct Kernel {
  int count;
  Tap taps[49];
};

int VerticalWeight(int, int j) {
  static const int w[7] = {8, 0, -4, -8, -4, 0, 8};
  return w[j];
}
int HorizontalWeight(int i, int) {
  static const int w[7] = {4, 0, -2, -4, -2, 0, 4};
  return w[i];
}
int DiagonalWeight(int d) {
  static const int w[7] = {-8, -6, -2, 0, 6, 14, 28};
  return w[d];
}
int SlashWeight(int i, int j) { return DiagonalWeight(i + j - 6 < 0 ? 6 - i - j : i + j - 6); }
int BackslashWeight(int i, int j) { return DiagonalWeight(j > i ? j - i : i - j); }

void BuildKernel(Kernel* k, int (*weight)(int, int), int stride) {
  k->count = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      const int idx = WeightIndex(weight(i, j));
      if (idx < 0) continue;
      k->taps[k->count++] = Tap{i * stride + j, g_products[idx]};
    }
}

inline int Response(const Kernel& k, const uint8_t* window) {
  int32_t sum = 0;
  for (int t = 0; t < k.count; ++t) sum += k.taps[t].table[window[k.taps[t].offset]];
  return sum > 0 ? sum : 0;
}

}  // namespace

void BuildFilterTables() {
  for (int k = 0; k < 9; ++k)
    for (int g = 0; g < 256; ++g) g_products[k][g] = static_cast<int16_t>(g * kWeights[k]);
}

void VeinLineResponses(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d, uint32_t hist[256]) {
  static const vein::LineResponsesFn simd =
      vein::ActiveKernelLevel() >= vein::kKernelAvx2 ? vein::LineResponsesSimd() : nullptr;
  if (simd && g >= 16)
    simd(src, stride, dst, g, e, d, hist);
  else
    vein::LineResponsesPortable(src, stride, dst, g, e, d, hist);
}

void vein::LineResponsesPortable(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d,
                                 uint32_t hist[256]) {
  Kernel vertical, horizontal, slash, backslash;
  BuildKernel(&vertical, VerticalWeight, stride);
  BuildKernel(&horizontal, HorizontalWeight, stride);
  BuildKernel(&slash, SlashWeight, stride);
  BuildKernel(&backslash, BackslashWeight, stride);
  for (int r = 0; r < e - d; ++r) {
    const uint8_t* row = src + (d + r) * stride + 1;
    uint8_t* out = dst + r * g;
    for (int c = 0; c < g; ++c) {
      const uint8_t* w = row + c;
      const int sum = Response(vertical, w) + Response(horizontal, w) + Response(slash, w) + Response(backslash, w);
      const int v = sum / 4 > 255 ? 255 : sum / 4;
      out[c] = static_cast<uint8_t>(v);
      ++hist[v];
    }
  }
}

int VeinLineFilter(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d) {
  uint32_t hist[256] = {0};  // gathered in the filter pass itself
  VeinLineResponses(src, stride, dst, g, e, d, hist);
  const int T = HistogramThreshold(hist);
  const int cut = T > 8 ? T - 8 : T;
  // The binarised range is g x e bytes from dst: the filtered rows and d rows after them.
  for (int i = 0; i < g * e; ++i) dst[i] = dst[i] >= cut ? 255 : 0;
  return T;
}

namespace {

// The destination's interior takes the source value, then changes to `to` when any of
// the tested neighbours equals `to` (and the pixel is not already `to`).
template <bool Diagonals>
void Morph(const uint8_t* src, uint8_t* dst, int width, int height, uint8_t to) {
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) {
      const uint8_t* p = src + y * width + x;
      uint8_t v = *p;
      if (v != to) {
        bool hit = p[-1] == to || p[1] == to || p[-width] == to || p[width] == to;
        if (Diagonals && !hit)
          hit = p[-width - 1] == to || p[-width + 1] == to || p[width - 1] == to || p[width + 1] == to;
        if (hit) v = to;
      }
      dst[y * width + x] = v;
    }
}

}  // namespace

void Erode4(const uint8_t* src, uint8_t* dst, int width, int height) { Morph<false>(src, dst, width, height, 0); }
void Dilate4(const uint8_t* src, uint8_t* dst, int width, int height) { Morph<false>(src, dst, width, height, 255); }
void Dilate8(const uint8_t* src, uint8_t* dst, int width, int height) { Morph<true>(src, dst, width, height, 255); }
void Erode8(const uint8_t* src, uint8_t* dst, int width, int height) { Morph<true>(src, dst, width, height, 0); }
