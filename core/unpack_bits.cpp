// Feature bits to 0/1 pixel bytes: a 256-word table anywhere; with AVX2 32 pixels from
// four bytes at a time (each byte spread over its eight pixels, each pixel's bit tested);
// with the bit shuffle of AVX-512 (BITALG) 64 pixels from one 8-byte word at a time.
#include <cstring>

#include "core/kernel_level.h"
#include "core/records.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRUM_X86 1
#endif

namespace vein {

namespace {

// The eight 0/1 pixel bytes of each packed byte, in memory order.
struct UnpackTable {
  uint64_t bytes[256];
  constexpr UnpackTable() : bytes() {
    for (int b = 0; b < 256; ++b) {
      uint64_t v = 0;
      for (int k = 0; k < 8; ++k) v |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
      bytes[b] = v;
    }
  }
};
constexpr UnpackTable kUnpack;

}  // namespace

void UnpackBitsTable(const uint8_t* bits, uint8_t* image, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Byte k of the table word lands at image[i + k] on a little-endian machine.
    uint64_t v = kUnpack.bytes[bits[i >> 3]];
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
    std::memcpy(image + i, &v, 8);
  }
  for (; i < n; ++i) image[i] = static_cast<uint8_t>((bits[i >> 3] >> (7 - (i & 7))) & 1);
}

#ifdef KESTRUM_X86
namespace {

// Pixel 8 j + k of a 64-pixel run is bit 7 - k of byte j: bit 8 j + 7 - k of the run's
// little-endian word, which every 64-bit lane holds.
__attribute__((target("avx512bw,avx512bitalg"))) void UnpackBitsBitalg(const uint8_t* bits, uint8_t* image,
                                                                      int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  alignas(64) uint8_t order[64];
  for (int i = 0; i < 64; ++i) order[i] = static_cast<uint8_t>((i & ~7) + 7 - (i & 7));
  const __m512i index = _mm512_load_si512(order);
  const __m512i one = _mm512_set1_epi8(1);
  uint32_t i = 0;
  for (; i + 64 <= n; i += 64) {
    uint64_t word;
    std::memcpy(&word, bits + (i >> 3), sizeof word);
    const __mmask64 set = _mm512_bitshuffle_epi64_mask(_mm512_set1_epi64(static_cast<long long>(word)), index);
    _mm512_storeu_si512(image + i, _mm512_maskz_mov_epi8(set, one));
  }
  if (i < n) UnpackBitsTable(bits + (i >> 3), image + i, static_cast<int>(n - i), 1);
}

}  // namespace

// Pixel 8 j + k of a 32-pixel run is bit 7 - k of byte j of the run.
namespace {
__attribute__((target("avx2"))) void UnpackBitsAvx2(const uint8_t* bits, uint8_t* image, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                          3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x0102040810204080ull));
  const __m256i one = _mm256_set1_epi8(1);
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    uint32_t word;
    std::memcpy(&word, bits + (i >> 3), sizeof word);
    const __m256i x = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(word)), spread);
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(image + i), _mm256_and_si256(set, one));
  }
  if (i < n) UnpackBitsTable(bits + (i >> 3), image + i, static_cast<int>(n - i), 1);
}
}  // namespace

#endif

UnpackForm UnpackBitsForm() {
#ifdef KESTRUM_X86
  const KernelLevel level = ActiveKernelLevel();
  if (level >= kKernelAvx512) return {"avx512-bitshuffle", UnpackBitsBitalg};
  if (level >= kKernelAvx2) return {"avx2", UnpackBitsAvx2};
#endif
  return {"table", UnpackBitsTable};
}

int UnpackBitsForms(UnpackForm* out, int room) {
  int n = 0;
  if (n < room) out[n++] = {"table", UnpackBitsTable};
#ifdef KESTRUM_X86
  const KernelLevel machine = MachineKernelLevel();
  if (n < room && machine >= kKernelAvx2) out[n++] = {"avx2", UnpackBitsAvx2};
  if (n < room && machine >= kKernelAvx512) out[n++] = {"avx512-bitshuffle", UnpackBitsBitalg};
#endif
  return n;
}

void UnpackBits(const uint8_t* bits, uint8_t* image, int width, int height) {
  static const UnpackForm form = UnpackBitsForm();
  form.fn(bits, image, width, height);
}

}  // namespace vein
