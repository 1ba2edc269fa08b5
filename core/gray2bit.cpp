// Gray2Bit: from the resampled 132 x 80 grey image in WorkArea to the binary vein image
// in ProbeImage (bytes 0 and 255).
#include <cstring>

#include "core/vein_core.h"

namespace {
constexpr int kGreyBytes = kVeinGreyWidth * kVeinGreyHeight;  // 10560
}

uint16_t Gray2Bit(VeinCoreContext* ctx, uint8_t* work, uint8_t* probe) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  int top = 0, M = 0;
  if (c->ColourMode != 1) {
    int b = 0, t = 0;
    FindFingerEdges(work, kVeinGreyWidth, kVeinGreyHeight, &b, &t);
    M = b < 76 ? kVeinGreyHeight - b : 0;
    top = t;
    if (t > 8 || M > 8) return VEIN_ERR_IMAGE;
  }
  uint8_t* second = probe;  // the first 10560 bytes of ProbeImage
  if (c->StretchGain != 0) {
    StretchBackward(work, second, kVeinGreyWidth, kVeinGreyHeight, c->StretchGain);
    StretchForward(work, work, kVeinGreyWidth, kVeinGreyHeight, c->StretchGain);
    for (int i = 0; i < kGreyBytes; ++i) work[i] = static_cast<uint8_t>((second[i] + work[i]) / 2);
  }
  for (int p = 0; p < c->SmoothPasses; ++p) {
    Smooth3x3(work, second, kVeinGreyWidth, kVeinGreyHeight);
    Smooth3x3(second, work, kVeinGreyWidth, kVeinGreyHeight);
  }
  std::memset(probe, 0, kVeinFeatureBytes);
  // When the top edge lies more than 2 rows above the bottom margin the last windows reach
  // below the 80 grey rows; they read zeros there, whatever the context held before, so
  // a feature depends on its image alone.
  std::memset(work + kGreyBytes, 0, kVeinImageAreaSize - kGreyBytes);
  VeinLineFilter(work + kVeinGreyWidth * top + 4, kVeinGreyWidth, probe + kVeinFeatureWidth * top,
                 kVeinFeatureWidth, kVeinFeatureHeight - M, top);
  Erode4(probe, work, kVeinFeatureWidth, kVeinFeatureHeight);
  Dilate4(work, probe, kVeinFeatureWidth, kVeinFeatureHeight);
  Dilate8(probe, work, kVeinFeatureWidth, kVeinFeatureHeight);
  Erode8(work, probe, kVeinFeatureWidth, kVeinFeatureHeight);
  // The binarisation ran on past row 71 over stretch bytes; clear them so that the block
  // statistics of extreme grids read the same zeros in every template and probe.
  std::memset(probe + kVeinFeatureBytes, 0, kVeinImageAreaSize - kVeinFeatureBytes);
  return VEIN_OK;
}
