// Vein features of generated finger images (tools/veingen) through the core's
// image-to-feature pipeline, for the core tests and the benchmarks: one context of one
// user that renders a capture and returns the probe image it extracts.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/core/core2_store.h"
#include "tools/veingen/veingen.h"

namespace core2 {

class GeneratedFeatures {
 public:
  // The feature of finger `finger` in the given capture; false when the pipeline refuses
  // the image.
  bool Get(uint32_t finger, const veingen::Capture& capture, Feature* out) {
    const veingen::GreyImage img = veingen::RenderFinger(finger, capture);
    if (VeinCore_ImageToFeature(core_.c(), img.pixels.data(), static_cast<uint16_t>(img.width),
                                static_cast<uint16_t>(img.height), nullptr) != VEIN_OK)
      return false;
    out->assign(core_.c()->ProbeImage, core_.c()->ProbeImage + kW * kH);
    return true;
  }
  // Capture index `capture` of the generator's own series (0: the reference capture).
  bool Get(uint32_t finger, uint32_t capture, Feature* out) {
    return Get(finger, veingen::CaptureFor(finger, capture), out);
  }
  // The first n features the captures 0 to 7 of a finger give, for an enrolment (the
  // captures the pipeline refuses are passed over).
  std::vector<Feature> Enrolment(uint32_t finger, size_t n) {
    std::vector<Feature> v;
    Feature f;
    for (uint32_t k = 0; k < 8 && v.size() < n; ++k)
      if (Get(finger, k, &f)) v.push_back(f);
    return v;
  }

 private:
  OneUserCore core_{nullptr};
};

}  // namespace core2
