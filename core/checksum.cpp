#include "core/checksum.h"

#include <cstring>

uint16_t CheckSum16(const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  if (!p) return 0;
  // Eight bytes a step in four 16-bit lanes (each adds at most 2 x 255 a step, so 128
  // steps stay below 65536), folded into the sum every 128 steps.
  size_t i = 0;
  while (len - i >= 8) {
    uint64_t lanes = 0;
    for (int step = 0; step < 128 && len - i >= 8; ++step, i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      lanes += (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
    }
    sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
  }
  for (; i < len; ++i) sum += p[i];
  return static_cast<uint16_t>(sum);
}

uint8_t CheckSum8(const void* data, uint32_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t n = len & 0xFFFFu;
  uint8_t sum = 0;
  if (!p) return 0;
  for (uint32_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum;
}
