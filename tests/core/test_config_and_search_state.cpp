// Configuration limits and what the matchers leave behind: a MaxReg of 0 never reaches
// later contexts, grids of up to 117 positions load the statistics they compare, and a
// search leaves the last template that loaded in TemplateImage.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/core/core2_fixture.h"

namespace {

using core2::Core;

TEST(Config, MaxRegZeroNeitherEmptiesThisContextNorLaterOnes) {
  {
    Core first;
    ASSERT_EQ(first.Init(4, 0, 6), VEIN_OK);
    EXPECT_EQ(first.c()->MaxReg, 6);  // the header's 0 keeps the default
    VeinCore_SetConfig(first.c(), 0, 0, 0);
    EXPECT_EQ(first.c()->MaxReg, 6);
  }
  Core later;  // initialised by hand: Core::Init would reset the process-wide cap
  VeinCoreConfig h{kVeinConfigTag, 4, 0x100, 6, 6, 0, &later.store};
  std::memcpy(later.mem.get(), &h, sizeof h);
  later.store.bytes.assign(4 * 16208, 0);
  uint32_t size = kVeinContextSize;
  ASSERT_EQ(VeinCore_Init(later.c(), &size, core2::StoreRead, core2::StoreWrite, nullptr), VEIN_OK);
  EXPECT_EQ(later.c()->MaxReg, 6);
  EXPECT_EQ(core2::EnrolFinger(later.c(), 0, 3, 3), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserTempNum(later.c(), 0), 3);
}

// Template reads of the store: offset and length.
struct Read {
  uint32_t offset;
  uint16_t length;
};
std::vector<Read> g_reads;
void RecordingRead(void* ud, uint8_t* buf, uint32_t off, uint16_t len) {
  g_reads.push_back({off, len});
  core2::StoreRead(ud, buf, off, len);
}

TEST(Grid, EveryGridPositionsStatisticsAreLoadedForTheSearch) {
  struct Case {
    uint8_t x, y, step;
    int positions;
  } cases[] = {{24, 16, 2, 96}, {26, 18, 2, 117}};
  for (const Case& g : cases) {
    Core core;
    ASSERT_EQ(core.Init(2), VEIN_OK);
    uint32_t size = kVeinContextSize;
    ASSERT_EQ(VeinCore_Init(core.c(), &size, RecordingRead, core2::StoreWrite, nullptr), VEIN_OK);
    VeinCore_SetExOffset(core.c(), g.x, g.y, g.step);
    ASSERT_EQ(core.c()->ExOffsetX, g.x);
    ASSERT_EQ(core.c()->ExOffsetY, g.y);
    ASSERT_EQ(core2::EnrolFinger(core.c(), 0, 5, 2), VEIN_OK);
    core2::SetProbe(core.c(), core2::Finger(5).Capture(0, 0, 77));
    g_reads.clear();
    VeinSearch r = core2::Record();
    VeinCore_Search(core.c(), &r);
    // Reads that begin at byte 16 of an enrol template of user 0 load its statistics.
    int templateReads = 0;
    for (const Read& rd : g_reads) {
      if (rd.offset < 64 + 16 || (rd.offset - 64 - 16) % 1340 != 0) continue;
      ++templateReads;
      EXPECT_GE(16u + rd.length, 1104u + 2u * g.positions) << int(g.x) << "," << int(g.y);
    }
    EXPECT_GT(templateReads, 0);
  }
}

TEST(Search, TemplateImageHoldsTheLastTemplateThatLoaded) {
  Core core;
  ASSERT_EQ(core.Init(2), VEIN_OK);
  // One template: the search also tries the five empty enrol slots behind it.
  const core2::Feature enrolled = core2::Finger(11).Capture(0, 0, 1);
  core2::SetProbe(core.c(), enrolled);
  ASSERT_EQ(VeinCore_AddTemplate(core.c(), 0, 0, nullptr, 0), VEIN_OK);
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 0, 0, nullptr, 0), VEIN_OK);
  ASSERT_EQ(VeinCore_GetUserTempNum(core.c(), 0), 1);

  core2::SetProbe(core.c(), core2::Finger(40).Capture(0, 0, 2));  // another finger
  std::memset(core.c()->TemplateImage, 0x7F, enrolled.size());
  VeinSearch r = core2::Record();
  EXPECT_EQ(VeinCore_Search(core.c(), &r), 0u);
  EXPECT_EQ(0, std::memcmp(core.c()->TemplateImage, enrolled.data(), enrolled.size()));
}

}  // namespace
