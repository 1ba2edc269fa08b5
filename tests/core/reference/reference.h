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

}  // namespace vein_ref
