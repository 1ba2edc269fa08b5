/*
 * Frames 24-byte command packets and checksummed data blocks. Both are guarded by the 16-bit byte
 * sum, stored low byte first, and the little-endian helpers read and write the integers inside
 * packet data.
 */
#include "tools/simulator/sim_wire.h"

#include <cstring>

namespace sim {

uint16_t ByteSum(const uint8_t* p, size_t n) {
  unsigned s = 0;
  // The sum is kept modulo 65536: bytes FF FF 02 sum to 0x0200.
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint16_t>(s & 0xFFFF);
}

std::vector<uint8_t> EncodePacket(const Packet& p) {
  std::vector<uint8_t> raw(24, 0);
  raw[0] = 0xBB;
  raw[1] = 0xAA;
  raw[2] = p.address;
  raw[3] = p.command;
  raw[5] = p.length;
  std::memcpy(&raw[6], p.data, 16);
  uint16_t s = ByteSum(raw.data(), 22);
  raw[22] = static_cast<uint8_t>(s);
  raw[23] = static_cast<uint8_t>(s >> 8);
  return raw;
}

bool DecodePacket(const uint8_t* raw, Packet* out) {
  if (raw[0] != 0xBB || raw[1] != 0xAA) return false;
  // The sum covers bytes 0 to 21, the start bytes included; raw must hold 24 bytes.
  if (ByteSum(raw, 22) != (raw[22] | (raw[23] << 8))) return false;
  out->address = raw[2];
  out->command = raw[3];
  out->length = raw[5];
  std::memcpy(out->data, raw + 6, 16);
  return true;
}

std::vector<uint8_t> EncodeBlock(const uint8_t* data, size_t n) {
  std::vector<uint8_t> b(data, data + n);
  uint16_t s = ByteSum(data, n);
  b.push_back(static_cast<uint8_t>(s));
  b.push_back(static_cast<uint8_t>(s >> 8));
  return b;
}

uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace sim
