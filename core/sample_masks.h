// Sampled pixels of feature images as bit masks, for the sampled XOR test of the 1:N
// search: the pixels at every 8th column of a row, for each of the eight column phases,
// so that the twelve samples of a window row are one shift and mask away and their
// differences one table lookup.
#pragma once
#include <array>
#include <cstdint>

namespace vein {

constexpr int kMaskRows = 72;  // FeatureHeight
constexpr int kMaskBytesPerRow = 15;  // FeatureWidth / 8

// Bit i of m[row][phase] is pixel (row, phase + 8 i) of the image, i = 0..14.
struct SampleMasks {
  uint16_t m[kMaskRows][8];
};

// From the packed feature bits of a characteristic (120 x 72, rows of 15 bytes, the
// leftmost pixel in the most significant bit).
void BuildSampleMasks(const uint8_t* bits, SampleMasks* out);

// Bits i = 0..count-1: pixel (0, 8 i) of a row of a 0/1 byte image.
inline uint16_t RowSamples(const uint8_t* row, int count) {
  uint16_t m = 0;
  for (int i = 0; i < count; ++i) m = static_cast<uint16_t>(m | ((row[8 * i] & 1u) << i));
  return m;
}

// Set bits of each 12-bit value.
constexpr std::array<uint8_t, 4096> MakePop12() {
  std::array<uint8_t, 4096> t{};
  for (int v = 0; v < 4096; ++v) {
    int n = 0;
    for (int b = 0; b < 12; ++b) n += (v >> b) & 1;
    t[v] = static_cast<uint8_t>(n);
  }
  return t;
}
inline constexpr std::array<uint8_t, 4096> kPop12 = MakePop12();
// Set bits of the low 12 bits of v.
inline int Pop12(uint32_t v) { return kPop12[v & 0xFFF]; }

}  // namespace vein
