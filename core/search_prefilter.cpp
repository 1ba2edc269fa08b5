// The sample lanes of a template and the first two sampled XOR phases of the 1:N search
// over every grid origin of a window, sixteen grid columns to a register, chosen at run
// time: the 16-bit population count of AVX-512 where the machine has it (two grid rows to
// a 512-bit register), else AVX2 nibble lookups.
#include "core/search_scan.h"

#include "core/kernel_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRUM_X86 1
#endif

namespace vein {

#ifdef KESTRUM_X86
namespace {

// 16-bit lanes that fail a compare, as a bit mask: one byte per lane, lanes 0..7 in
// bits 0..7, lanes 8..15 in bits 16..23.
__attribute__((target("avx2"))) inline uint32_t FailedLanes(__m256i fail) {
  const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(fail, fail)));
  return (m & 0xFFu) | ((m >> 8) & 0xFF00u);
}

__attribute__((target("avx2"))) inline __m256i PopBytes(__m256i x) {
  const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                       2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_add_epi8(_mm256_shuffle_epi8(lut, _mm256_and_si256(x, nibble)),
                         _mm256_shuffle_epi8(lut, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

// N sampled rows a phase (window height up to 8 N), unrolled, from the nibble planes of
// the template's lanes and the probe's tables made in the plan (ProbeSamples::Tables): a
// table lookup gives, for 32 nibbles at once, the count of bits in which each differs from
// the probe's nibble, each half of the register against its own nibble. A lane's count
// stays below 256 (at most 9 rows of 12 samples a phase), so counts are bytes. Phase 1 of
// eight grid rows runs at once, without a branch, so that the rows overlap in the
// pipeline; phase 2 then runs on the rows with a lane within bound1.

// acc plus the counts of the 32 nibbles at `planes` in `table`. The empty asm keeps the
// additions a chain: regrouped into a tree, the compiler takes every lookup first and
// spills them.
__attribute__((target("avx2"))) inline __m256i AddCounts(__m256i acc, const uint8_t* planes, __m256i table) {
  acc = _mm256_add_epi8(acc, _mm256_shuffle_epi8(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes))));
  __asm__("" : "+x"(acc));
  return acc;
}

// One phase of G grid rows whose lane rows follow one another from b on, lanes from `lane`
// on: sampled row q of the G rows is lane rows b + 4 q .. b + 4 q + G - 1, each against the
// same table, so that a table is read once for the G rows and their counts stay in
// registers. out[k]: the counts of lane row b + k, a byte a lane.
template <int N, int G>
__attribute__((target("avx2"))) inline void PlaneRowGroup(const GridLanes& t, int b, int lane,
                                                          const ProbeSamples::Tables& p, __m128i* out) {
  __m256i acc[G];
#pragma GCC unroll 8
  for (int k = 0; k < G; ++k) acc[k] = _mm256_setzero_si256();
#pragma GCC unroll 9
  for (int q = 0; q < N; ++q) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.low[q]));
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) acc[k] = AddCounts(acc[k], &t.low[b + 4 * q + k][lane], table);
  }
  // With an odd count the last pair's second half (the row after the window) meets a
  // table of zeros.
#pragma GCC unroll 5
  for (int q = 0; q < N; q += 2) {
    const __m256i table = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.pairs[q / 2]));
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) acc[k] = AddCounts(acc[k], &t.pairs[b + 4 * q + k][lane], table);
  }
#pragma GCC unroll 8
  for (int k = 0; k < G; ++k)
    out[k] = _mm_add_epi8(_mm256_castsi256_si128(acc[k]), _mm256_extracti128_si256(acc[k], 1));
}

// Grid rows g .. g + 7 lie two image rows apart, in ascending order.
__attribute__((target("avx2"))) inline bool EightFollowOneAnother(const int* rows, int g) {
  const __m256i want = _mm256_add_epi32(_mm256_set1_epi32(rows[g]), _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14));
  const __m256i have = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + g));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(have, want)) == -1;
}

