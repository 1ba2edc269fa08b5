// AES-128 (FIPS-197) in ECB mode with the kit's cipher key, and the AesHeader records.
#include <cstring>

#include "core/aes_dispatch.h"
#include "core/vein_core.h"

#ifndef KESTRUM_AES_KEY
#define KESTRUM_AES_KEY "qen.wolpat.irvex"
#endif
// The sizeof of a string literal counts its terminating null, so 17 means exactly 16 key bytes; a
// KESTRUM_AES_KEY given at build time must keep that length.
static_assert(sizeof(KESTRUM_AES_KEY) == 17, "the cipher key is 16 bytes");

namespace {

// Process-wide tables, built once on first use and never rebuilt.
struct AesTables {
  // Set once both S-boxes exist; the key schedule is filled right after, from the build-time key.
  bool built = false;
  uint8_t sbox[256];
  uint8_t inv[256];
  uint8_t schedule[176];  // expanded cipher key
};
AesTables g_aes;

// Multiplication by {02} in GF(2^8): a left shift, reduced by 0x1B when the top bit falls out.
// Example: 0x57 gives 0xAE, and 0x80 gives 0x1B.
uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Multiplies one 4-byte column by the fixed MixColumns matrix of {02}, {03}, {01}, {01}, rotated
// row by row; {03}·a is formed as XTime(a) ^ a.
void MixColumn(uint8_t* col) {
  const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
  col[0] = static_cast<uint8_t>(XTime(a0) ^ (XTime(a1) ^ a1) ^ a2 ^ a3);
  col[1] = static_cast<uint8_t>(a0 ^ XTime(a1) ^ (XTime(a2) ^ a2) ^ a3);
  col[2] = static_cast<uint8_t>(a0 ^ a1 ^ XTime(a2) ^ (XTime(a3) ^ a3));
  col[3] = static_cast<uint8_t>((XTime(a0) ^ a0) ^ a1 ^ a2 ^ XTime(a3));
}

void BuildSboxes(uint8_t sbox[256], uint8_t inv[256]) {
  // Exponent and logarithm tables of GF(2^8) with generator 3.
  uint8_t exp[256], log[256] = {0};
  uint8_t x = 1;
  // x ^ XTime(x) is x times {03}, and the powers of 3 visit each of the 255 nonzero bytes once, so
  // log is filled for every nonzero byte. log[0] is left at 0, and a = 0 never reads it.
  for (int i = 0; i < 255; ++i) {
    exp[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ XTime(x));
  }
  exp[255] = exp[0];
  for (int a = 0; a < 256; ++a) {
    // The inverse of 3^i is 3^(255 - i). The % 255 maps a = 1 (log 0) to exp[0] = 1.
    const uint8_t b = a ? exp[(255 - log[a]) % 255] : 0;  // multiplicative inverse
    uint8_t s = b;
    // The affine step XORs b with its rotations left by 1 to 4 and then with 0x63. Example: a = 0
    // gives b = 0 and so s = 0x63.
    for (int r = 1; r <= 4; ++r) s ^= static_cast<uint8_t>((b << r) | (b >> (8 - r)));
    s ^= 0x63;
    sbox[a] = s;
    // sbox is a permutation, so each s is written once and inv is its exact inverse.
    inv[s] = static_cast<uint8_t>(a);
  }
}

const AesTables& Tables() {
  if (!g_aes.built) {
    BuildSboxes(g_aes.sbox, g_aes.inv);
    // built is set before the key is expanded because Aes128ExpandKey itself calls Tables(); with
    // the flag still false, that call would rebuild the tables and recurse without end.
    g_aes.built = true;
    Aes128ExpandKey(reinterpret_cast<const uint8_t*>(KESTRUM_AES_KEY), g_aes.schedule);
  }
  return g_aes;
}

void AddRoundKey(uint8_t s[16], const uint8_t* k) {
  for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void Aes128ExpandKey(const uint8_t key[16], uint8_t schedule[176]) {
  const uint8_t* sbox = Tables().sbox;
  std::memcpy(schedule, key, 16);
  uint8_t rcon = 1;
  // Builds eleven 16-byte round keys, 4 bytes at a time. Each word is the word 16 bytes back XOR
  // the previous word. At every 16-byte boundary, the previous word is first rotated, substituted
  // and XORed with rcon, which doubles by XTime to 0x80, then 0x1B and 0x36 over the ten
  // boundaries.
  for (int i = 16; i < 176; i += 4) {
    uint8_t t[4] = {schedule[i - 4], schedule[i - 3], schedule[i - 2], schedule[i - 1]};
    if (i % 16 == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = XTime(rcon);
    }
    for (int j = 0; j < 4; ++j) schedule[i + j] = static_cast<uint8_t>(schedule[i - 16 + j] ^ t[j]);
  }
}

void Aes128EncryptBlock(const uint8_t schedule[176], const uint8_t in[16], uint8_t out[16]) {
  const uint8_t* sbox = Tables().sbox;
  uint8_t s[16];
  std::memcpy(s, in, 16);
  AddRoundKey(s, schedule);
  for (int round = 1; round <= 10; ++round) {
    uint8_t t[16];
    // SubBytes and ShiftRows (state column-major: byte 4c + r is row r, column c).
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[4 * c + r] = sbox[s[4 * ((c + r) % 4) + r]];
    if (round != 10)
      for (int c = 0; c < 4; ++c) MixColumn(t + 4 * c);
    AddRoundKey(t, schedule + 16 * round);
    std::memcpy(s, t, 16);
  }
  std::memcpy(out, s, 16);
}

void Aes128DecryptBlock(const uint8_t schedule[176], const uint8_t in[16], uint8_t out[16]) {
  const uint8_t* inv = Tables().inv;
  uint8_t s[16];
  std::memcpy(s, in, 16);
  // Decryption starts from the last round key at offset 160 and walks the schedule back to round
  // key 0.
  AddRoundKey(s, schedule + 160);
  for (int round = 9; round >= 0; --round) {
    uint8_t t[16];
    // InvShiftRows and InvSubBytes.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[4 * ((c + r) % 4) + r] = inv[s[4 * c + r]];
    // In this order (key added before InvMixColumns), the round keys are used as stored, with no
    // transform.
    AddRoundKey(t, schedule + 16 * round);
    if (round != 0)
      for (int c = 0; c < 4; ++c) {
        // InvMixColumns as a premultiplication by {04}x^2 + {05} followed by MixColumns.
        uint8_t* col = t + 4 * c;
        const uint8_t u = XTime(XTime(static_cast<uint8_t>(col[0] ^ col[2])));
        const uint8_t v = XTime(XTime(static_cast<uint8_t>(col[1] ^ col[3])));
        col[0] ^= u;
        col[1] ^= v;
        col[2] ^= u;
        col[3] ^= v;
        MixColumn(col);
      }
    std::memcpy(s, t, 16);
  }
  std::memcpy(out, s, 16);
}

int32_t AesEncrypt(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len) {
  const AesTables& t = Tables();
  // Rounds up to whole blocks. Example: len 20 gives cipherLen 32 and whole 1, so the last 4 bytes
  // are enciphered in a zero-filled second block. len 0 gives the header alone.
  const uint32_t cipherLen = (len + 15) / 16 * 16;
  const uint32_t whole = len / 16;
  // out must hold kAesHeaderSize + cipherLen bytes. The header is filled after the ciphertext, and
  // its checksum covers the ciphertext only.
  vein::Aes128EcbEncrypt(t.schedule, in, out + kAesHeaderSize, whole);
  if (whole * 16 < len) {
    uint8_t block[16] = {0};  // the pad bytes of a last partial block are zeros
    std::memcpy(block, in + whole * 16, len - whole * 16);
    vein::Aes128EcbEncrypt(t.schedule, block, out + kAesHeaderSize + whole * 16, 1);
  }
  Put16(out, kAesTag);
  Put16(out + 2, CheckSum16(out + kAesHeaderSize, cipherLen));
  // Both lengths are stored, so that AesDecrypt can drop the zero pad.
  Put32(out + 4, len);
  Put32(out + 8, cipherLen);
  const int32_t total = static_cast<int32_t>(cipherLen + kAesHeaderSize);
  if (outLen) *outLen = total;
  return total;
}

int32_t AesDecrypt(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len) {
  const AesTables& t = Tables();
  uint32_t start = 0;
  // Two header forms are accepted. In both, the 16-bit checksum at offset 2 covers every byte
  // after the header, and the plain length is read at offset 4.
  if (len >= kAesHeaderSize && Le16(in) == kAesTag) {
    start = kAesHeaderSize;
    const uint16_t sum = CheckSum16(in + start, len - start), stored = Le16(in + 2);
    if (sum != stored) {
      VEIN_LOG(&DefaultContext, "AES:checksum 0x%X, 0x%X\n", sum, stored);
      return -2;
    }
  } else if (len >= kAesLegacyHeaderSize && Le16(in) == kAesLegacyTag) {
    start = kAesLegacyHeaderSize;
    if (CheckSum16(in + start, len - start) != Le16(in + 2)) return -3;
  } else {
    return -1;  // unrecognised tag, or shorter than any header
  }
  const uint32_t plain = Le32(in + 4);
  // Only whole blocks after the header are deciphered. Example: 40 bytes after the header give 2
  // blocks (32 bytes), so a stored plain length of 33 is refused.
  const uint32_t blocks = (len - start) / 16;
  // A plain length beyond the deciphered bytes would hand out bytes never deciphered.
  if (plain > blocks * 16 || plain > 0x7FFFFFFFu) return kAesErrLength;
  // out must have room for blocks * 16 bytes, not just plain: the pad is deciphered into out as
  // well.
  vein::Aes128EcbDecrypt(t.schedule, in + start, out, blocks);
  if (outLen) *outLen = static_cast<int32_t>(plain);
  return static_cast<int32_t>(plain);
}
