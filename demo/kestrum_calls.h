// The library Lumora drives: the public header of libkestrum (its NQ_CMD_* codes and reply
// layouts are the requests Lumora builds itself), and the helpers of those requests.
#pragma once
#include <kestrum/kestrum.h>

#include <cstdint>


// A packet and its 16 data bytes; the enrol blob's header.
constexpr int kPacketBytes = static_cast<int>(sizeof(Pack24));
constexpr int kPacketDataBytes = 16;
constexpr unsigned kTemplateHeaderBytes = sizeof(EnrollDataHeader);

// Little-endian values in request and reply bytes.
inline uint32_t GetU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
