// The AVX2 forms of the grey kernels: the 3 x 3 smoothing sixteen pixels at a time (sums of
// at most 9 x 255 = 2295 in 16-bit lanes; floor(sum / 9) is the high half of sum x 7282,
// exact below 9 x 7282 / 0.2222 > 2295), and the floor sums eight bins at a time.
#include "core/grey_kernels.h"

#include "core/kernel_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

namespace vein {

namespace {

__attribute__((target("avx2"))) inline __m256i Wide(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void SmoothAvx2(const uint8_t* src, uint8_t* dst, int width, int height) {
  const int W = width;
  const __m256i ninth = _mm256_set1_epi16(7282);
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* p = src + y * W;
    uint8_t* q = dst + y * W;
    const uint8_t first = p[0], last = p[W - 1];
    int x = 1;
    // Sixteen outputs read columns x - 1 .. x + 16 of the three rows.
    for (; x + 17 <= W; x += 16) {
      __m256i sum = _mm256_setzero_si256();
      for (int dy = -1; dy <= 1; ++dy) {
        const uint8_t* r = p + dy * W + x;
        sum = _mm256_add_epi16(sum, _mm256_add_epi16(_mm256_add_epi16(Wide(r - 1), Wide(r)), Wide(r + 1)));
      }
      const __m256i div = _mm256_mulhi_epu16(sum, ninth);
      const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(div), _mm256_extracti128_si256(div, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + x), bytes);
    }
    for (; x < W - 1; ++x) {
      const int sum = p[x - W - 1] + p[x - W] + p[x - W + 1] + p[x - 1] + p[x] + p[x + 1] + p[x + W - 1] +
                      p[x + W] + p[x + W + 1];
      q[x] = static_cast<uint8_t>(sum / 9);
    }
    q[0] = first;
    q[W - 1] = last;
  }
  std::memcpy(dst, dst + W, W);
  std::memcpy(dst + (height - 1) * W, dst + (height - 2) * W, W);
}

__attribute__((target("avx2"))) void FloorSumsAvx2(const uint32_t h[256], int t, uint32_t rho0, uint32_t rho1,
                                                   uint64_t* f0, uint64_t* f1) {
  const __m256i r0 = _mm256_set1_epi32(static_cast<int>(rho0)), r1 = _mm256_set1_epi32(static_cast<int>(rho1));
  const __m256i limit = _mm256_set1_epi32(t);
  __m256i j = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i eight = _mm256_set1_epi32(8);
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  // Bins 0..247 in vectors; 248..254 below.
  for (int at = 0; at < 248; at += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + at));
    const __m256i lower = _mm256_cmpgt_epi32(limit, j);  // j < t
    const __m256i x = _mm256_srli_epi32(_mm256_mullo_epi32(v, _mm256_blendv_epi8(r1, r0, lower)), 16);
    a = _mm256_add_epi32(a, _mm256_and_si256(x, lower));
    b = _mm256_add_epi32(b, _mm256_andnot_si256(lower, x));
    j = _mm256_add_epi32(j, eight);
  }
  alignas(32) uint32_t la[8], lb[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(la), a);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lb), b);
  uint64_t sa = 0, sb = 0;
  for (int l = 0; l < 8; ++l) {
    sa += la[l];
    sb += lb[l];
  }
  for (int k = 248; k < 255; ++k) (k < t ? sa : sb) += (h[k] * (k < t ? rho0 : rho1)) >> 16;
  *f0 = sa;
  *f1 = sb;
}

}  // namespace

GreyKernelForm GreyKernelsAvx2() {
  if (MachineKernelLevel() >= kKernelAvx2) return {"avx2", SmoothAvx2, FloorSumsAvx2};
  return {"avx2", nullptr, nullptr};
}

}  // namespace vein

#else

namespace vein {
GreyKernelForm GreyKernelsAvx2() { return {"avx2", nullptr, nullptr}; }
}  // namespace vein

#endif
