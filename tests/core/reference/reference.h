// The plain paths of the vein core's matchers and codecs, as they stood before their
// faster forms: the equivalence tests and the benchmark run both on the same inputs.
#pragma once
#include <cstdint>

#include "core/sample_masks.h"
#include "core/vein_core.h"

namespace vein_ref {

uint32_t Search(VeinCoreContext* ctx, VeinSearch* r);
uint32_t Verify(VeinCoreContext* ctx, VeinSearch* r, uint8_t rowRange, uint8_t colRange);
void BuildSampleMasks(const uint8_t* bits, vein::SampleMasks* out);

// The steps each probe runs before the matchers compare.
uint16_t RegionSum(const uint8_t* image, int stride, int r0, int r1, int c0, int c1);
int CheckImageQuality(VeinCoreContext* ctx, const uint8_t* image, int columns, int rows, uint16_t L, uint16_t b1,
                      uint16_t b2);
void WindowStats(VeinCoreContext* ctx, int window, uint16_t* total, uint16_t* centre);
int BlockStats(VeinCoreContext* ctx, const uint8_t* image, uint16_t* out);
void UnpackBits(const uint8_t* bits, uint8_t* image, int width, int height);
void PackBits(const uint8_t* image, uint8_t* bits, int width, int height);
uint16_t RowSamples(const uint8_t* row, int count);

// Image to feature and the steps it runs that have faster forms.
uint16_t ImageToFeature(VeinCoreContext* ctx, const uint8_t* image, uint16_t width, uint16_t height, int16_t* quality);
uint16_t Gray2Bit(VeinCoreContext* ctx, uint8_t* work, uint8_t* probe);
int VeinLineFilter(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d);
void VeinLineResponses(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d, uint32_t hist[256]);
int HistogramThreshold(const uint32_t hist[256]);
void Smooth3x3(const uint8_t* src, uint8_t* dst, int width, int height);

}  // namespace vein_ref
