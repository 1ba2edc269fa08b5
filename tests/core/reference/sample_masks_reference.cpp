// Sample masks built bit by bit with 8 x 8 transposes, as before the byte-mask form.
#include <cstring>

#include "core/sample_masks.h"
#include "tests/core/reference/reference.h"

namespace vein_ref {
using vein::SampleMasks;
using vein::kMaskRows;
using vein::kMaskBytesPerRow;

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

void BuildSampleMasks(const uint8_t* bits, SampleMasks* out) {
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
}

}  // namespace vein_ref
