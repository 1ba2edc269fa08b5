// The vein input rule (packed image container, raw image container or characteristic)
// and the container decoder of NQ_DecodeBmp.
#include <cstring>
#include <new>

#include "core/records.h"
#include "library/protocol/image_container.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

using vein::Rd16;
using vein::Rd32;

namespace {

std::unique_ptr<uint8_t[]> Scratch(size_t n) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n ? n : 1]());
}

// A container is there only when the caller handed over at least its magic.
uint32_t FirstWord(const uint8_t* input, int count) { return count > 0 && count < 4 ? 0 : Rd32(input); }

int LoadChara(VeinLibHandle* h, const uint8_t* input, int count, VeinInputCall call) {
  if (count < 0 || count > kVeinLibCharaBuffer) return NQ_ERR_PARAM;
  // Zeros behind the copy also end a text whose count was not given.
  auto buf = Scratch(kVeinLibCharaBuffer + 4);
  if (!buf) return NQ_ERR_MEMORY;
  std::memcpy(buf.get(), input, static_cast<size_t>(count));
  int len = count;
  NormalizeVeinData(buf.get(), &len);
  if (call == VeinInputCall::Enroll) WriteDebugLog("CheckBase64 %d, %d\n", len, count);
  const uint16_t r = VeinCore_SetChara(h->CoreContext, buf.get(), static_cast<uint16_t>(len));
  if (r != 0 && call == VeinInputCall::Verify) WriteDebugLog("NQ_SetChara %d, %d, %d\n", r, count, len);
  return r;
}

}  // namespace

int ContainerCode(ContainerResult r) { return r == ContainerResult::NoMemory ? NQ_ERR_MEMORY : NQ_ERR_DATA; }

ContainerResult UnpackImageContainer(const uint8_t* c, int count, UnpackedImage* out) {
  out->Length = 0;
  // A header cut short is refused before any of its fields is read.
  if (count > 0 && uint32_t(count) < kImgHeaderSize) return ContainerResult::BadHeader;
  const uint16_t stored = Rd16(c + kImgCheckSum);
  const uint8_t flags = c[kImgFlags];
  const uint32_t packed = Rd32(c + kImgPackedLen);
  out->Width = Rd16(c + kImgWidth);
  out->Height = Rd16(c + kImgHeight);
  out->Length = 0;
  const uint32_t pixels = uint32_t(out->Width) * out->Height;
  // The packed bytes must lie inside what the caller handed over, and no packing of
  // width x height pixels comes out longer than the codecs' bound.
  if (count > 0 && (uint32_t(count) < kImgHeaderSize || packed > uint32_t(count) - kImgHeaderSize))
    return ContainerResult::BadHeader;
  if (packed > EncodePayloadBound(pixels, flags)) return ContainerResult::BadHeader;
  if (CheckSum16(c + kImgHeaderSize, packed) != stored) return ContainerResult::BadChecksum;
  // The packed bytes are unpacked in place: an AES-only payload, or one that did not
  // shrink, is longer than the pixels it holds.
  out->Pixels = Scratch(packed > pixels ? packed : pixels);
  const uint32_t workSize = DecodePayloadWorkSize(packed, pixels);
  auto work = Scratch(workSize);
  if (!out->Pixels || !work) return ContainerResult::NoMemory;
  std::memcpy(out->Pixels.get(), c + kImgHeaderSize, packed);
  uint32_t n = 0;
  DecodePayload(work.get(), workSize, out->Pixels.get(), packed, pixels, flags, &n);
  if (n == 0) return ContainerResult::BadPayload;
  out->Length = n;
  return ContainerResult::Ok;
}

int LoadVeinInput(VeinLibHandle* h, const uint8_t* input, int count, VeinInputCall call, int16_t* quality) {
  const uint32_t magic = FirstWord(input, count);
  // An image that gives no feature is 1 for an enrolment, the core's code for a verification.
  auto feature = [&](uint16_t r) { return r != 0 && call == VeinInputCall::Enroll ? NQ_ERR_FAIL : int(r); };
  if (magic == kImgPackedMagic) {
    UnpackedImage img;
    const ContainerResult r = UnpackImageContainer(input, count, &img);
    if (r != ContainerResult::Ok) return ContainerCode(r);
    return feature(VeinCore_ImageToFeature(h->CoreContext, img.Pixels.get(), img.Width, img.Height, quality));
  }
  if (magic == kImgRawMagic) {
    if (count > 0 && uint32_t(count) < kImgHeaderSize) return NQ_ERR_DATA;
    const uint16_t w = Rd16(input + kImgWidth), ht = Rd16(input + kImgHeight);
    if (call == VeinInputCall::Verify && (w > kVeinLibMaxImageSide || ht > kVeinLibMaxImageSide)) return NQ_ERR_DATA;
    if (count > 0 && uint64_t(count) < kImgHeaderSize + uint64_t(w) * ht) return NQ_ERR_DATA;
    return feature(VeinCore_ImageToFeature(h->CoreContext, input + kImgHeaderSize, w, ht, quality));
  }
  return LoadChara(h, input, count, call);
}

int NQ_DecodeBmp(unsigned char* container, int, unsigned char* out, int* width, int* height) {
  if (!container || !out) return NQ_ERR_PARAM;
  if (Rd32(container) != kImgPackedMagic) return 0;
  UnpackedImage img;
  const ContainerResult r = UnpackImageContainer(container, 0, &img);
  if (r == ContainerResult::BadHeader || r == ContainerResult::BadChecksum) return NQ_ERR_DATA;
  if (width) *width = img.Width;
  if (height) *height = img.Height;
  if (r != ContainerResult::Ok) return 0;
  std::memcpy(out, img.Pixels.get(), img.Length);
  return static_cast<uint16_t>(img.Length);
}
