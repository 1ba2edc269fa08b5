// The four dark-line detectors over sixteen output pixels at once (AVX2, chosen at run
// time). Each kernel's response is split into its positive and negative taps, both
// summed in unsigned 16-bit lanes (at most 255 x 148 = 37740, so the sums are exact);
// max(0, pos - neg) is one saturating subtraction, and the clipped sum of the four, whose
// quarter is capped at 255 anyway, may saturate at 65535 without changing the result.
#include "core/line_filter.h"

#include "core/kernel_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace vein {

namespace {

constexpr int kVertical[7] = {8, 0, -4, -8, -4, 0, 8};
constexpr int kHorizontal[7] = {4, 0, -2, -4, -2, 0, 4};
constexpr int kDiagonal[7] = {-8, -6, -2, 0, 6, 14, 28};
constexpr int Abs(int v) { return v < 0 ? -v : v; }

struct Sums {
  __m256i pos[4], neg[4];
};

__attribute__((target("avx2"), always_inline)) inline void Tap(Sums* s, __m256i p, int k, int w) {
  if (w > 0) s->pos[k] = _mm256_add_epi16(s->pos[k], _mm256_mullo_epi16(p, _mm256_set1_epi16(static_cast<short>(w))));
  if (w < 0) s->neg[k] = _mm256_add_epi16(s->neg[k], _mm256_mullo_epi16(p, _mm256_set1_epi16(static_cast<short>(-w))));
}

// Sixteen output pixels whose windows start at row0 + column (1 + c).
__attribute__((target("avx2"))) __m128i Block(const uint8_t* row0, int stride) {
  Sums s;
  for (int k = 0; k < 4; ++k) s.pos[k] = s.neg[k] = _mm256_setzero_si256();
#pragma GCC unroll 7
  for (int i = 0; i < 7; ++i) {
    const uint8_t* row = row0 + i * stride;
#pragma GCC unroll 7
    for (int j = 0; j < 7; ++j) {
      const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j)));
      Tap(&s, p, 0, kVertical[j]);
      Tap(&s, p, 1, kHorizontal[i]);
      Tap(&s, p, 2, kDiagonal[Abs(i + j - 6)]);
      Tap(&s, p, 3, kDiagonal[Abs(j - i)]);
    }
  }
  __m256i total = _mm256_subs_epu16(s.pos[0], s.neg[0]);
  for (int k = 1; k < 4; ++k) total = _mm256_adds_epu16(total, _mm256_subs_epu16(s.pos[k], s.neg[k]));
  const __m256i v = _mm256_min_epu16(_mm256_srli_epi16(total, 2), _mm256_set1_epi16(255));
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) void ResponsesAvx2(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d,
                                                  uint32_t hist[256]) {
  for (int r = 0; r < e - d; ++r) {
    const uint8_t* row = src + (d + r) * stride + 1;
    uint8_t* out = dst + r * g;
    // The last block overlaps the one before it when g is not a multiple of 16.
    for (int c = 0;; c += 16) {
      if (c > g - 16) c = g - 16;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), Block(row + c, stride));
      if (c == g - 16) break;
    }
    for (int c = 0; c < g; ++c) ++hist[out[c]];
  }
}

}  // namespace

LineResponsesFn LineResponsesSimd() {
  if (MachineKernelLevel() >= kKernelAvx2) return ResponsesAvx2;
  return nullptr;
}

}  // namespace vein

#else

namespace vein {
LineResponsesFn LineResponsesSimd() { return nullptr; }
}  // namespace vein

#endif
