// Seeds of the enrol-blob target: the blobs of an enrolled synthetic finger in the library's
// form and the module's, and their hex and Base64 texts.
#include <cstring>
#include <string>
#include <vector>

#include "library/commands/device_commands.h"
#include "library/protocol/commands.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "tests/fuzz/seed_maker.h"
#include "tools/veingen/veingen.h"

namespace {
std::vector<uint8_t> RawContainer(const veingen::GreyImage& img) {
  std::vector<uint8_t> c(32 + img.pixels.size(), 0);
  NqPutU32(c.data(), kImgRawMagic);
  NqPutU16(c.data() + kImgWidth, static_cast<uint16_t>(img.width));
  NqPutU16(c.data() + kImgHeight, static_cast<uint16_t>(img.height));
  std::memcpy(c.data() + 32, img.pixels.data(), img.pixels.size());
  return c;
}
}  // namespace

KESTRUM_SEEDS(enroll_blob) {
  VeinLibHandle* h = nullptr;
  if (NQ_CreateVein(&h, 4) != 0) return;
  for (int k = 0; k < 3; ++k) {
    std::vector<uint8_t> c = RawContainer(veingen::RenderFinger(7, k));
    NQ_Enroll(h, 1, c.data(), static_cast<int>(c.size()), 1, nullptr);
  }
  NQ_SaveEnrollData(h, 1, 0, nullptr, 0);
  std::vector<uint8_t> blob(EnrollBlobMax());
  int len = 0;
  if (NQ_GetEnrollData(h, 1, blob.data(), &len) == 0 && len > 0) {
    blob.resize(static_cast<size_t>(len));
    sink.Add("library.bin", blob);
    std::vector<uint8_t> module(EnrollBlobMax());
    int m = NQ_DecodeEnrollData(blob.data(), module.data());
    if (m > 0) {
      module.resize(static_cast<size_t>(m));
      sink.Add("module.bin", module);
    }
    std::vector<char> text(4 * blob.size() + 8);
    int t = EncodeBase64(blob.data(), text.data(), len);
    sink.Add("library.b64", std::vector<uint8_t>(text.begin(), text.begin() + t));
    t = BytesToHex(blob.data(), len, text.data());
    sink.Add("library.hex", std::vector<uint8_t>(text.begin(), text.begin() + t));
  }
  NQ_DestroyVein(h);
}
