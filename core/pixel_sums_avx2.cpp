// Window sums 32 bytes at a time (AVX2, chosen at run time): column sums as byte adds,
// which wrap at 256 as the byte counters do, row and region sums as sums of absolute
// differences against zero, exact in 64-bit lanes. A row's last partial vector is copied
// into zeros first, so no byte outside the window is read.
#include "core/pixel_sums.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

namespace vein {

namespace {

__attribute__((target("avx2"))) inline __m256i Tail(const uint8_t* p, int n) {
  alignas(32) uint8_t buf[32] = {};
  std::memcpy(buf, p, static_cast<size_t>(n));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(buf));
}

__attribute__((target("avx2"))) inline uint32_t Lanes(__m256i s) {
  const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si64(t) + _mm_extract_epi64(t, 1));
}

__attribute__((target("avx2"))) void LineSumsAvx2(const uint8_t* image, int stride, int columns, int rows,
                                                  uint8_t* colSum, uint8_t* rowSum) {
  const int full = columns / 32, rest = columns % 32;
  __m256i col[8];
  for (int k = 0; k <= full && k < 8; ++k) col[k] = _mm256_setzero_si256();
  const __m256i zero = _mm256_setzero_si256();
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = image + static_cast<long>(y) * stride;
    __m256i s = zero;
    for (int k = 0; k < full; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k));
      col[k] = _mm256_add_epi8(col[k], v);
      s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
    }
    if (rest) {
      const __m256i v = Tail(row + 32 * full, rest);
      col[full] = _mm256_add_epi8(col[full], v);
      s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
    }
    rowSum[y] = static_cast<uint8_t>(Lanes(s));
  }
  alignas(32) uint8_t out[32 * 9];
  for (int k = 0; k < full; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32 * k), col[k]);
  if (rest) _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32 * full), col[full]);
  std::memcpy(colSum, out, static_cast<size_t>(columns));
}

__attribute__((target("avx2"))) uint32_t ByteSumAvx2(const uint8_t* image, int stride, int columns, int rows) {
  const int full = columns / 32, rest = columns % 32;
  const __m256i zero = _mm256_setzero_si256();
  __m256i s = zero;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = image + static_cast<long>(y) * stride;
    for (int k = 0; k < full; ++k)
      s = _mm256_add_epi64(s, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k)), zero));
    if (rest) s = _mm256_add_epi64(s, _mm256_sad_epu8(Tail(row + 32 * full, rest), zero));
  }
  return Lanes(s);
}

}  // namespace

PixelSumForm PixelSumsAvx2() {
  if (__builtin_cpu_supports("avx2")) return {"avx2", LineSumsAvx2, ByteSumAvx2};
  return {"avx2", nullptr, nullptr};
}

}  // namespace vein

#else

namespace vein {
PixelSumForm PixelSumsAvx2() { return {"avx2", nullptr, nullptr}; }
}  // namespace vein

#endif
