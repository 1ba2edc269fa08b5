#include "core/sample_masks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vein {

#if !defined(__SSE2__)
namespace {

// 8 x 8 bit transpose: bit 8 r + c of the result is bit 8 c + r of x.
inline uint64_t Transpose8(uint64_t x) {
  uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

}  // namespace

#endif

void BuildSampleMasks(const uint8_t* bits, SampleMasks* out) {
#if defined(__SSE2__)
  // Pixel phase p is bit 7 - p of each byte: shifted p places up within 16-bit lanes it
  // becomes the byte's top bit, which movemask gathers, one bit per byte of the row.
  for (int r = 0; r < kMaskRows; ++r) {
    uint8_t row[16] = {};
    std::memcpy(row, bits + r * kMaskBytesPerRow, kMaskBytesPerRow);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    out->m[r][0] = static_cast<uint16_t>(_mm_movemask_epi8(v) & 0x7FFF);
    out->m[r][1] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 1)) & 0x7FFF);
    out->m[r][2] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 2)) & 0x7FFF);
    out->m[r][3] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 3)) & 0x7FFF);
    out->m[r][4] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 4)) & 0x7FFF);
    out->m[r][5] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 5)) & 0x7FFF);
    out->m[r][6] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 6)) & 0x7FFF);
    out->m[r][7] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 7)) & 0x7FFF);
  }
#else
  for (int r = 0; r < kMaskRows; ++r) {
    const uint8_t* row = bits + r * kMaskBytesPerRow;
    uint64_t lo, hi = 0;
    std::memcpy(&lo, row, 8);
    std::memcpy(&hi, row + 8, 7);
    // Byte c of a transposed word holds bit c of each of the eight bytes; pixel phase
    // p is bit 7 - p of a byte.
    const uint64_t tl = Transpose8(lo), th = Transpose8(hi);
    for (int p = 0; p < 8; ++p) {
      const int c = 7 - p;
      out->m[r][p] = static_cast<uint16_t>(((tl >> (8 * c)) & 0xFF) | (((th >> (8 * c)) & 0x7F) << 8));
    }
  }
#endif
}

}  // namespace vein
