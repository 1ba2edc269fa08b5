#include "core/records.h"

#include "core/checksum.h"

namespace vein {

// Eight pixels a word: bit 0 of byte k of the little-endian word, times the bits 0, 9,
// ..., 63 of the multiplier, lands at bit 63 - k alone (no two products share a bit), so
// the top byte holds pixel 0 in its most significant bit.
void PackBits(const uint8_t* image, uint8_t* bits, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  std::memset(bits, 0, (n + 7) / 8);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, image + i, sizeof v);
    if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
    bits[i >> 3] = static_cast<uint8_t>(((v & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
  }
  for (; i < n; ++i)
    if (image[i] & 1) bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (0x80u >> (i & 7)));
}

uint32_t BcdToNumber(const uint8_t* bcd, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t nibbles[2] = {static_cast<uint8_t>(bcd[i] >> 4), static_cast<uint8_t>(bcd[i] & 0x0F)};
    for (uint8_t n : nibbles) {
      if (n == 0x0F) return value;
      value = value * 10u + n;
    }
  }
  return value;
}

void StampHeader(uint8_t* h, uint16_t tag, uint8_t capacity, uint32_t user, uint8_t width, uint8_t height) {
  Wr16(h, tag);
  h[kHdrVersion] = kRecordVersion;
  h[kHdrLength] = kHeaderSize;
  h[kHdrCapacity] = capacity;
  Wr16(h + kHdrTemplateSize, kTemplateSize);
  Wr32(h + kHdrUser, user);
  h[kHdrWidth] = width;
  h[kHdrHeight] = height;
}

void SealHeader(uint8_t* h) { h[kHdrCheck] = CheckSum8(h + 4, kHeaderSize - 4); }
void SealChara(uint8_t* c) { c[kCharaCheck] = CheckSum8(c + 4, kCharaSize - 4); }
void SealStats(uint8_t* t) { t[kStatsPart + 2] = CheckSum8(t + kStatsCheckFrom, kTemplateSize - kStatsCheckFrom); }

}  // namespace vein
