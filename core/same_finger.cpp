// Same-finger check: nine blocks of one capture against shifted windows of the other,
// the gate that enrolment runs before each capture, and the check of two characteristics.
#include <cstring>

#include "core/match.h"
#include "core/records.h"
#include "core/store.h"

using namespace vein;

namespace {

// Shift list: 0, +2, -2, +4, -4, ...
inline int ShiftOf(int i) { return i == 0 ? 0 : (i & 1) ? i + 1 : -i; }

}  // namespace

uint16_t SameFingerCheck(VeinCoreContext* ctx, const uint8_t* q, const uint8_t* r, uint8_t threshold) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const int stride = c->FeatureWidth;
  const int bw = c->FeatureWidth - 48, bh = c->FeatureHeight - 32;
  const int bound = (bw * bh / 16) / 3;
  const int t = threshold;
  int agreeing = 0;
  for (int b = 0; b < 9; ++b) {
    const uint8_t* block = q + (16 * (b / 3)) * stride + 24 * (b % 3);
    int strong = 0, n = 0, sumU = 0, sumV = 0, sumO = 0, lastI = 0, lastJ = 0;
    for (int i = 0; i <= 16; ++i) {
      for (int j = 0; j <= 24; ++j) {
        const uint8_t* win = r + (16 + ShiftOf(i)) * stride + 24 + ShiftOf(j);
        if (ImageXorSum(block, win, bw, bh, stride, stride, 4, 4) > bound) continue;
        uint16_t u, v, o;
        OverlapScores(block, win, bw, bh, stride, stride, &u, &v, &o);
        if (u >= t && v >= t && o >= t + 10) {
          VEIN_LOG(c, "SAME FINGER:%d,%d,%d,%d\n", strong, u, v, o);
          if (strong) return static_cast<uint16_t>(b + 1);
          ++strong;
        }
        if (u >= t - 5 && v >= t - 5 && o >= t + 5) {
          sumU += u;
          sumV += v;
          sumO += o;
          ++n;
          lastI = i + 1;
          lastJ = j + 1;
        }
      }
    }
    if (n >= 3) {
      const int au = sumU / n, av = sumV / n, ao = sumO / n;
      if (n + au + av + ao >= 3 * t + 20) ++agreeing;
      VEIN_LOG(c, "Score:%d,%d,%d,%d\n", au, av, ao, n);
      VEIN_LOG(c, "pos=%d, x=%d, y=%d\n", b, lastI, lastJ);
    }
  }
  if (agreeing >= 3) {
    VEIN_LOG(c, "SAME FINGER:ret %d\n", agreeing);
    return static_cast<uint16_t>(agreeing);
  }
  return 0;
}

uint16_t VeinCore_CheckSameFinger(VeinCoreContext* ctx, uint32_t index) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  uint8_t* h = OpenEnrolment(c);
  // Another user's enrolment is nothing to compare with: the capture itself starts this
  // user's. A restart empties the open enrolment wholly, so that no template of the
  // earlier captures stays behind in its slots.
  if (Rd16(h) != kEnrolTag || Rd32(h + kHdrUser) != index || h[kHdrCount] == 0) return 0;
  if (h[kHdrCount] >= c->MaxReg) {
    std::memset(h, 0, kVeinOpenEnrolSize);
    return 0;
  }
  VEIN_LOG(c, "RegNum %d\n", h[kHdrCount]);
  // The header's size is used only while it fits the image area.
  int w = h[kHdrWidth], ht = h[kHdrHeight];
  if (w * ht > static_cast<int>(kCharaBitsSize) * 8) {
    w = c->FeatureWidth;
    ht = c->FeatureHeight;
  }
  for (int k = 0; k < h[kHdrCount]; ++k) {
    UnpackBits(h + kHeaderSize + kTemplateSize * k + kCharaBitsOffset, c->TemplateImage, w, ht);
    if (SameFingerCheck(c, c->ProbeImage, c->TemplateImage, 56) != 0) return 0;
  }
  std::memset(h, 0, kVeinOpenEnrolSize);
  return 1;
}

uint16_t VeinCore_CharaMatch(VeinCoreContext* ctx, uint8_t* a, uint8_t* b, uint16_t length, uint8_t t) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  uint16_t r = VeinCore_SetChara(c, a, length);
  if (r != VEIN_OK) return r;
  std::memcpy(c->TemplateImage, c->ProbeImage, kVeinFeatureBytes);
  r = VeinCore_SetChara(c, b, length);
  if (r != VEIN_OK) return r;
  return SameFingerCheck(c, c->ProbeImage, c->TemplateImage, t) != 0 ? 0 : 1;
}
