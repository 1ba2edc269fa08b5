// The line filter's responses in the machine's SIMD form, where it has one: the same
// bytes and histogram as VeinLineResponses' portable loop.
#pragma once
#include <cstdint>

namespace vein {

using LineResponsesFn = void (*)(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d,
                                 uint32_t hist[256]);
// Null when the machine lacks the instructions; the form needs g >= 16.
LineResponsesFn LineResponsesSimd();
// The portable loop.
void LineResponsesPortable(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d, uint32_t hist[256]);

}  // namespace vein