// The lanes 0..13 whose byte counts are at most the bound's.
__attribute__((target("avx2"))) inline uint32_t Within(__m128i counts, __m128i bound) {
  const __m128i over = _mm_subs_epu8(counts, bound);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()))) & 0x3FFFu;
}

// The rows of a group, phase 1 in one: phase 2 runs on the rows with a lane within bound1,
// which keep their sums; the others pass nothing. A group where no lane of any row is
// within the bound (the usual case) ends after one compare. Returns the union of the pass
// masks.
template <int N, int G>
__attribute__((target("avx2"))) inline uint32_t FinishGroup(const GridLanes& t, const ProbeSamples& probe,
                                                             const int* rows, const __m128i* one, int g, __m128i b1,
                                                             __m128i b2, uint32_t* pass, uint16_t (*sums)[16]) {
  __m128i least = one[0];
#pragma GCC unroll 8
  for (int k = 1; k < G; ++k) least = _mm_min_epu8(least, one[k]);
  uint32_t any = 0;
  if (!Within(least, b1)) {
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) pass[g + k] = 0;
    return 0;
  }
  for (int k = 0; k < G; ++k) {
    const uint32_t first = Within(one[k], b1);
    pass[g + k] = 0;
    if (!first) continue;
    __m128i two;
    PlaneRowGroup<N, 1>(t, rows[g + k] / 2, 2, probe.oddTables, &two);
    two = _mm_add_epi8(one[k], two);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[g + k]), _mm256_cvtepu8_epi16(two));
    pass[g + k] = first & Within(two, b2);
    any |= pass[g + k];
  }
  return any;
}

template <int N>
__attribute__((target("avx2"))) inline uint32_t NibbleGrid(const GridLanes& t, const ProbeSamples& probe,
                                                           const int* rows, int count, __m128i b1, __m128i b2,
                                                           uint32_t* pass, uint16_t (*sums)[16]) {
  uint32_t any = 0;
  // Runs of eight grid rows two image rows apart (the default grid's, in ascending order)
  // are taken at once; other rows one by one.
  for (int g = 0; g < count;) {
    __m128i one[8];
    if (g + 8 <= count && EightFollowOneAnother(rows, g)) {
      PlaneRowGroup<N, 8>(t, rows[g] / 2, 0, probe.evenTables, one);
      any |= FinishGroup<N, 8>(t, probe, rows, one, g, b1, b2, pass, sums);
      g += 8;
    } else {
      PlaneRowGroup<N, 1>(t, rows[g] / 2, 0, probe.evenTables, one);
      any |= FinishGroup<N, 1>(t, probe, rows, one, g, b1, b2, pass, sums);
      g += 1;
    }
  }
  return any;
}

template <int N>
__attribute__((target("avx2"))) uint32_t NibbleWindows(const GridLanes& t, const ProbeSamples* const* probes,
                                                       int windows, const int* rows, int count, int bound1, int bound2,
                                                       uint32_t* pass, uint16_t (*sums)[16]) {
  // Counts stay below 255: a bound at or above it passes every count.
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(bound1 < 255 ? bound1 : 255)),
                b2 = _mm_set1_epi8(static_cast<char>(bound2 < 255 ? bound2 : 255));
  uint32_t any = 0;
  for (int w = 0; w < windows; ++w)
    if (NibbleGrid<N>(t, *probes[w], rows, count, b1, b2, pass + w * count, sums + w * count)) any |= 1u << w;
  return any;
}

__attribute__((target("avx2"))) uint32_t GridPrefilterAvx2(const GridLanes& t, const ProbeSamples* const* probes,
                                                           int windows, const int* rows, int count, int H, int bound1,
                                                           int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  switch ((H + 7) / 8) {
    case 1: return NibbleWindows<1>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 2: return NibbleWindows<2>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 3: return NibbleWindows<3>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 4: return NibbleWindows<4>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 5: return NibbleWindows<5>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 6: return NibbleWindows<6>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 7: return NibbleWindows<7>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 8: return NibbleWindows<8>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    case 9: return NibbleWindows<9>(t, probes, windows, rows, count, bound1, bound2, pass, sums);
    default: return GridPrefilterPortable(t, probes, windows, rows, count, H, bound1, bound2, pass, sums);
  }
}

