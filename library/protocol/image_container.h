// VeinImageContainer: the grey image a module hands over, behind a 32-byte little-endian
// header; the device calls read it, the vein library takes it as input.
#pragma once
#include <cstdint>

// VeinImageContainer: a grey image behind a 32-byte little-endian header.
constexpr uint32_t kImgPackedMagic = 0xBADCCDBAu;  // packed bytes follow
constexpr uint32_t kImgRawMagic = 0x88888888u;     // width x height grey bytes follow
constexpr uint32_t kImgHeaderSize = 32;
constexpr uint32_t kImgMagic = 0, kImgCheckSum = 4, kImgFlags = 6, kImgPackedLen = 8, kImgWidth = 12,
                   kImgHeight = 14;
