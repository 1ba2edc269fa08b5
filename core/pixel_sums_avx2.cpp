// Window sums 32 bytes at a time (AVX2, chosen at run time): column sums as byte adds,
// which wrap at 256 as the byte counters do, row and region sums as sums of absolute
// differences against zero, exact in 64-bit lanes. A row's last partial vector is the
// row's last 32 bytes with the ones before the tail masked off (copied into zeros in rows
// shorter than 32), so no byte outside the window is read.
#include "core/pixel_sums.h"

#include "core/kernel_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstring>

namespace vein {

namespace {

// The last `rest` bytes of a row of `columns` bytes (rest 1..31), in the top lanes: read
// from inside the row where it is at least 32 bytes long, else copied into zeros.
__attribute__((target("avx2"))) inline __m256i Tail(const uint8_t* row, int columns, int rest) {
  if (columns >= 32) {
    alignas(32) static const uint8_t kKeep[64] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m256i keep = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + rest));
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + columns - 32)), keep);
  }
  alignas(32) uint8_t buf[32] = {};
  std::memcpy(buf + 32 - rest, row, static_cast<size_t>(rest));
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(buf));
}

__attribute__((target("avx2"))) inline uint32_t Lanes(__m256i s) {
  const __m128i t = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  return static_cast<uint32_t>(_mm_cvtsi128_si64(t) + _mm_extract_epi64(t, 1));
}

// FULL whole vectors a row (the column counters stay in registers), then the tail.
template <int FULL>
__attribute__((target("avx2"))) void LineSumsOf(const uint8_t* image, int stride, int columns, int rows,
                                                uint8_t* colSum, uint8_t* rowSum) {
  const int rest = columns - 32 * FULL;
  const __m256i zero = _mm256_setzero_si256();
  __m256i col[FULL + 1];
  for (int k = 0; k <= FULL; ++k) col[k] = zero;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = image + static_cast<long>(y) * stride;
    __m256i s = zero;
    for (int k = 0; k < FULL; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k));
      col[k] = _mm256_add_epi8(col[k], v);
      s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
    }
    if (rest) {
      const __m256i v = Tail(row, columns, rest);
      col[FULL] = _mm256_add_epi8(col[FULL], v);
      s = _mm256_add_epi64(s, _mm256_sad_epu8(v, zero));
    }
    rowSum[y] = static_cast<uint8_t>(Lanes(s));
  }
  alignas(32) uint8_t out[32 * (FULL + 1)];
  for (int k = 0; k <= FULL; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(out + 32 * k), col[k]);
  std::memcpy(colSum, out, static_cast<size_t>(32 * FULL));
  // The tail's counters sit in the top lanes of its vector.
  if (rest) std::memcpy(colSum + 32 * FULL, out + 32 * FULL + 32 - rest, static_cast<size_t>(rest));
}

__attribute__((target("avx2"))) void LineSumsAvx2(const uint8_t* image, int stride, int columns, int rows,
                                                  uint8_t* colSum, uint8_t* rowSum) {
  switch (columns / 32) {
    case 0: return LineSumsOf<0>(image, stride, columns, rows, colSum, rowSum);
    case 1: return LineSumsOf<1>(image, stride, columns, rows, colSum, rowSum);
    case 2: return LineSumsOf<2>(image, stride, columns, rows, colSum, rowSum);
    case 3: return LineSumsOf<3>(image, stride, columns, rows, colSum, rowSum);
    case 4: return LineSumsOf<4>(image, stride, columns, rows, colSum, rowSum);
    case 5: return LineSumsOf<5>(image, stride, columns, rows, colSum, rowSum);
    case 6: return LineSumsOf<6>(image, stride, columns, rows, colSum, rowSum);
    case 7: return LineSumsOf<7>(image, stride, columns, rows, colSum, rowSum);
    default: return LineSumsOf<8>(image, stride, columns, rows, colSum, rowSum);
  }
}

__attribute__((target("avx2"))) uint32_t ByteSumAvx2(const uint8_t* image, int stride, int columns, int rows) {
  const int full = columns / 32, rest = columns % 32;
  const __m256i zero = _mm256_setzero_si256();
  __m256i s = zero;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = image + static_cast<long>(y) * stride;
    for (int k = 0; k < full; ++k)
      s = _mm256_add_epi64(s, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32 * k)), zero));
    if (rest) s = _mm256_add_epi64(s, _mm256_sad_epu8(Tail(row, columns, rest), zero));
  }
  return Lanes(s);
}

}  // namespace

PixelSumForm PixelSumsAvx2() {
  if (MachineKernelLevel() >= kKernelAvx2) return {"avx2", LineSumsAvx2, ByteSumAvx2};
  return {"avx2", nullptr, nullptr};
}

}  // namespace vein

#else

namespace vein {
PixelSumForm PixelSumsAvx2() { return {"avx2", nullptr, nullptr}; }
}  // namespace vein

#endif