// Lane l wants phase 2 (l % 4) of a row's sample masks shifted down by l / 4 samples: the
// high half of a product by 2^(16 - s) (s = 0: the lane as it is).
__attribute__((target("avx2"))) inline __m256i ShiftDownFactors(int vector) {
  alignas(32) uint16_t f[16];
  for (int t = 0; t < 16; ++t) {
    const int s = (16 * vector + t) >> 2;
    f[t] = s == 0 ? 0 : static_cast<uint16_t>(1u << (16 - s));
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
}

// Two rows of 16 byte lanes from two of 16-bit lanes, each in order.
__attribute__((target("avx2"))) inline __m256i PackPlanes(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

// Bits 4-7 of each lane.
__attribute__((target("avx2"))) inline __m256i MiddleNibbles(__m256i lanes) {
  return _mm256_and_si256(_mm256_srli_epi16(lanes, 4), _mm256_set1_epi16(0x000F));
}

// The lanes of rows R and R + 2 (lane rows R / 2 and R / 2 + 1) from one load and four bit
// gatherings: pixel phase p is bit 7 - p of each byte, shifted p places up it is the byte's
// top bit, which movemask gathers. Stores their lanes and low planes; y: the lanes.
__attribute__((target("avx2"))) inline void LanePair(const uint8_t* bits, int R, GridLanes* t, __m256i* y) {
  // Lane l wants phase 2 (l % 4) shifted down by l / 4 samples: the high half of a product
  // by 2^(16 - s); the first four lanes (s = 0) keep the gathering as it is.
  const __m256i down = _mm256_setr_epi16(0, 0, 0, 0, 1 << 15, 1 << 15, 1 << 15, 1 << 15, 1 << 14, 1 << 14, 1 << 14,
                                         1 << 14, 1 << 13, 1 << 13, 1 << 13, 1 << 13);
  // The four gatherings' words of row R (low halves) first, then of row R + 2.
  const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  // Rows up to 70 leave 16 bytes to read within the 1080 bytes of bits; the sixteenth byte
  // (bit 15) belongs to the next row and no lane takes it.
  const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(bits + (R + 2) * kMaskBytesPerRow),
                                        reinterpret_cast<const __m128i*>(bits + R * kMaskBytesPerRow));
  __m128i m = _mm_cvtsi32_si128(_mm256_movemask_epi8(v));
  m = _mm_insert_epi32(m, _mm256_movemask_epi8(_mm256_slli_epi16(v, 2)), 1);
  m = _mm_insert_epi32(m, _mm256_movemask_epi8(_mm256_slli_epi16(v, 4)), 2);
  m = _mm_insert_epi32(m, _mm256_movemask_epi8(_mm256_slli_epi16(v, 6)), 3);
  m = _mm_shuffle_epi8(m, order);
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m256i x = _mm256_broadcastq_epi64(h ? _mm_unpackhi_epi64(m, m) : m);
    y[h] = _mm256_and_si256(_mm256_blend_epi32(_mm256_mulhi_epu16(x, down), x, 0x03), _mm256_set1_epi16(0x0FFF));
    const int i = R / 2 + h;
    _mm256_store_si256(reinterpret_cast<__m256i*>(t->lanes[i]), y[h]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(t->low[i]),
                       PackPlanes(_mm256_and_si256(y[h], _mm256_set1_epi16(0x000F)), _mm256_srli_epi16(y[h], 8)));
  }
}

