#include "core/checksum.h"

uint16_t CheckSum16(const void* data, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t sum = 0;
  if (!p) return 0;
  for (size_t i = 0; i < len; ++i) sum += p[i];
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
