// EncodePayload / DecodePayload: compression (LZMA or LZW) then the cipher, under the
// pack flags, in a caller work area sized from each codec's own bound.
#include <cstring>

#include "core/vein_core.h"

namespace {

inline uint32_t Align4(uint32_t v) { return (v + 3u) & ~3u; }
inline uint32_t CipherBound(uint32_t n) { return kAesHeaderSize + (n + 15) / 16 * 16; }

// Work-area layout of EncodePayload: stage 1 at 0, LZW tables behind it, cipher behind those.
struct EncodeLayout {
  uint32_t stage1Room;  // bytes reserved for the stage-1 result
  uint32_t tablesAt;    // LZW tables (when used)
  uint32_t cipherAt;
  uint32_t total;
};

EncodeLayout LayoutFor(uint32_t len, uint8_t flags) {
  EncodeLayout l{};
  uint32_t end;
  if (flags & PACK_LZMA) {
    l.stage1Room = kZipHeaderSize + LzmaStreamBound(len);
    end = l.stage1Room;
  } else if (flags & PACK_LZW) {
    l.stage1Room = LzwBound(len);
    l.tablesAt = Align4(l.stage1Room);
    end = l.tablesAt + kLzwTablesSize;
  } else {
    l.stage1Room = len;
    end = len;
  }
  l.cipherAt = Align4(end);
  l.total = (flags & PACK_AES) ? l.cipherAt + CipherBound(l.stage1Room) : end;
  return l;
}

}  // namespace

uint32_t LzmaStreamBound(uint32_t len) { return len + len / 3 + 128; }
uint32_t LzwBound(uint32_t len) { return kLzwHeaderSize + 12 * (len + 2) / 8; }

uint32_t EncodePayloadWorkSize(uint32_t len, uint8_t flags) { return LayoutFor(len, flags).total; }
uint32_t EncodePayloadBound(uint32_t len, uint8_t flags) {
  uint32_t n = len;
  if (flags & PACK_LZMA)
    n = kZipHeaderSize + LzmaStreamBound(len);
  else if (flags & PACK_LZW)
    n = LzwBound(len);
  return (flags & PACK_AES) ? CipherBound(n) : n;
}
uint32_t DecodePayloadWorkSize(uint32_t len, uint32_t maxRaw) {
  return len + 1024 + (maxRaw > 45192 ? maxRaw : 45192);
}

uint16_t EncodePayload(uint8_t* work, uint32_t workSize, uint8_t* data, uint32_t len, uint32_t dataCap,
                       uint8_t flags, uint32_t* fullLen) {
  if (fullLen) *fullLen = 0;
  if (!(flags & (PACK_AES | PACK_LZMA | PACK_LZW))) {
    if (fullLen) *fullLen = len;
    return static_cast<uint16_t>(len);
  }
  const EncodeLayout l = LayoutFor(len, flags);
  // The cipher alone packs 0 bytes into its header; the compressors need input.
  if (!work || workSize < l.total || (len == 0 && (flags & (PACK_LZMA | PACK_LZW)))) return 0;
  uint32_t n;
  if (flags & PACK_LZMA) {
    int32_t room = static_cast<int32_t>(l.stage1Room - kZipHeaderSize);
    // A stream that did not fit would not unpack again: that is a failure, not a result.
    if (VeinZip(work, &room, data, len) != 0) return 0;
    n = static_cast<uint32_t>(room);
  } else if (flags & PACK_LZW) {
    n = static_cast<uint32_t>(lzw_compress(data, len, work, work + l.tablesAt));
  } else {
    std::memcpy(work, data, len);
    n = len;
  }
  const uint8_t* result = work;
  if (flags & PACK_AES) {
    int32_t total = 0;
    AesEncrypt(work + l.cipherAt, &total, work, n);
    result = work + l.cipherAt;
    n = static_cast<uint32_t>(total);
  }
  if (n > dataCap) return 0;  // the packed bytes would not fit over the data
  std::memcpy(data, result, n);
  if (fullLen) *fullLen = n;
  return static_cast<uint16_t>(n);
}

uint16_t DecodePayload(uint8_t* work, uint32_t workSize, uint8_t* data, uint32_t len, uint32_t dataCap,
                       uint8_t flags, uint32_t* fullLen) {
  if (fullLen) *fullLen = 0;
  if (!work || !data || workSize < len) return VEIN_ERR_DATA;
  uint32_t cur = len;
  if (flags & PACK_AES) {
    int32_t plain = 0;
    const int32_t r = AesDecrypt(work, &plain, data, len);
    if (r <= 0 || uint32_t(r) > 2u * len) return VEIN_ERR_DATA;
    cur = static_cast<uint32_t>(r);
  } else {
    std::memmove(work, data, len);
  }
  uint32_t outLen;
  if (flags & PACK_LZMA) {
    const int32_t raw = GetZipRawSize(work, cur);
    if (raw <= 0) return VEIN_ERR_DATA;
    const uint32_t outAt = cur + 1024;
    if (uint64_t(outAt) + uint32_t(raw) > workSize || uint32_t(raw) > dataCap) return VEIN_ERR_DATA;
    int32_t room = raw;
    // A stream that does not unpack is a failure; its packed bytes are never the result.
    if (VeinUnzip(work + outAt, &room, work, cur) != 0) return VEIN_ERR_DATA;
    outLen = static_cast<uint32_t>(room);
    if (outLen > dataCap) outLen = dataCap;
    std::memcpy(data, work + outAt, outLen);
  } else if (flags & PACK_LZW) {
    const uint32_t tablesAt = Align4(cur + 1024);
    if (uint64_t(tablesAt) + kLzwTablesSize > workSize) return VEIN_ERR_DATA;
    const int32_t r = lzw_decompress(work, cur, data, dataCap, work + tablesAt);
    if (r <= 0) return VEIN_ERR_DATA;
    outLen = static_cast<uint32_t>(r);
  } else {
    if (cur > dataCap) return VEIN_ERR_DATA;
    std::memcpy(data, work, cur);
    outLen = cur;
  }
  if (fullLen) *fullLen = outLen;
  return static_cast<uint16_t>(outLen);
}
