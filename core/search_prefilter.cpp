// The sample lanes of a template and the first sampled XOR phase of the 1:N search over
// a whole grid row, sixteen grid columns to a 256-bit register, chosen at run time where
// the machine has AVX2.
#include "core/search_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRUM_X86 1
#endif

namespace vein {

#ifdef KESTRUM_X86
namespace {

__attribute__((target("avx2"))) uint32_t GridRowPrefilterAvx2(const uint16_t (*lanes)[16], const uint16_t* probeEven,
                                                              int row, int H, int bound) {
  const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                       2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i acc = _mm256_setzero_si256();
  // Byte counts stay below 256: at most nine rows of eight bits.
  for (int r = 0; r < H; r += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes[row + r]));
    const __m256i x = _mm256_xor_si256(t, _mm256_set1_epi16(static_cast<short>(probeEven[r / 4])));
    acc = _mm256_add_epi8(acc, _mm256_shuffle_epi8(lut, _mm256_and_si256(x, nibble)));
    acc = _mm256_add_epi8(acc, _mm256_shuffle_epi8(lut, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
  }
  const __m256i count = _mm256_maddubs_epi16(acc, _mm256_set1_epi8(1));
  const __m256i fail = _mm256_cmpgt_epi16(count, _mm256_set1_epi16(static_cast<short>(bound)));
  // One byte per lane: lanes 0..7 in bits 0..7, lanes 8..15 in bits 16..23.
  const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(fail, fail)));
  const uint32_t failed = (m & 0xFFu) | ((m >> 8) & 0xFF00u);
  return ~failed & 0xFFFFu;
}

// Pixel phase p of a packed row is bit 7 - p of each byte: shifted p places up it is the
// byte's top bit, which movemask gathers. Lane l wants phase 2 (l % 4) shifted down by
// l / 4 samples; the shift is a multiplication (by 1, or the high half of a product by
// 2^(16 - s)).
__attribute__((target("avx2"))) void BuildGridLanesAvx2(const uint8_t* bits, uint16_t mask, GridLanes lanes) {
  const __m256i keep = _mm256_setr_epi16(1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i down = _mm256_setr_epi16(0, 0, 0, 0, short(0x8000), short(0x8000), short(0x8000), short(0x8000),
                                         0x4000, 0x4000, 0x4000, 0x4000, 0x2000, 0x2000, 0x2000, 0x2000);
  const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
  for (int R = 0; R < kMaskRows; R += 2) {
    // Rows up to 70 leave 16 bytes to read within the 1080 bytes of bits.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + R * kMaskBytesPerRow));
    const uint64_t p0 = static_cast<uint16_t>(_mm_movemask_epi8(v));
    const uint64_t p2 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 2)));
    const uint64_t p4 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 4)));
    const uint64_t p6 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 6)));
    const __m256i x = _mm256_set1_epi64x(static_cast<long long>(p0 | p2 << 16 | p4 << 32 | p6 << 48));
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(x, keep), _mm256_mulhi_epu16(x, down));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[R]), _mm256_and_si256(y, m));
  }
}

}  // namespace
#endif

GridRowPrefilter WideGridPrefilter() {
#ifdef KESTRUM_X86
  if (__builtin_cpu_supports("avx2")) return GridRowPrefilterAvx2;
#endif
  return nullptr;
}

GridLaneBuilder WideGridLaneBuilder() {
#ifdef KESTRUM_X86
  if (__builtin_cpu_supports("avx2")) return BuildGridLanesAvx2;
#endif
  return nullptr;
}

}  // namespace vein
