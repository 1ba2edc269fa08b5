// SHA-1 (FIPS 180-1): the accept key of the WebSocket handshake.
#include <cstring>

#include "library/net/net.h"

namespace {
// Rotates v left by n bits. Callers here pass only 1, 5 and 30, so the right shift by 32 - n never
// reaches 32.
inline uint32_t Rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Mixes one 64-byte block into the five-word state h. The block is read as 16 big-endian words and
// stretched to 80; then four rounds of 20 steps each use their own function and constant.
void Compress(uint32_t h[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
           block[4 * i + 3];
  for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    uint32_t t = Rol(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rol(b, 30);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}
}  // namespace

void Sha1Init(Sha1Context* c) {
  static const uint32_t init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::memcpy(c->h, init, sizeof init);
  c->blocks = 0;
  c->pending = 0;
  std::memset(c->buf, 0, sizeof c->buf);
}

void Sha1Update(Sha1Context* c, const char* data, unsigned length) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data);
  while (length > 0) {
    // Fills the 64-byte buffer as far as length allows. A block is compressed only once the buffer
    // is full, so a partial block stays pending until the next update or Sha1Final.
    unsigned take = 64 - c->pending;
    if (take > length) take = length;
    std::memcpy(c->buf + c->pending, p, take);
    c->pending += take;
    p += take;
    length -= take;
    if (c->pending == 64) {
      Compress(c->h, c->buf);
      ++c->blocks;
      c->pending = 0;
    }
  }
}

void Sha1Final(Sha1Context* c) {
  // The message length in bits, taken before padding: 3 blocks and 10 pending bytes give (192 +
  // 10) * 8 = 1616.
  uint64_t bits = (uint64_t(c->blocks) * 64 + c->pending) * 8;
  c->buf[c->pending++] = 0x80;
  // With more than 56 bytes used after the 0x80 marker, the 8-byte length cannot fit. This block
  // is zero-filled and compressed, and the length goes into a fresh block.
  if (c->pending > 56) {
    std::memset(c->buf + c->pending, 0, 64 - c->pending);
    Compress(c->h, c->buf);
    c->pending = 0;
  }
  std::memset(c->buf + c->pending, 0, 56 - c->pending);
  for (int i = 0; i < 8; ++i) c->buf[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Compress(c->h, c->buf);
  // The digest is left big-endian in the first 20 bytes of buf, which is where Sha1Digest reads
  // it.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) c->buf[4 * i + j] = static_cast<uint8_t>(c->h[i] >> (24 - 8 * j));
  c->pending = 0;
}

// length counts the bytes of data, which may hold zeros; digestOut must hold 20 bytes.
void Sha1Digest(const char* data, char* digestOut, unsigned length) {
  Sha1Context c;
  Sha1Init(&c);
  Sha1Update(&c, data, length);
  Sha1Final(&c);
  std::memcpy(digestOut, c.buf, 20);
}
