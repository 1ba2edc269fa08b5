// VeinZip / VeinUnzip: the reference LZMA coder behind a ZipHeader, with the kit's fixed
// settings (level 5, dictionary 4096, lc 3, lp 0, pb 2, fb 32, one thread, no end mark).
#include <cstdlib>
#include <cstring>

#include "core/vein_core.h"

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace {

void* VeinZipAlloc(void*, size_t size) { return std::malloc(size); }
void VeinZipFree(void*, void* address) { std::free(address); }
ISzAlloc VeinZipAllocator = {VeinZipAlloc, VeinZipFree};

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int32_t VeinZip(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 4096;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 0;
  props.fb = 32;
  props.numThreads = 1;
  SizeT destLen = *outLen > 0 ? static_cast<SizeT>(*outLen) : 0;
  SizeT propsSize = LZMA_PROPS_SIZE;
  const SRes res = LzmaEncode(out + kZipHeaderSize, &destLen, in, len, &props, out + 14, &propsSize, 0, nullptr,
                              &VeinZipAllocator, &VeinZipAllocator);
  Put32(out, kZipTag);
  Put32(out + 4, len);
  Put32(out + 8, static_cast<uint32_t>(destLen));
  const uint16_t sum = CheckSum16(out + kZipHeaderSize, destLen);
  out[12] = static_cast<uint8_t>(sum);
  out[13] = static_cast<uint8_t>(sum >> 8);
  out[19] = 0;
  *outLen = static_cast<int32_t>(destLen + kZipHeaderSize);
  return res;
}

int32_t GetZipRawSize(const uint8_t* in, uint32_t len) {
  if (len < kZipHeaderSize || Le32(in) != kZipTag) return -1;
  return static_cast<int32_t>(Le32(in + 4));
}

int32_t VeinUnzip(uint8_t* out, int32_t* outLen, const uint8_t* in, uint32_t len) {
  const uint32_t room = *outLen > 0 ? static_cast<uint32_t>(*outLen) : 0;
  if (len >= kZipHeaderSize && Le32(in) == kZipTag) {
    const uint32_t raw = Le32(in + 4), packed = Le32(in + 8);
    // The stream must lie inside the input before its sum is even taken.
    if (packed <= len - kZipHeaderSize && CheckSum16(in + kZipHeaderSize, packed) == (in[12] | in[13] << 8)) {
      SizeT destLen = room, srcLen = packed;
      ELzmaStatus status;
      LzmaDecode(out, &destLen, in + kZipHeaderSize, &srcLen, in + 14, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status,
                 &VeinZipAllocator);
      if (destLen >= raw) {
        *outLen = static_cast<int32_t>(destLen);
        return 0;
      }
    }
  }
  // Failure: the input is passed through, as far as the output has room for it.
  const uint32_t n = len < room ? len : room;
  if (n > 0) std::memmove(out, in, n);
  *outLen = static_cast<int32_t>(n);
  return -1;
}
