// Seeds of the vein-input target: a packed image container, a small raw container, a
// characteristic, its Base64 text and an enrol blob, each for the calls that take them.
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "tests/fuzz/seed_maker.h"
#include "tests/fuzz/seed_samples.h"

namespace {
// Packs the pixels under flag 3 and puts them behind a kImgHeaderSize header holding the packed
// magic, a 16-bit checksum of the packed bytes, the flag, the packed length and the image size.
std::vector<uint8_t> PackedContainer(const veingen::GreyImage& img) {
  const uint32_t len = static_cast<uint32_t>(img.pixels.size());
  std::vector<uint8_t> data(img.pixels);
  data.resize(EncodePayloadBound(len, 3) + len);
  std::vector<uint8_t> work(EncodePayloadWorkSize(len, 3));
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), len, static_cast<uint32_t>(data.size()),
                3, &packed);
  std::vector<uint8_t> c(kImgHeaderSize, 0);
  NqPutU32(c.data() + kImgMagic, kImgPackedMagic);
  NqPutU16(c.data() + kImgCheckSum, CheckSum16(data.data(), packed));
  c[kImgFlags] = 3;
  NqPutU32(c.data() + kImgPackedLen, packed);
  NqPutU16(c.data() + kImgWidth, static_cast<uint16_t>(img.width));
  NqPutU16(c.data() + kImgHeight, static_cast<uint16_t>(img.height));
  c.insert(c.end(), data.begin(), data.begin() + packed);
  return c;
}
}  // namespace

KESTRUM_SEEDS(vein_input) {
  const seeds::Samples& s = seeds::TheSamples();
  // Sized for the worst case, then cut to the length EncodeBase64 returns.
  std::vector<uint8_t> b64(4 * s.chara.size() + 8);
  b64.resize(static_cast<size_t>(EncodeBase64(s.chara.data(), reinterpret_cast<char*>(b64.data()),
                                              static_cast<int>(s.chara.size()))));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } inputs[] = {{"packed", PackedContainer(s.image)},
                {"raw", seeds::RawContainer(s.smallImage)},
                {"chara", s.chara},
                {"chara64", b64},
                {"blob", s.libraryBlob}};
  for (const auto& in : inputs) {
    // The target switches on mode % 6 and tests bit 0x40, so mode|0x40 sets that bit while the
    // cases shift: 64 % 6 is 4, so mode 0 reaches case 4, 1 the default case, 2 case 0, 3 case 1,
    // 4 case 2 and 5 case 3; all six cases are still covered.
    for (uint8_t mode = 0; mode < 6; ++mode) {
      // The seed is one byte longer than the input, and the target drops anything over 40960
      // bytes, so an input of 40960 bytes (a 40961-byte seed) is skipped while one of 40959 bytes
      // still fits.
      if (in.bytes.size() >= 40960) continue;
      sink.Add(std::string(in.name) + "-" + std::to_string(mode) + ".bin", Prefixed(uint8_t(mode | 0x40), in.bytes));
    }
  }
}
