// Samples the seed makers share, made once with the library: an enrolled synthetic finger's
// blobs in both forms, its characteristic and small and full images of it.
#pragma once
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/veinlib/veinlib.h"
#include "tools/veingen/veingen.h"

namespace seeds {

struct Samples {
  std::vector<uint8_t> libraryBlob, moduleBlob, chara;
  veingen::GreyImage image, smallImage;
};

// A 32-byte header, zero except for the raw magic at offset 0 and width and height at kImgWidth
// and kImgHeight, followed by the pixels as they are; for 3072 pixel bytes (64x48) that gives 3104
// bytes.
inline std::vector<uint8_t> RawContainer(const veingen::GreyImage& img) {
  std::vector<uint8_t> c(32 + img.pixels.size(), 0);
  NqPutU32(c.data(), kImgRawMagic);
  NqPutU16(c.data() + kImgWidth, static_cast<uint16_t>(img.width));
  NqPutU16(c.data() + kImgHeight, static_cast<uint16_t>(img.height));
  std::memcpy(c.data() + 32, img.pixels.data(), img.pixels.size());
  return c;
}

inline const Samples& TheSamples() {
  // Built once, on the first call; if no library handle can be made, only the two images are
  // filled, which is why seed makers check for empty vectors.
  static Samples s = [] {
    Samples out;
    out.image = veingen::RenderFinger(7, 0);
    out.smallImage = veingen::RenderFinger(7, 1, 64, 48);
    VeinLibHandle* h = nullptr;
    if (NQ_CreateVein(&h, 4) != 0) return out;
    // Three renderings of finger 7, with second arguments 0, 1 and 2, are enrolled as user 1
    // before the enrolment is saved.
    for (int k = 0; k < 3; ++k) {
      std::vector<uint8_t> c = RawContainer(veingen::RenderFinger(7, k));
      NQ_Enroll(h, 1, c.data(), static_cast<int>(c.size()), 1, nullptr);
    }
    NQ_SaveEnrollData(h, 1, 0, nullptr, 0);
    std::vector<uint8_t> blob(EnrollBlobMax());
    int len = 0;
    // moduleBlob is set only when the library blob was read with a positive length and its decode
    // also returns a positive length.
    if (NQ_GetEnrollData(h, 1, blob.data(), &len) == 0 && len > 0) {
      blob.resize(static_cast<size_t>(len));
      out.libraryBlob = blob;
      std::vector<uint8_t> module(EnrollBlobMax());
      int m = NQ_DecodeEnrollData(blob.data(), module.data());
      if (m > 0) out.moduleBlob.assign(module.begin(), module.begin() + m);
    }
    // A copy of the pixels is passed, so the shared image is not handed to the call; chara keeps
    // only the clen bytes reported, and only when extraction returns 0.
    std::vector<uint8_t> pixels = out.image.pixels, chara(2048);
    int clen = 0;
    if (NQ_ImgVeinChara(h, pixels.data(), out.image.width, out.image.height, chara.data(), &clen, nullptr) == 0)
      out.chara.assign(chara.begin(), chara.begin() + clen);
    NQ_DestroyVein(h);
    return out;
  }();
  return s;
}

}  // namespace seeds