// Lanes and both planes in one pass, four lane rows a step: a lane row's pairs plane is
// made when the lanes four rows on are, from registers.
__attribute__((target("avx2"))) void FillGridLanesAvx2(const uint8_t* bits, GridLanes* t) {
  __m256i* pairs = reinterpret_cast<__m256i*>(t->pairs);
  __m256i before[4];
  LanePair(bits, 0, t, before);
  LanePair(bits, 4, t, before + 2);
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) before[k] = MiddleNibbles(before[k]);
  for (int R = 8; R < kMaskRows; R += 8) {
    __m256i y[4];
    LanePair(bits, R, t, y);
    LanePair(bits, R + 4, t, y + 2);
    const int i = R / 2 - 4;
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m256i middle = MiddleNibbles(y[k]);
      pairs[i + k] = PackPlanes(before[k], middle);
      before[k] = middle;
    }
  }
  const int last = kGridLaneRows - 1;
  const __m256i zero = _mm256_setzero_si256();
  for (int k = 0; k < 4; ++k) pairs[last - 4 + k] = PackPlanes(before[k], zero);
  _mm256_store_si256(reinterpret_cast<__m256i*>(t->lanes[last]), zero);
  _mm256_store_si256(reinterpret_cast<__m256i*>(t->low[last]), zero);
  pairs[last] = zero;
}

// The same with the 16-bit population count of AVX-512 (BITALG) on 256-bit vectors.
__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) inline __m256i PhaseBitalg(const uint16_t (*lanes)[16],
                                                                                      int lane, const uint16_t* probe,
                                                                                      int row, int H) {
  __m256i acc = _mm256_setzero_si256();
  for (int r = 0; r < H; r += 8) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&lanes[(row + r) / 2][lane]));
    acc = _mm256_add_epi16(acc,
                           _mm256_popcnt_epi16(_mm256_xor_si256(t, _mm256_set1_epi16(static_cast<short>(probe[r / 4])))));
  }
  return acc;
}

__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) uint32_t GridPrefilterBitalg(
    const uint16_t (*lanes)[16], const uint16_t* probeEven, const uint16_t* probeOdd, const int* rows, int count, int H,
    int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  const __m256i b1 = _mm256_set1_epi16(static_cast<short>(bound1));
  const __m256i b2 = _mm256_set1_epi16(static_cast<short>(bound2));
  uint32_t any = 0;
  for (int g = 0; g < count; ++g) {
    const __m256i one = PhaseBitalg(lanes, 0, probeEven, rows[g], H);
    const __mmask16 pass1 = _mm256_cmple_epi16_mask(one, b1) & 0x3FFF;
    if (!pass1) {
      pass[g] = 0;
      continue;
    }
    const __m256i two = _mm256_add_epi16(one, PhaseBitalg(lanes, 2, probeOdd, rows[g], H));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[g]), two);
    pass[g] = _mm256_mask_cmple_epi16_mask(pass1, two, b2);
    any |= pass[g];
  }
  return any;
}

// Two grid rows to a 512-bit register: the lanes of grid row g in the low half, of g + 1
// in the high half, against the same probe samples. N sample rows (window height up to
// 8 N), unrolled, the probe's samples broadcast once. Rows two apart lie side by side in
// the lanes: one load brings both (and, from lane 2 on, the low half's lanes 14 and 15
// from the next row, which never pass); other pairs are put together from two halves.
template <int N, bool kAdjacent>
__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) inline __m512i PairRows(const uint16_t (*lanes)[16],
                                                                                   int lane, const __m512i* probe,
                                                                                   int row0, int row1) {
  __m512i acc = _mm512_setzero_si512();
#pragma GCC unroll 9
  for (int q = 0; q < N; ++q) {
    __m512i t;
    if (kAdjacent) {
      t = _mm512_loadu_si512(&lanes[row0 / 2 + 4 * q][lane]);
    } else {
      const __m256i* lo = reinterpret_cast<const __m256i*>(&lanes[row0 / 2 + 4 * q][lane]);
      const __m256i* hi = reinterpret_cast<const __m256i*>(&lanes[row1 / 2 + 4 * q][lane]);
      t = _mm512_mask_broadcast_i64x4(_mm512_maskz_broadcast_i64x4(0x0F, _mm256_loadu_si256(lo)), 0xF0,
                                      _mm256_loadu_si256(hi));
    }
    acc = _mm512_add_epi16(acc, _mm512_popcnt_epi16(_mm512_xor_si512(t, probe[q])));
  }
  return acc;
}

