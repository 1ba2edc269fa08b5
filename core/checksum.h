// Byte-sum checksums shared by the vein core and the library: packets, blocks,
// net packets, image containers, pack headers and record headers.
#pragma once
#include <cstddef>
#include <cstdint>

// 16-bit sum of all byte values, wrapping modulo 65536; 0 for no bytes.
uint16_t CheckSum16(const void* data, size_t len);
// 8-bit sum of the first (len modulo 65536) bytes, wrapping modulo 256.
uint8_t CheckSum8(const void* data, uint32_t len);
