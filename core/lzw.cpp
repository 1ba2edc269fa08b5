// The kit's own 12-bit LZW coder: 4096 codes (256..4094 assigned in order, 4095 ends the
// stream), an open-addressed dictionary of 5021 slots in caller scratch, codes written
// most significant bit first, two codes in three bytes.
#include <cstring>

#include "core/vein_core.h"

namespace {

constexpr int kSlots = 5021;
constexpr int kEndCode = 4095;
constexpr int kMaxCode = 4094;
constexpr int kStackSize = 4000;
// 5021 four-byte codes fill bytes 0..20083 and 5021 four-byte prefixes end at 40167; the append
// bytes follow.
constexpr uint32_t kPrefixAt = 20084, kAppendAt = 40168;

// The dictionary in the caller's tables area: code values, prefix codes, appended bytes.
struct Dict {
  uint8_t* base;
  int32_t code(int i) const { return Get(i * 4); }
  int32_t prefix(int i) const { return Get(kPrefixAt + i * 4); }
  uint8_t append(int i) const { return base[kAppendAt + i]; }
  void set(int i, int32_t code, int32_t prefix, uint8_t c) {
    Put(i * 4, code);
    Put(kPrefixAt + i * 4, prefix);
    base[kAppendAt + i] = c;
  }
  int32_t Get(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, base + at, 4);
    return v;
  }
  void Put(uint32_t at, int32_t v) { std::memcpy(base + at, &v, 4); }
};

// Returns the slot holding (p, c) or the first empty one (code -1) on its path; (c << 4) ^ p stays
// below 4096.
int HashSlot(const Dict& d, int p, int c) {
  int index = (c << 4) ^ p;
  // Stepping back kSlots - index moves forward by the start index mod the prime 5021, so every
  // slot is reachable, and with at most 3839 codes stored an empty one ends the search; c = 65, p
  // = 66 starts at 1106, then 2212.
  const int step = index == 0 ? 1 : kSlots - index;
  if (d.code(index) == -1) return index;
  while (!(d.prefix(index) == p && d.append(index) == c)) {
    index -= step;
    if (index < 0) index += kSlots;
    if (d.code(index) == -1) break;
  }
  return index;
}

struct BitWriter {
  uint8_t* out;
  uint32_t pos = 0;
  uint32_t buffer = 0;
  int bits = 0;
  void Put(int code) {
    // Pending bits sit at the top of buffer, the new code just below them; whole bytes leave from
    // the top.
    buffer |= uint32_t(code) << (32 - 12 - bits);
    bits += 12;
    while (bits >= 8) {
      out[pos++] = static_cast<uint8_t>(buffer >> 24);
      buffer <<= 8;
      bits -= 8;
    }
  }
};

struct BitReader {
  const uint8_t* in;
  uint32_t pos, end;
  uint32_t buffer = 0;
  int bits = 0;
  int Get() {
    while (bits <= 24 && pos < end) {
      buffer |= uint32_t(in[pos++]) << (24 - bits);
      bits += 8;
    }
    if (bits < 12) return kEndCode;  // code bytes exhausted
    const int code = static_cast<int>(buffer >> 20);
    buffer <<= 12;
    bits -= 12;
    return code;
  }
};

inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int32_t lzw_compress(const uint8_t* src, uint32_t len, uint8_t* out, uint8_t* tables) {
  if (len == 0) return 0;  // the format needs at least one byte
  std::memset(tables, 0, kLzwTablesSize);
  Dict d{tables};
  for (int i = 0; i < kSlots; ++i) d.Put(i * 4, -1);
  BitWriter w{out + kLzwHeaderSize};
  int next = 256;
  int cur = src[0];
  for (uint32_t i = 1; i < len; ++i) {
    const int c = src[i];
    const int slot = HashSlot(d, cur, c);
    // A known pair extends the string; otherwise its code is emitted, the pair stored while codes
    // remain, and the byte starts a new string.
    if (d.code(slot) != -1) {
      cur = d.code(slot);
      continue;
    }
    if (next <= kMaxCode) d.set(slot, next++, cur, static_cast<uint8_t>(c));
    w.Put(cur);
    cur = c;
  }
  w.Put(cur);
  w.Put(kEndCode);
  // 0 or 4 bits are pending here; 12 zero bits flush 4 pending bits in two bytes, or, with none
  // pending, write one zero byte.
  w.Put(0);  // pushes the last bits out; what is left over is dropped
  out[0] = static_cast<uint8_t>(kLzwTag);
  out[1] = static_cast<uint8_t>(kLzwTag >> 8);
  const uint16_t sum = CheckSum16(out + kLzwHeaderSize, w.pos);
  out[2] = static_cast<uint8_t>(sum);
  out[3] = static_cast<uint8_t>(sum >> 8);
  Put32(out + 4, len);
  Put32(out + 8, w.pos);
  return static_cast<int32_t>(w.pos + kLzwHeaderSize);
}

int32_t lzw_decompress(const uint8_t* in, uint32_t len, uint8_t* out, uint32_t outCap, uint8_t* tables) {
  if (len < kLzwHeaderSize || (in[0] | in[1] << 8) != kLzwTag) return -1;
  // The sum covers every byte after the header, not the stored count.
  if (CheckSum16(in + kLzwHeaderSize, len - kLzwHeaderSize) != (in[2] | in[3] << 8)) return -2;
  std::memset(tables, 0, kLzwTablesSize);
  Dict d{tables};
  BitReader r{in, kLzwHeaderSize, len};
  uint32_t n = 0;
  int prev = r.Get();
  if (outCap < 1) return 0;
  out[n++] = static_cast<uint8_t>(prev);
  int lastFirst = prev & 0xFF;
  int next = 256;
  uint8_t stack[kStackSize];
  for (;;) {
    const int k = r.Get();
    if (k == kEndCode) break;
    int sp = 0;
    int code = k;
    // The code defined just before its use: the previous string plus its own first byte, pushed
    // first since it comes out last.
    if (k >= next) {  // not yet defined: the previous string and its first byte
      stack[sp++] = static_cast<uint8_t>(lastFirst);
      code = prev;
    }
    // Bytes are pushed last to first; a chain of 4000 or more returns 0.
    while (code >= 256) {
      if (sp >= kStackSize) return 0;
      stack[sp++] = d.append(code);
      code = d.prefix(code);
    }
    if (sp >= kStackSize) return 0;
    stack[sp++] = static_cast<uint8_t>(code);
    lastFirst = code;
    if (uint32_t(sp) > outCap - n) return 0;  // the caller's buffer ends here
    while (sp > 0) out[n++] = stack[--sp];
    // Each code is defined one step behind the encoder: previous string plus this one's first
    // byte.
    if (next <= kMaxCode) {
      d.set(next, 0, prev, static_cast<uint8_t>(lastFirst));
      ++next;
    }
    prev = k;
  }
  return static_cast<int32_t>(n);
}