template <int N, bool kAdjacent>
__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) inline uint32_t PairPass(const uint16_t (*lanes)[16],
                                                                                    const __m512i* even,
                                                                                    const __m512i* odd, int row0,
                                                                                    int row1, __m512i b1, __m512i b2,
                                                                                    uint16_t (*sums)[16]) {
  const __m512i one = PairRows<N, kAdjacent>(lanes, 0, even, row0, row1);
  const __mmask32 pass1 = _mm512_cmple_epi16_mask(one, b1) & 0x3FFF3FFFu;
  if (!pass1) return 0;
  const __m512i two = _mm512_add_epi16(one, PairRows<N, kAdjacent>(lanes, 2, odd, row0, row1));
  _mm512_storeu_si512(sums, two);
  return _mm512_mask_cmple_epi16_mask(pass1, two, b2);
}

template <int N>
__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) uint32_t PairsOf(const uint16_t (*lanes)[16],
                                                                            const uint16_t* probeEven,
                                                                            const uint16_t* probeOdd, const int* rows,
                                                                            int count, int bound1, int bound2,
                                                                            uint32_t* pass, uint16_t (*sums)[16]) {
  __m512i even[N], odd[N];
  for (int q = 0; q < N; ++q) {
    even[q] = _mm512_set1_epi16(static_cast<short>(probeEven[2 * q]));
    odd[q] = _mm512_set1_epi16(static_cast<short>(probeOdd[2 * q]));
  }
  const __m512i b1 = _mm512_set1_epi16(static_cast<short>(bound1));
  const __m512i b2 = _mm512_set1_epi16(static_cast<short>(bound2));
  uint32_t any = 0;
  for (int g = 0; g + 1 < count; g += 2) {
    const uint32_t both = rows[g + 1] == rows[g] + 2
                              ? PairPass<N, true>(lanes, even, odd, rows[g], 0, b1, b2, sums + g)
                              : PairPass<N, false>(lanes, even, odd, rows[g], rows[g + 1], b1, b2, sums + g);
    pass[g] = both & 0xFFFFu;
    pass[g + 1] = both >> 16;
    any |= both;
  }
  return any;
}

__attribute__((target("avx512bw,avx512vl,avx512bitalg"))) uint32_t GridPrefilterBitalgPairs(
    const uint16_t (*lanes)[16], const uint16_t* probeEven, const uint16_t* probeOdd, const int* rows, int count, int H,
    int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  const int pairs = count / 2 * 2;
  uint32_t any;
  switch ((H + 7) / 8) {
    case 5: any = PairsOf<5>(lanes, probeEven, probeOdd, rows, pairs, bound1, bound2, pass, sums); break;
    case 6: any = PairsOf<6>(lanes, probeEven, probeOdd, rows, pairs, bound1, bound2, pass, sums); break;
    case 7: any = PairsOf<7>(lanes, probeEven, probeOdd, rows, pairs, bound1, bound2, pass, sums); break;
    case 8: any = PairsOf<8>(lanes, probeEven, probeOdd, rows, pairs, bound1, bound2, pass, sums); break;
    case 9: any = PairsOf<9>(lanes, probeEven, probeOdd, rows, pairs, bound1, bound2, pass, sums); break;
    default: return GridPrefilterBitalg(lanes, probeEven, probeOdd, rows, count, H, bound1, bound2, pass, sums);
  }
  // The lanes that pass in some row: the high halves are the second rows' lanes.
  any = (any & 0xFFFFu) | (any >> 16);
  if (pairs < count)
    any |= GridPrefilterBitalg(lanes, probeEven, probeOdd, rows + pairs, count - pairs, H, bound1, bound2,
                               pass + pairs, sums + pairs);
  return any;
}

