// Inputs of the PC vein library: packed and raw image containers, characteristics and
// enrol data (binary, hex or Base64), through enrolment, verification, characteristic
// extraction, export, container decoding and characteristic matching.
#include <cstdint>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/veinlib/veinlib.h"

namespace {
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

VeinLibHandle* Library() {
  static VeinLibHandle* h = [] {
    VeinLibHandle* lib = nullptr;
    NQ_CreateVein(&lib, 3);
    return lib;
  }();
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 40960) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> in(data + 1, data + size);
  // A raw container holds its width x height pixels, as its callers guarantee.
  if (in.size() >= 16 && Get32(in.data()) == kImgRawMagic) {
    const size_t pixels = size_t(Get16(in.data() + 12)) * Get16(in.data() + 14);
    if (pixels > 1024 * 1024) return 0;
    if (in.size() < 32 + pixels) in.resize(32 + pixels, 0);
  }
  if (in.size() < 4) in.resize(4, 0);
  const int count = static_cast<int>(in.size());
  VeinLibHandle* h = Library();
  switch (mode % 6) {
    case 0: {
      std::vector<uint8_t> buf(in);
      NQ_Enroll(h, 1, buf.data(), count, mode & 0x40, nullptr);
      NQ_SaveEnrollData(h, 1, 0, nullptr, 0);
      NQ_DelEnrollData(h, 1);
      break;
    }
    case 1: {
      std::vector<uint8_t> buf(in);
      int id = mode & 0x40 ? 1 : 0;
      unsigned short range = 0;
      NQ_Verify(h, &id, buf.data(), count, 0, &range);
      break;
    }
    case 2: {
      std::vector<uint8_t> buf(in), chara(2048);
      int len = 0;
      NQ_ImgVeinChara(h, buf.data(), mode & 0x40 ? 1 : 0, 1, chara.data(), &len, nullptr);
      break;
    }
    case 3: {
      std::vector<uint8_t> buf(in), out(16 * 1024);
      int len = 0;
      NQ_ExportCharaData(h, buf.data(), static_cast<unsigned short>(count), out.data(), &len);
      break;
    }
    case 4: {
      // The pixels out holds the container's width x height.
      std::vector<uint8_t> buf(in);
      if (buf.size() < 32) buf.resize(32, 0);
      const size_t pixels = size_t(Get16(buf.data() + 12)) * Get16(buf.data() + 14);
      if (pixels > 1024 * 1024) return 0;
      std::vector<uint8_t> out(pixels + 1);
      int w = 0, ht = 0;
      NQ_DecodeBmp(buf.data(), 0, out.data(), &w, &ht);
      break;
    }
    default: {
      // Two characteristics of 1116 bytes each.
      std::vector<uint8_t> a(in), b(in.rbegin(), in.rend());
      a.resize(1116, 0);
      b.resize(1116, 0);
      NQ_SameFingerCheck(a.data(), b.data());
      std::vector<uint8_t> c1(in), c2(in);
      NQ_CharaVerify(h, c1.data(), count, c2.data(), count);
      break;
    }
  }
  return 0;
}
