// The enciphered provenance record of images the text API writes, and its search.
#include <cstring>

#include "core/vein_core.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"

namespace {
constexpr int kSearchBytes = 256;  // the mark stands within the last 256 bytes of an image
}

void ImageMarkToBytes(const ImageMark& m, uint8_t out[kImageMarkPlain]) {
  std::memset(out, 0, kImageMarkPlain);
  std::memcpy(out, m.magic, 4);
  NqPutU16(out + 4, m.width);
  NqPutU16(out + 6, m.height);
  std::memcpy(out + 8, m.serial, 16);
  std::memcpy(out + 24, m.sample, 8);
  NqPutU32(out + 32, m.time);
  out[36] = static_cast<uint8_t>(m.placement);
}

ImageMark ImageMarkFromBytes(const uint8_t in[kImageMarkPlain]) {
  ImageMark m{};
  std::memcpy(m.magic, in, 4);
  m.width = NqGetU16(in + 4);
  m.height = NqGetU16(in + 6);
  std::memcpy(m.serial, in + 8, 16);
  std::memcpy(m.sample, in + 24, 8);
  m.time = NqGetU32(in + 32);
  m.placement = static_cast<char>(in[36]);
  return m;
}

bool SealImageMark(const ImageMark& m, uint8_t out[kImageMarkSize]) {
  uint8_t plain[kImageMarkPlain];
  ImageMarkToBytes(m, plain);
  int32_t n = 0;
  return AesEncrypt(out, &n, plain, kImageMarkPlain) == kImageMarkSize;
}

int FindImageMark(const uint8_t* start, int count) {
  for (int i = 0; i < count; ++i) {
    if (start[i] != 0xEA) continue;
    if (i + 1 >= count) break;
    if (start[i + 1] == 0xAE) return i;
    ++i;  // the byte after a lone 0xEA is consumed with it
  }
  return -1;
}

int OpenImageMark(const uint8_t* data, size_t len, ImageMark* out) {
  if (!data || len < static_cast<size_t>(kImageMarkSize)) return -1;
  const size_t from = len > kSearchBytes ? len - kSearchBytes : 0;
  // A JPEG's own bytes may hold 0xEA 0xAE as well: a pair counts only when it deciphers to
  // a mark, so every pair is tried, not the first alone.
  for (size_t p = from; p + kImageMarkSize <= len; ++p) {
    if (data[p] != 0xEA || data[p + 1] != 0xAE) continue;
    // Exactly the mark's 60 bytes are deciphered: 48 plain bytes come out.
    uint8_t plain[kImageMarkSize] = {0};
    int32_t n = 0;
    if (AesDecrypt(plain, &n, data + p, kImageMarkSize) != kImageMarkPlain) continue;
    ImageMark m = ImageMarkFromBytes(plain);
    if (std::memcmp(m.magic, kImageMarkMagic, 4) != 0) continue;
    *out = m;
    return static_cast<int>(p);
  }
  return -1;
}
