// Shared helpers of the vein-library tests: libraries opened and closed with the test,
// image containers of generated fingers (packed with the library's own packing calls),
// characteristics and enrolments made through the exported calls.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "tools/veingen/veingen.h"

namespace vlib {

using Bytes = std::vector<uint8_t>;

inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// One library for the length of a test.
struct Lib {
  VeinLibHandle* h = nullptr;
  explicit Lib(unsigned users) { EXPECT_EQ(NQ_CreateVein(&h, users), 0); }
  ~Lib() { NQ_DestroyVein(h); }
  Lib(const Lib&) = delete;
  Lib& operator=(const Lib&) = delete;
};

inline veingen::GreyImage Finger(uint32_t finger, uint32_t capture) { return veingen::RenderFinger(finger, capture); }

// Unpacked container: magic 0x88888888, width and height, the pixels.
inline Bytes RawContainer(const veingen::GreyImage& img) {
  Bytes c(32 + img.pixels.size(), 0);
  Put32(c.data(), 0x88888888u);
  Put16(c.data() + 12, img.width);
  Put16(c.data() + 14, img.height);
  std::copy(img.pixels.begin(), img.pixels.end(), c.begin() + 32);
  return c;
}

// Packed container around already packed bytes.
inline Bytes PackedContainer(const Bytes& packed, uint8_t flags, int width, int height) {
  Bytes c(32, 0);
  Put32(c.data(), 0xBADCCDBAu);
  Put16(c.data() + 4, CheckSum16(packed.data(), packed.size()));
  c[6] = flags;
  Put32(c.data() + 8, static_cast<uint32_t>(packed.size()));
  Put16(c.data() + 12, width);
  Put16(c.data() + 14, height);
  c.insert(c.end(), packed.begin(), packed.end());
  return c;
}

// Pixels packed under flags (bit 0 AES, bit 1 LZMA) with NQ_Zip and NQ_AesEnc.
inline Bytes Pack(const Bytes& pixels, uint8_t flags) {
  Bytes cur = pixels;
  if (flags & 2) {
    Bytes out(cur.size() + cur.size() / 3 + 256);
    const int n = NQ_Zip(cur.data(), static_cast<int>(cur.size()), out.data());
    EXPECT_GT(n, 20);
    out.resize(n);
    cur = out;
  }
  if (flags & 1) {
    Bytes out(cur.size() + 64);
    const int n = NQ_AesEnc(cur.data(), static_cast<int>(cur.size()), out.data());
    EXPECT_GT(n, 12);
    out.resize(n);
    cur = out;
  }
  return cur;
}

inline Bytes PackedImage(const veingen::GreyImage& img, uint8_t flags) {
  return PackedContainer(Pack(img.pixels, flags), flags, img.width, img.height);
}

// The AES-packed characteristic of one capture (1116 bytes).
inline Bytes Chara(VeinLibHandle* h, const veingen::GreyImage& img) {
  Bytes out(2048);
  int len = 0;
  Bytes pixels = img.pixels;
  EXPECT_EQ(NQ_ImgVeinChara(h, pixels.data(), img.width, img.height, out.data(), &len, nullptr), 0);
  out.resize(len);
  return out;
}

// Enrols captures 0 .. captures-1 of a finger as user id and commits them.
inline int EnrolFinger(VeinLibHandle* h, int id, uint32_t finger, int captures = 3) {
  for (int k = 0; k < captures; ++k) {
    Bytes c = RawContainer(Finger(finger, k));
    const int r = NQ_Enroll(h, id, c.data(), static_cast<int>(c.size()), 1, nullptr);
    if (r != 0) return r;
  }
  return NQ_SaveEnrollData(h, id, 0, nullptr, 0);
}

// The library's store as bytes, to show that a refused call left it as it was.
inline Bytes StoreBytes(VeinLibHandle* h) {
  return Bytes(h->TemplateStore, h->TemplateStore + TemplateStoreSize(h->TemplateStore));
}

inline std::string Hex(const Bytes& b) {
  static const char* k = "0123456789ABCDEF";
  std::string s;
  for (uint8_t v : b) {
    s += k[v >> 4];
    s += k[v & 15];
  }
  return s;
}

inline std::string Base64(const Bytes& b) {
  std::string s((b.size() + 2) / 3 * 4 + 4, '\0');
  s.resize(EncodeBase64(b.data(), &s[0], static_cast<int>(b.size())));
  return s;
}

}  // namespace vlib
