#include "core/records.h"

#include "core/checksum.h"

namespace vein {

void PackBits(const uint8_t* image, uint8_t* bits, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  std::memset(bits, 0, (n + 7) / 8);
  for (uint32_t i = 0; i < n; ++i)
    if (image[i] & 1) bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (0x80u >> (i & 7)));
}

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

void UnpackBits(const uint8_t* bits, uint8_t* image, int width, int height) {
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
