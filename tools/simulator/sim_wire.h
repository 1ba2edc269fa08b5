// The simulator's own reading and writing of the module wire format (24-byte packets and
// data blocks). Written apart from the library's code on purpose: a mistake on one side is
// not mirrored on the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct Packet {
  uint8_t address = 0;
  uint8_t command = 0;
  uint8_t length = 0;
  uint8_t data[16] = {0};
};

uint16_t ByteSum(const uint8_t* p, size_t n);
// 24 bytes: BB AA addr cmd 0 len data[16] sum16.
std::vector<uint8_t> EncodePacket(const Packet& p);
// False when the start bytes or the sum are wrong.
bool DecodePacket(const uint8_t* raw, Packet* out);
// A data block: n bytes followed by the sum16 trailer.
std::vector<uint8_t> EncodeBlock(const uint8_t* data, size_t n);

inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const uint8_t* p);
void PutU32(uint8_t* p, uint32_t v);

}  // namespace sim
