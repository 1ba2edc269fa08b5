/*
 * Reads a RIFF WAVE image from memory into WaveData by walking its chunks with little-endian
 * readers. The fmt chunk must come before the data chunk, and parsing ends at the first data
 * chunk.
 */
#include "platform/dialog/wave_player.h"

#include <cstring>

namespace dialog {

namespace {
// Little-endian: bytes 44 AC 00 00 read as 0xAC44, that is 44100.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ParseWave(const std::vector<uint8_t>& f, WaveData* out) {
  if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    return false;
  bool haveFmt = false;
  size_t pos = 12;
  // Each chunk is a 4-byte tag, a 4-byte size, then the body, padded to an even length.
  while (pos + 8 <= f.size()) {
    uint32_t size = U32(f.data() + pos + 4);
    const uint8_t* body = f.data() + pos + 8;
    size_t avail = f.size() - pos - 8;
    if (std::memcmp(f.data() + pos, "fmt ", 4) == 0) {
      if (size < 16 || avail < 16 || U16(body) != 1) return false;  // PCM only
      out->channels = U16(body + 2);
      out->rate = U32(body + 4);
      // Bits per sample sits at offset 14, after the byte rate and block align.
      out->bits = U16(body + 14);
      haveFmt = true;
    } else if (std::memcmp(f.data() + pos, "data", 4) == 0) {
      if (!haveFmt) return false;
      // A data chunk longer than the file is cut to the bytes present instead of failing.
      size_t n = size < avail ? size : avail;
      out->samples.assign(body, body + n);
      return (out->bits == 8 || out->bits == 16) && out->channels >= 1 && out->channels <= 2 && out->rate > 0;
    }
    if (size > avail) return false;
    // A 9-byte chunk at offset 12 moves pos to 12 + 8 + 9 + 1 = 30.
    pos += 8 + size + (size & 1);
  }
  return false;
}

}  // namespace dialog
