// VeinCore_ImageToFeature: grey finger image to the 120 x 72 binary feature in ProbeImage.
#include "core/vein_core.h"

namespace {
uint32_t g_gray2BitFailures = 1;  // process-wide count carried by the failure log line
}

void ClearDenseBorderBands(uint8_t* f) {
  const int W = kVeinFeatureWidth;
  if (RegionSum(f, W, 0, 4, 0, W) - 1 >= 300) RegionClear(f, W, 0, 4, 0, W);
  if (RegionSum(f, W, 68, 72, 0, W) - 1 >= 300) RegionClear(f, W, 68, 72, 0, W);
}

uint16_t VeinCore_ImageToFeature(VeinCoreContext* ctx, const uint8_t* image, uint16_t width, uint16_t height,
                                 int16_t* quality) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!c->Initialised) return VEIN_ERR_FAIL;
  // The image areas are part of the block and cannot be missing. An image too small for
  // the 3 x 3 resampling (or none) holds no finger.
  if (!image || width < 4 || height < 4) return VEIN_ERR_IMAGE;
  if (IsColourMode()) {
    c->ColourMode = 1;
    c->SmoothPasses = 5;
  }
  uint16_t top = 0, bottom = 0;
  if (GetFingerPos(image, width, height, &top, &bottom) != VEIN_OK) {
    VEIN_LOG(c, "GetFingerPos Top:%d, Bottom:%d\n", top, bottom);
    return VEIN_ERR_IMAGE;
  }
  if (top == 0 && bottom == 0) bottom = height;
  ResampleImage(image, width, top, bottom, c->WorkArea, kVeinGreyWidth, kVeinGreyHeight);
  const uint16_t r = Gray2Bit(c, c->WorkArea, c->ProbeImage);
  if (r != VEIN_OK) {
    if (c->LogCallback) {
      c->LogCallback("Gray2Bit error:%d\n", static_cast<int>(g_gray2BitFailures));
      ++g_gray2BitFailures;
    }
    return r;
  }
  uint8_t* f = c->ProbeImage;
  const int W = kVeinFeatureWidth;
  SetNonZero(f, W, kVeinFeatureHeight, 1);
  if (!quality) return VEIN_OK;
  int check = 0;
  bool checked = true;
  switch (*quality) {
    case -255: check = CheckImageQuality(c, f, W, kVeinFeatureHeight, 8, 800, 1500); break;
    case -254: check = CheckImageQuality(c, f, W, kVeinFeatureHeight, 10, 900, 1600); break;
    case -253: check = CheckImageQuality(c, f, W, kVeinFeatureHeight, 12, 1000, 1800); break;
    default: checked = false;
  }
  ClearDenseBorderBands(f);
  if (checked && check == -1) return VEIN_ERR_QUALITY;
  *quality = static_cast<int16_t>(RegionSum(f, W, 16, 56, 16, 104));
  return VEIN_OK;
}
