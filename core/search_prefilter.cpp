// The sample lanes of a template and the first two sampled XOR phases of the 1:N search
// over every grid origin of a window, sixteen grid columns to a 256-bit register, chosen
// at run time: the 16-bit population count of AVX-512 where the machine has it (two grid
// rows to a 512-bit register), else AVX2 nibble lookups.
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

// N sampled rows a phase (window height up to 8 N), unrolled, the probe's samples split
// and broadcast once: the lower nibbles of each sampled row and the upper nibbles of two
// rows at a time, one table lookup each (a lane's upper byte holds only bits 8-11, so the
// split leaves no lookup half empty). Phase 1 of every grid row runs first, without a
// branch, so that the rows overlap in the pipeline; phase 2 then runs on the rows with a
// lane within bound1.
struct NibbleProbe {
  __m256i lo[9], hi[5];
};

template <int N>
__attribute__((target("avx2"))) inline void SplitProbe(const uint16_t* probe, NibbleProbe* p) {
  for (int q = 0; q < N; ++q) p->lo[q] = _mm256_set1_epi16(static_cast<short>(probe[2 * q] & 0x0F0F));
  for (int q = 0; q < N; q += 2) {
    const int next = q + 1 < N ? (probe[2 * q + 2] << 4) & 0x0F00 : 0;
    p->hi[q / 2] = _mm256_set1_epi16(static_cast<short>(((probe[2 * q] >> 4) & 0x000F) | next));
  }
}

template <int N>
__attribute__((target("avx2"))) inline __m256i NibbleRows(const GridLanes& t, int b, int lane, const NibbleProbe& p) {
  const __m256i lut = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                       2, 3, 2, 3, 3, 4);
  __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
  // Sampled row q of the window is lane row b + 4 q.
#pragma GCC unroll 9
  for (int q = 0; q < N; ++q) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.lo[b + 4 * q][lane]));
    lo = _mm256_add_epi8(lo, _mm256_shuffle_epi8(lut, _mm256_xor_si256(x, p.lo[q])));
  }
#pragma GCC unroll 5
  for (int q = 0; q + 1 < N; q += 2) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.hiPairs[b + 4 * q][lane]));
    hi = _mm256_add_epi8(hi, _mm256_shuffle_epi8(lut, _mm256_xor_si256(x, p.hi[q / 2])));
  }
  if (N % 2) {
    // The last row alone: the pair's upper byte (the row after the window) is dropped.
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&t.hiPairs[b + 4 * (N - 1)][lane]));
    hi = _mm256_add_epi8(hi, _mm256_shuffle_epi8(lut, _mm256_and_si256(_mm256_xor_si256(x, p.hi[N / 2]),
                                                                       _mm256_set1_epi16(0x00FF))));
  }
  return _mm256_maddubs_epi16(_mm256_add_epi8(lo, hi), _mm256_set1_epi8(1));
}

template <int N>
__attribute__((target("avx2"))) uint32_t NibbleGrid(const GridLanes& t, const uint16_t* probeEven,
                                                    const uint16_t* probeOdd, const int* rows, int count,
                                                    int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]) {
  NibbleProbe p;
  SplitProbe<N>(probeEven, &p);
  const __m256i b1 = _mm256_set1_epi16(static_cast<short>(bound1));
  uint32_t any1 = 0;
  for (int g = 0; g < count; ++g) {
    const __m256i one = NibbleRows<N>(t, rows[g] / 2, 0, p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[g]), one);
    pass[g] = ~(FailedLanes(_mm256_cmpgt_epi16(one, b1)) | 0xC000u) & 0xFFFFu;
    any1 |= pass[g];
  }
  if (!any1) return 0;
  SplitProbe<N>(probeOdd, &p);
  const __m256i b2 = _mm256_set1_epi16(static_cast<short>(bound2));
  uint32_t any = 0;
  for (int g = 0; g < count; ++g) {
    if (!pass[g]) continue;
    const __m256i two = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums[g])),
                                         NibbleRows<N>(t, rows[g] / 2, 2, p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[g]), two);
    pass[g] &= ~FailedLanes(_mm256_cmpgt_epi16(two, b2));
    any |= pass[g];
  }
  return any;
}

