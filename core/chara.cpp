// Export and import of single characteristics: the probe feature as a VeinChara (plain,
// or packed under pack flags), and a VeinChara (plain, packed, or as text) into the probe.
#include <cstring>

#include "core/records.h"
#include "core/store.h"

using namespace vein;

namespace {

// Bounds the input length after any text decoding; anything longer is refused before it is copied.
constexpr uint16_t kMaxCharaInput = 2000;
constexpr uint32_t kLzwCharaRoom = 1200;

}  // namespace

// The plain characteristic is always built into out first, then packed from there. out must hold
// at least kCharaSize bytes, and a return of 0 means packing failed.
uint16_t VeinCore_GetChara(VeinCoreContext* ctx, uint8_t* out, uint8_t flags) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  std::memset(out, 0, kCharaSize);
  BuildChara(c, out, c->ProbeImage);
  out[kCharaFlags] = flags;
  out[14] = out[15] = 0;
  SealChara(out);
  if (flags == 0) return kCharaSize;
  uint32_t size = 0;
  uint8_t* work = CodecScratch(c, &size);
  if (!work) return 0;
  if (flags == PACK_LZW) {
    // The scratch block is split: compressed output at its start, then the LZW tables at the next
    // 4-byte boundary after LzwBound(kCharaSize). The extra 4 bytes allow for that rounding.
    if (size < LzwBound(kCharaSize) + kLzwTablesSize + 4) return 0;
    uint8_t* tables = work + ((LzwBound(kCharaSize) + 3) & ~3u);
    const int32_t n = lzw_compress(out, kCharaSize, work, tables);
    VEIN_LOG(c, "lzw_compress:%d\n", n);
    if (n <= 0) return 0;
    std::memcpy(out, work, static_cast<size_t>(n));
    return static_cast<uint16_t>(n);
  }
  // Any other flags are packed by EncodePayload, with the scratch block as its working space.
  return EncodePayload(work, size, out, kCharaSize, EncodePayloadBound(kCharaSize, flags), flags);
}

uint16_t VeinCore_SetChara(VeinCoreContext* ctx, uint8_t* chara, uint16_t length) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  uint32_t len = length;
  // Text forms are recognised by their first two characters. Both decoders write into the caller's
  // buffer, so chara is changed, and len becomes the decoded length.
  if (len >= 2 && chara[0] == '6' && chara[1] == 'q')
    len = static_cast<uint32_t>(VeinBase64Decode(reinterpret_cast<const char*>(chara), chara, static_cast<int32_t>(len)));
  else if (len >= 2 && chara[0] == 'B' && chara[1] == 'D')
    len = static_cast<uint32_t>(VeinHexDecode(reinterpret_cast<char*>(chara), chara, static_cast<int32_t>(len)));
  if (len > kMaxCharaInput) return VEIN_ERR_DATA;

  // A local copy, zero behind the input, that also holds what the unpackers produce.
  uint8_t buf[2 * kMaxCharaInput + 64];
  // Zeroing first makes bytes past len read as zero. It also lets an unpacked form replace the
  // packed input in the same buffer.
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, chara, len);
  uint32_t size = 0;
  uint8_t* work = CodecScratch(c, &size);
  const uint16_t tag = Rd16(buf);
  // Each packing is recognised by its tag in either byte order. If unpacking fails, buf keeps the
  // packed bytes and the tag check below refuses them. Without a scratch block, only plain input
  // can pass.
  if (tag != kCharaTag && work) {
    if (tag == 0x9911 || tag == 0x1199) {
      const int32_t raw = GetZipRawSize(buf, len);
      if (raw > 0) {
        int32_t room = raw + 1024;
        // The unzip target is the image work area, so room is capped at its size; only the first
        // kCharaSize unzipped bytes are kept.
        if (room > static_cast<int32_t>(kVeinImageAreaSize)) room = kVeinImageAreaSize;
        if (VeinUnzip(c->WorkArea, &room, buf, len) == 0) {
          const uint32_t n = static_cast<uint32_t>(room) < kCharaSize ? static_cast<uint32_t>(room) : kCharaSize;
          std::memset(buf, 0, kCharaSize);
          std::memcpy(buf, c->WorkArea, n);
          len = n;
        }
      }
    } else if (tag == 0xAEEA || tag == 0xEAAE) {
      uint32_t n = 0;
      // An AES payload may hold an LZW-packed characteristic, so a second decode runs only when
      // the deciphered bytes do not start with the tag.
      if (DecodePayload(work, size, buf, len, sizeof buf, PACK_AES, &n) != VEIN_ERR_DATA) {
        len = n;
        if (Rd16(buf) != kCharaTag && DecodePayload(work, size, buf, n, sizeof buf, PACK_LZW, &n) != VEIN_ERR_DATA)
          len = n;
      }
    } else if (tag == 0xABDC || tag == 0xDCAB) {
      uint8_t out[kLzwCharaRoom];
      uint8_t* tables = work;
      // The LZW tables live in the scratch block, so it must hold at least kLzwTablesSize bytes;
      // output is capped at kLzwCharaRoom.
      const int32_t n = size >= kLzwTablesSize ? lzw_decompress(buf, len, out, sizeof out, tables) : 0;
      VEIN_LOG(c, "lzw_decompress:%d\n", static_cast<uint16_t>(n));
      if (n > 0) {
        std::memset(buf, 0, sizeof buf);
        std::memcpy(buf, out, static_cast<size_t>(n));
        len = static_cast<uint32_t>(n);
      }
    }
  }
  if (Rd16(buf) != kCharaTag) {
    VEIN_LOG(c, "BitMagic error:0x%X\n", Rd16(buf));
    return VEIN_ERR_DATA;
  }
  // A characteristic shorter than its fixed size is refused rather than read past.
  if (len < kCharaSize) return VEIN_ERR_DATA;
  // The checks run in order: tag, length, version, checksum, then the feature size of this
  // context. The first failure returns.
  if (buf[kCharaVersion] != kRecordVersion) {
    VEIN_LOG(c, "Ver error:%d\n", buf[kCharaVersion] ? buf[kCharaVersion] : 1);
    return VEIN_ERR_VERSION;
  }
  const uint8_t sum = CheckSum8(buf + 4, kCharaSize - 4);
  if (sum != buf[kCharaCheck]) {
    VEIN_LOG(c, "CheckNum error:0x%02X, 0x%02X\n", buf[kCharaCheck], sum);
    return VEIN_ERR_DATA;
  }
  if (buf[kCharaHeight] != c->FeatureHeight) {
    VEIN_LOG(c, "BinHeight error:%d\n", buf[kCharaHeight]);
    return VEIN_ERR_DATA;
  }
  if (buf[kCharaWidth] != c->FeatureWidth) {
    VEIN_LOG(c, "BinWidth error:%d\n", buf[kCharaWidth]);
    return VEIN_ERR_DATA;
  }
  // Only after every check passes is the probe image overwritten, so a refused characteristic
  // leaves the previous probe as it was.
  UnpackBits(buf + kCharaBitsOffset, c->ProbeImage, c->FeatureWidth, c->FeatureHeight);
  return VEIN_OK;
}
