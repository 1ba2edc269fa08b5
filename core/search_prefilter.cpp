// The first sampled XOR phase of the 1:N search over a whole grid row, sixteen grid
// columns to a 256-bit register, chosen at run time where the machine has AVX2.
#include "core/search_scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRUM_X86 1
#endif

namespace vein {

#ifdef KESTRUM_X86
namespace {

__attribute__((target("avx2"))) uint32_t GridRowPrefilterAvx2(const uint16_t (*lanes)[18], const uint16_t* probeEven,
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

}  // namespace
#endif

GridRowPrefilter WideGridPrefilter() {
#ifdef KESTRUM_X86
  if (__builtin_cpu_supports("avx2")) return GridRowPrefilterAvx2;
#endif
  return nullptr;
}

}  // namespace vein
