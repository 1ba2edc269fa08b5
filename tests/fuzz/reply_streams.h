// Byte streams of a module that answers well: reply packets and data blocks in the order
// the device calls read them, for the seeds of the reply targets.
#pragma once
#include <cstdint>
#include <vector>

#include "core/checksum.h"
#include "library/protocol/transport.h"

namespace seeds {

using Bytes = std::vector<uint8_t>;

inline void AddReply(Bytes* s, uint8_t cmd, Bytes data) {
  data.resize(kPackDataSize, 0);
  uint8_t p[kPackSize];
  NQP_FillPacket(p, 0, cmd, 0, data.data(), kPackDataSize);
  s->insert(s->end(), p, p + kPackSize);
}

// The blocks of a bulk read of bytes in blockSize pieces, each with its trailer.
inline void AddBlocks(Bytes* s, const Bytes& bytes, size_t blockSize) {
  for (size_t off = 0; off < bytes.size(); off += blockSize) {
    size_t n = bytes.size() - off < blockSize ? bytes.size() - off : blockSize;
    s->insert(s->end(), bytes.begin() + off, bytes.begin() + off + n);
    uint16_t sum = CheckSum16(bytes.data() + off, static_cast<uint32_t>(n));
    s->push_back(static_cast<uint8_t>(sum));
    s->push_back(static_cast<uint8_t>(sum >> 8));
  }
}

inline Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

struct Stream {
  uint8_t selector, option;
  Bytes bytes;
};

// One good exchange per device call of the reply targets (blocks of 510 bytes).
inline std::vector<Stream> GoodStreams(const Bytes& moduleBlob, const Bytes& chara, const Bytes& pixels,
                                       uint16_t width, uint16_t height) {
  std::vector<Stream> out;
  Stream s{0, 0, {}};
  AddReply(&s.bytes, 0x10, {0, 1});
  out.push_back(s);

  s = {1, 0, {}};
  AddReply(&s.bytes, 0x28, {0x20});
  AddReply(&s.bytes, 0x28, {0x21});
  AddReply(&s.bytes, 0x28, {0, uint8_t(chara.size()), uint8_t(chara.size() >> 8)});
  AddBlocks(&s.bytes, chara, 510);
  out.push_back(s);

  s = {2, 0, {}};
  Bytes size = Le32(static_cast<uint32_t>(moduleBlob.size()));
  AddReply(&s.bytes, 0x22, {0, size[0], size[1], size[2], size[3]});
  AddBlocks(&s.bytes, moduleBlob, 510);
  out.push_back(s);

  s = {3, 0, {}};
  AddReply(&s.bytes, 0x24, {0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)});
  AddBlocks(&s.bytes, pixels, 510);
  out.push_back(s);

  s = {4, 20, {}};  // NQ_ReadData of 741 bytes
  Bytes data(20 * 37 + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  AddBlocks(&s.bytes, data, 510);
  out.push_back(s);

  s = {5, 0, {}};
  AddReply(&s.bytes, 0x01, {0, 'N', 'Q', '-', 'S', 'I', 'M', 0, 0, 0, 0, 0, 0, 0, 1});
  AddReply(&s.bytes, 0x02, {0});
  out.push_back(s);

  s = {6, 20, {}};  // NQ_WriteData of 581 bytes: a full block and the rest
  AddReply(&s.bytes, 0x21, {0, 1});
  AddReply(&s.bytes, 0x21, {0, 1});
  out.push_back(s);

  s = {7, 10, {}};  // a flash read of 111 bytes
  AddReply(&s.bytes, 0x29, {0});
  AddBlocks(&s.bytes, Bytes(data.begin(), data.begin() + 111), 510);
  out.push_back(s);
  return out;
}

}  // namespace seeds