uint32_t GridPrefilterBitalgOf(const GridLanes& t, const ProbeSamples* const* probes, int windows, const int* rows,
                               int count, int H, int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  const auto one = [](const GridLanes& l, const ProbeSamples& p, const int* r, int n, int h, int b1, int b2,
                      uint32_t* pa, uint16_t (*su)[16]) {
    return GridPrefilterBitalg(l.lanes, p.even, p.odd, r, n, h, b1, b2, pa, su);
  };
  return EveryWindow(one, t, probes, windows, rows, count, H, bound1, bound2, pass, sums);
}
uint32_t GridPrefilterBitalgPairsOf(const GridLanes& t, const ProbeSamples* const* probes, int windows,
                                    const int* rows, int count, int H, int bound1, int bound2, uint32_t* pass,
                                    uint16_t (*sums)[16]) {
  const auto one = [](const GridLanes& l, const ProbeSamples& p, const int* r, int n, int h, int b1, int b2,
                      uint32_t* pa, uint16_t (*su)[16]) {
    return GridPrefilterBitalgPairs(l.lanes, p.even, p.odd, r, n, h, b1, b2, pa, su);
  };
  return EveryWindow(one, t, probes, windows, rows, count, H, bound1, bound2, pass, sums);
}


// Pixel phase p of a packed row is bit 7 - p of each byte: shifted p places up it is the
// byte's top bit, which movemask gathers; the shifts of the lanes are multiplications
// (ShiftDownFactors, the first four lanes by 1).
__attribute__((target("avx2"))) void BuildGridLanesAvx2(const uint8_t* bits, uint16_t mask, uint16_t* lanes,
                                                        int stride, int vectors) {
  const __m256i keep = _mm256_setr_epi16(1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i down[3] = {ShiftDownFactors(0), ShiftDownFactors(1), ShiftDownFactors(2)};
  const __m256i m = _mm256_set1_epi16(static_cast<short>(mask));
  for (int R = 0; R < kMaskRows; R += 2) {
    // Rows up to 70 leave 16 bytes to read within the 1080 bytes of bits; the sixteenth
    // byte (bit 15) belongs to the next row and is dropped.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + R * kMaskBytesPerRow));
    const uint64_t p0 = static_cast<uint16_t>(_mm_movemask_epi8(v) & 0x7FFF);
    const uint64_t p2 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 2)) & 0x7FFF);
    const uint64_t p4 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 4)) & 0x7FFF);
    const uint64_t p6 = static_cast<uint16_t>(_mm_movemask_epi8(_mm_slli_epi16(v, 6)) & 0x7FFF);
    const __m256i x = _mm256_set1_epi64x(static_cast<long long>(p0 | p2 << 16 | p4 << 32 | p6 << 48));
    uint16_t* out = lanes + R * stride;
    const __m256i y = _mm256_add_epi16(_mm256_mullo_epi16(x, keep), _mm256_mulhi_epu16(x, down[0]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(y, m));
    for (int v = 1; v < vectors && v < 3; ++v)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * v), _mm256_and_si256(_mm256_mulhi_epu16(x, down[v]), m));
  }
}


__attribute__((target("avx2"))) uint32_t ShiftRowPrefilterAvx2(const uint16_t* even, const uint16_t* odd, int stride,
                                                               const uint16_t* probeEven, const uint16_t* probeOdd,
                                                               int dy, int H, int bound) {
  const __m256i ones = _mm256_set1_epi8(1);
  __m256i total = _mm256_setzero_si256();
  for (int r0 = 0; r0 < H; r0 += 32) {
    // Byte counts of at most eight rows of two 8-bit halves each stay below 256.
    __m256i acc = _mm256_setzero_si256();
    for (int r = r0; r < H && r < r0 + 32; r += 4) {
      const int at = (dy + r) * stride;
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(even + at));
      const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(odd + at));
      acc = _mm256_add_epi8(acc, PopBytes(_mm256_xor_si256(e, _mm256_set1_epi16(static_cast<short>(probeEven[r / 4])))));
      acc = _mm256_add_epi8(acc, PopBytes(_mm256_xor_si256(o, _mm256_set1_epi16(static_cast<short>(probeOdd[r / 4])))));
    }
    total = _mm256_add_epi16(total, _mm256_maddubs_epi16(acc, ones));
  }
  return ~FailedLanes(_mm256_cmpgt_epi16(total, _mm256_set1_epi16(static_cast<short>(bound)))) & 0xFFFFu;
}