__attribute__((target("avx2"))) uint32_t GridPrefilterAvx2(const GridLanes& t, const uint16_t* probeEven,
                                                           const uint16_t* probeOdd, const int* rows, int count, int H,
                                                           int bound1, int bound2, uint32_t* pass,
                                                           uint16_t (*sums)[16]) {
  switch ((H + 7) / 8) {
    case 1: return NibbleGrid<1>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 2: return NibbleGrid<2>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 3: return NibbleGrid<3>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 4: return NibbleGrid<4>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 5: return NibbleGrid<5>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 6: return NibbleGrid<6>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 7: return NibbleGrid<7>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 8: return NibbleGrid<8>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    case 9: return NibbleGrid<9>(t, probeEven, probeOdd, rows, count, bound1, bound2, pass, sums);
    default: return GridPrefilterPortable(t, probeEven, probeOdd, rows, count, H, bound1, bound2, pass, sums);
  }
}

__attribute__((target("avx2"))) void SplitGridLanesAvx2(GridLanes* t) {
  const __m256i low = _mm256_set1_epi16(0x0F0F), nibble0 = _mm256_set1_epi16(0x000F),
                nibble2 = _mm256_set1_epi16(0x0F00);
  for (int i = 0; i < kGridLaneRows; ++i) {
    const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(t->lanes[i]));
    const __m256i next = i + 4 < kGridLaneRows ? _mm256_load_si256(reinterpret_cast<const __m256i*>(t->lanes[i + 4]))
                                               : _mm256_setzero_si256();
    _mm256_store_si256(reinterpret_cast<__m256i*>(t->lo[i]), _mm256_and_si256(v, low));
    _mm256_store_si256(reinterpret_cast<__m256i*>(t->hiPairs[i]),
                       _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(v, 4), nibble0),
                                       _mm256_and_si256(_mm256_slli_epi16(next, 4), nibble2)));
  }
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

uint32_t GridPrefilterBitalgOf(const GridLanes& t, const uint16_t* probeEven, const uint16_t* probeOdd,
                               const int* rows, int count, int H, int bound1, int bound2, uint32_t* pass,
                               uint16_t (*sums)[16]) {
  return GridPrefilterBitalg(t.lanes, probeEven, probeOdd, rows, count, H, bound1, bound2, pass, sums);
}
uint32_t GridPrefilterBitalgPairsOf(const GridLanes& t, const uint16_t* probeEven, const uint16_t* probeOdd,
                                    const int* rows, int count, int H, int bound1, int bound2, uint32_t* pass,
                                    uint16_t (*sums)[16]) {
  return GridPrefilterBitalgPairs(t.lanes, probeEven, probeOdd, rows, count, H, bound1, bound2, pass, sums);
}


// Pixel phase p of a packed row is bit 7 - p of each byte: shifted p places up it is the
// byte's top bit, which movemask gathers. Lane l wants phase 2 (l % 4) shifted down by
// l / 4 samples; the shift is a multiplication (by 1, or the high half of a product by
// 2^(16 - s)).
__attribute__((target("avx2"))) void BuildGridLanesAvx2(const uint8_t* bits, uint16_t mask, uint16_t* lanes,
                                                        int stride, int vectors) {
  const __m256i keep = _mm256_setr_epi16(1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i down[3];
  for (int v = 0; v < 3; ++v) {
    alignas(32) uint16_t f[16];
    for (int t = 0; t < 16; ++t) {
      const int s = (16 * v + t) >> 2;
      f[t] = s == 0 ? 0 : static_cast<uint16_t>(1u << (16 - s));
    }
    down[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(f));
  }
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

}  // namespace
#endif

GridPrefilterForm WideGridPrefilter() {
#ifdef KESTRUM_X86
  const KernelLevel level = ActiveKernelLevel();
  if (level >= kKernelAvx512) return {"avx512-bitalg-pairs", GridPrefilterBitalgPairsOf, nullptr};
  if (level >= kKernelAvx2) return {"avx2-nibbles", GridPrefilterAvx2, SplitGridLanesAvx2};
#endif
  return {"sample-masks", nullptr, nullptr};
}

int GridPrefilterForms(GridPrefilterForm* out, int room) {
  int n = 0;
  if (n < room) out[n++] = {"portable", GridPrefilterPortable, nullptr};
#ifdef KESTRUM_X86
  const KernelLevel machine = MachineKernelLevel();
  if (n < room && machine >= kKernelAvx2) out[n++] = {"avx2-nibbles", GridPrefilterAvx2, SplitGridLanesAvx2};
  if (n < room && machine >= kKernelAvx2)
    out[n++] = {"avx2-nibbles, portable split", GridPrefilterAvx2, SplitGridLanesPortable};
  if (n < room && machine >= kKernelAvx512) out[n++] = {"avx512-bitalg", GridPrefilterBitalgOf, nullptr};
  if (n < room && machine >= kKernelAvx512) out[n++] = {"avx512-bitalg-pairs", GridPrefilterBitalgPairsOf, nullptr};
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
