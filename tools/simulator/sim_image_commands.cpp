// Image capture of the simulated module: 0x24 delivers a synthetic image of the placed
// finger, raw or (asked with "J" in request byte 8) as a VjpgImage; 0x85 delivers a region
// of it. The reply may claim another size than the picture's, for tests of hosts that
// must not trust it.
#include <algorithm>
#include <cstring>

#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_vjpg.h"
#include "tools/veingen/veingen.h"

namespace sim {

namespace {

constexpr uint8_t kJpegMark = 0x4A;

veingen::GreyImage Capture(Module& m) {
  veingen::GreyImage img = m.placedFinger
                               ? veingen::RenderFinger(m.placedFinger, m.imageCapture++, m.imageWidth, m.imageHeight)
                               : veingen::RenderEmpty(m.imageWidth, m.imageHeight);
  m.lastImage = img.pixels;
  return img;
}

// Reply bytes 1-4 width and height, 7 the mark, 8-9 the compressed length.
void ImageReply(Module& m, int width, int height, bool mark, size_t packed) {
  const int w = m.reportWidth >= 0 ? m.reportWidth : width;
  const int h = m.reportHeight >= 0 ? m.reportHeight : height;
  uint8_t b[9] = {0};  // b[k] is reply byte k + 1
  PutU16(b, static_cast<uint16_t>(w));
  PutU16(b + 2, static_cast<uint16_t>(h));
  b[6] = mark ? kJpegMark : 0;
  PutU16(b + 7, static_cast<uint16_t>(packed));
  m.Reply(0, b, 9);
}

// The picture as the module sends it for `code`: a VjpgImage or the raw pixels. Returns
// the compressed length, 0 for raw pixels.
size_t Deliver(Module& m, uint8_t code, const veingen::GreyImage& img, bool compressed) {
  if (compressed) {
    std::vector<uint8_t> v = MakeVjpg(img.pixels.data(), img.width, img.height, m.imageValues);
    if (!v.empty() && v.size() <= 0xFFFF) {
      const size_t n = v.size();
      m.SetReadSource(code, std::move(v));
      return n;
    }
  }
  m.SetReadSource(code, img.pixels);
  return 0;
}

void GetImage(Module& m, const Packet& p) {
  const bool wantJpeg = p.length > 8 && p.data[8] == kJpegMark && m.compressImages;
  veingen::GreyImage img = Capture(m);
  const size_t packed = Deliver(m, 0x24, img, wantJpeg);
  ImageReply(m, img.width, img.height, false, packed);
}

// x, y, width, height, then "J" for a compressed image: the region of a fresh capture.
void LoadImg(Module& m, const Packet& p) {
  const int x = GetU16(p.data), y = GetU16(p.data + 2);
  const int w = GetU16(p.data + 4), h = GetU16(p.data + 6);
  const bool wantJpeg = p.data[8] == kJpegMark && m.compressImages;
  veingen::GreyImage full = Capture(m);
  if (w <= 0 || h <= 0 || x + w > full.width || y + h > full.height) return m.Fail(5);
  veingen::GreyImage region;
  region.width = w;
  region.height = h;
  region.pixels.resize(size_t(w) * h);
  for (int r = 0; r < h; ++r)
    std::memcpy(region.pixels.data() + size_t(r) * w, full.pixels.data() + size_t(y + r) * full.width + x, size_t(w));
  m.lastImage = region.pixels;
  const size_t packed = Deliver(m, 0x85, region, wantJpeg);
  ImageReply(m, w, h, packed > 0, packed);
}

}  // namespace

void InstallImageCommands(Module& m) {
  m.SetHandler(0x24, GetImage);
  m.SetHandler(0x85, LoadImg);
}

}  // namespace sim
