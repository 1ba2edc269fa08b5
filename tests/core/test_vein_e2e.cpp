// End to end on generated finger images: image to feature, enrolment with the same-finger
// gate, 1:1 and 1:N, in a store behind the callbacks and in the context alone.
#include "tests/core/core2_fixture.h"
#include "tools/veingen/veingen.h"

using namespace core2;

namespace {

constexpr uint32_t kFingers = 12;
constexpr uint32_t kFirstFinger = 3000;

// Feature of a generated capture into the probe; false when the pipeline refuses it.
bool ToProbe(VeinCoreContext* c, uint32_t finger, uint32_t capture, bool check) {
  const veingen::GreyImage img = veingen::RenderFinger(finger, capture);
  int16_t quality = -253;
  return VeinCore_ImageToFeature(c, img.pixels.data(), static_cast<uint16_t>(img.width),
                                 static_cast<uint16_t>(img.height), check ? &quality : nullptr) == VEIN_OK;
}

// Enrols up to three accepted captures, each behind the same-finger gate.
void Enrol(VeinCoreContext* c, uint32_t index, uint32_t finger) {
  int added = 0;
  for (uint32_t k = 0; k < 8 && added < 3; ++k) {
    if (!ToProbe(c, finger, k, true)) continue;
    if (VeinCore_CheckSameFinger(c, index) != 0) added = 0;
    ASSERT_EQ(VeinCore_AddTemplate(c, index, 0, nullptr, 0), VEIN_OK);
    ++added;
  }
  ASSERT_EQ(added, 3) << finger;
  ASSERT_EQ(VeinCore_SaveEnrollData(c, index, 0, nullptr, 0), VEIN_OK);
}

TEST(VeinEndToEnd, StoreBehindCallbacks) {
  Core core;
  ASSERT_EQ(core.Init(kFingers), VEIN_OK);
  for (uint32_t u = 0; u < kFingers; ++u) Enrol(core.c(), u, kFirstFinger + u);
  EXPECT_EQ(core.c()->EnrolledUsers, kFingers);
  int genuine = 0;
  for (uint32_t u = 0; u < kFingers; ++u) {
    if (!ToProbe(core.c(), kFirstFinger + u, 9, false)) continue;
    ++genuine;
    VeinSearch r = Record(u + 1);
    EXPECT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), u + 1) << u;
    r = Record();
    EXPECT_EQ(VeinCore_Search(core.c(), &r), u + 1) << u;
  }
  EXPECT_GE(genuine, static_cast<int>(kFingers) - 1);
  for (uint32_t f = 0; f < 4; ++f) {
    if (!ToProbe(core.c(), 9000 + f, 9, false)) continue;
    VeinSearch r = Record(f + 1);
    EXPECT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 0u) << f;
    r = Record();
    EXPECT_EQ(VeinCore_Search(core.c(), &r), 0u) << f;
  }
  // The records round-trip through an exported blob into a second library.
  Core other;
  ASSERT_EQ(other.Init(kFingers), VEIN_OK);
  std::vector<uint8_t> blob(40000);
  for (uint32_t u = 0; u < kFingers; ++u) {
    blob[0] = 0x99;
    const uint16_t n = VeinCore_GetEnrollData(core.c(), u, blob.data(), 3);
    ASSERT_GT(n, 32);
    ASSERT_EQ(VeinCore_SaveEnrollData(other.c(), u, 0, blob.data(), n), VEIN_OK);
  }
  EXPECT_EQ(other.store.bytes, core.store.bytes);
}

TEST(VeinEndToEnd, OneUserInTheContext) {
  Core core;
  ASSERT_EQ(core.Init(1, 6, 6, false), VEIN_OK);
  Enrol(core.c(), 0, kFirstFinger + 50);
  ASSERT_TRUE(ToProbe(core.c(), kFirstFinger + 50, 9, false));
  VeinSearch r = Record(1);
  EXPECT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 1u);
  // Learning keeps the matched probe in the context.
  EXPECT_EQ(VeinCore_UpdateTemplate(core.c(), 0, 1000), VEIN_OK);
  EXPECT_EQ(core.c()->OpenEnrol[13], 4);
  ASSERT_TRUE(ToProbe(core.c(), kFirstFinger + 51, 9, false));
  r = Record(1);
  EXPECT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 0u);
  EXPECT_TRUE(core.store.writes.empty());
}

}  // namespace