// Sixteen statistics a step; x86 reads the little-endian statistics as they are stored.
__attribute__((target("avx2"))) StatRange StatRangeAvx2(const uint8_t* stats, int count) {
  __m256i lo = _mm256_set1_epi16(-1), hi = _mm256_setzero_si256();
  int g = 0;
  for (; g + 16 <= count; g += 16) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stats + 2 * g));
    lo = _mm256_min_epu16(lo, v);
    hi = _mm256_max_epu16(hi, v);
  }
  const __m128i l = _mm_min_epu16(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  const __m128i h = _mm_max_epu16(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  // The least word of the maxima is the greatest one's complement.
  StatRange r{_mm_cvtsi128_si32(_mm_minpos_epu16(l)) & 0xFFFF,
              0xFFFF - (_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(h, _mm_set1_epi16(-1)))) & 0xFFFF)};
  const StatRange rest = StatRangePortable(stats + 2 * g, count - g);
  if (rest.min < r.min) r.min = rest.min;
  if (rest.max > r.max) r.max = rest.max;
  return r;
}

}  // namespace
#endif

StatRangeKernel StatRangeForm() {
#ifdef KESTRUM_X86
  if (ActiveKernelLevel() >= kKernelAvx2) return StatRangeAvx2;
#endif
  return StatRangePortable;
}

GridPrefilterForm WideGridPrefilter() {
#ifdef KESTRUM_X86
  const KernelLevel level = ActiveKernelLevel();
  if (level >= kKernelAvx512) return {"avx512-bitalg-pairs", GridPrefilterBitalgPairsOf, FillGridLanesAvx2};
  if (level >= kKernelAvx2) return {"avx2-nibbles", GridPrefilterAvx2, FillGridLanesAvx2};
#endif
  return {"sample-masks", nullptr, nullptr};
}

int GridPrefilterForms(GridPrefilterForm* out, int room) {
  int n = 0;
  if (n < room) out[n++] = {"portable", GridPrefilterPortable, FillGridLanesPortable};
#ifdef KESTRUM_X86
  const KernelLevel machine = MachineKernelLevel();
  if (n < room && machine >= kKernelAvx2) out[n++] = {"avx2-nibbles", GridPrefilterAvx2, FillGridLanesAvx2};
  if (n < room && machine >= kKernelAvx2)
    out[n++] = {"avx2-nibbles, portable lanes", GridPrefilterAvx2, FillGridLanesPortable};
  if (n < room && machine >= kKernelAvx512) out[n++] = {"avx512-bitalg", GridPrefilterBitalgOf, FillGridLanesAvx2};
  if (n < room && machine >= kKernelAvx512)
    out[n++] = {"avx512-bitalg-pairs", GridPrefilterBitalgPairsOf, FillGridLanesAvx2};
#endif
  return n;
}

ShiftRowPrefilter VerifyShiftPrefilter() {
#ifdef KESTRUM_X86
  if (ActiveKernelLevel() >= kKernelAvx2) return ShiftRowPrefilterAvx2;
#endif
  return nullptr;
}

GridLaneBuilder WideGridLaneBuilder() {
#ifdef KESTRUM_X86
  if (ActiveKernelLevel() >= kKernelAvx2) return BuildGridLanesAvx2;
#endif
  return nullptr;
}

}  // namespace vein
