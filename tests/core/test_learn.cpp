// Learning after a match: enrol slots first, then update slots, with the partial writes
// of the update record.
#include "core/records.h"
#include "tests/core/core2_fixture.h"

using namespace core2;

namespace {

class LearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    ASSERT_EQ(core.Init(6), VEIN_OK);
  }
  // The claimed id is taken as matched without comparing (threshold level 0).
  void Accept(uint32_t id) {
    VeinSearch r = Record(id);
    r.Mode = kVeinAcceptMode;
    r.CustomScore = kVeinAcceptScore;
    ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), id);
  }
  uint16_t Learn(uint32_t index, uint32_t finger, uint32_t tick, uint32_t seed) {
    SetProbe(core.c(), Finger(finger).Capture(0, 1, seed));
    Accept(index + 1);
    return VeinCore_UpdateTemplate(core.c(), index, tick);
  }
  uint32_t UpdateAt(uint32_t index) { return index * core.Slot() + 6 * 1340 + 64; }
  uint8_t* UpdateRecord(uint32_t index) { return core.store.bytes.data() + UpdateAt(index); }
  Core core;
};

TEST_F(LearnTest, FreeEnrolSlotFirst) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 30, 3), VEIN_OK);
  ASSERT_EQ(Learn(1, 30, 1000, 5), VEIN_OK);
  EXPECT_TRUE(Logged("1-CoverNo 3\n"));
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 1), 4);
  EXPECT_EQ(core.c()->UserCounts[1], 4);
  const uint8_t* t = core.User(1) + 64 + 3 * 1340;
  EXPECT_EQ(vein::Rd16(t), 0xBDBD);
  EXPECT_EQ(vein::Rd16(t + 1096), 0xEDED);
  EXPECT_EQ(core.User(1)[2], CheckSum8(core.User(1) + 4, 60));
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(UpdateRecord(1)[i], 0);
}

TEST_F(LearnTest, UpdateSlotsWithPartialWrites) {
  ASSERT_EQ(EnrolFinger(core.c(), 2, 31, 6), VEIN_OK);
  ASSERT_EQ(core.c()->ActiveUpdate, 6);
  ASSERT_EQ(Learn(2, 31, 1000, 1), VEIN_OK);
  ASSERT_EQ(Learn(2, 31, 1000, 2), VEIN_OK);
  Log().clear();
  core.store.writes.clear();
  ASSERT_EQ(Learn(2, 31, 1000, 3), VEIN_OK);
  EXPECT_TRUE(Logged("2-NO:2\n"));
  EXPECT_EQ(core.c()->UserCounts[6 + 2], 3);
  ASSERT_EQ(core.store.writes.size(), 1u);
  EXPECT_EQ(core.store.writes[0].offset, UpdateAt(2));
  EXPECT_EQ(core.store.writes[0].length, 4084);
  const uint8_t* u = UpdateRecord(2);
  EXPECT_EQ(vein::Rd16(u), 0xEE64);
  EXPECT_EQ(u[5], 6);
  EXPECT_EQ(vein::Rd32(u + 8), 2u);
  EXPECT_EQ(u[13], 3);
  EXPECT_EQ(u[2], CheckSum8(u + 4, 60));

  for (uint32_t s = 4; s <= 6; ++s) ASSERT_EQ(Learn(2, 31, 1000, s), VEIN_OK);
  EXPECT_EQ(UpdateRecord(2)[13], 6);
  // Full: a tick whose low byte is 4 replaces slot 4 (template and header written).
  Log().clear();
  core.store.writes.clear();
  ASSERT_EQ(Learn(2, 31, 0x1204, 9), VEIN_OK);
  EXPECT_TRUE(Logged("time: 4,6,6\n"));
  EXPECT_TRUE(Logged("1-NO:4\n"));
  EXPECT_TRUE(Logged("WriteUpdate: 4, 6 6\n"));
  ASSERT_EQ(core.store.writes.size(), 2u);
  EXPECT_EQ(core.store.writes[0].offset, UpdateAt(2) + 64 + 5360);
  EXPECT_EQ(core.store.writes[0].length, 1340);
  EXPECT_EQ(core.store.writes[1].offset, UpdateAt(2));
  EXPECT_EQ(core.store.writes[1].length, 64);
  // A tick that picks no slot learns nothing.
  Log().clear();
  core.store.writes.clear();
  const std::vector<uint8_t> before = core.store.bytes;
  EXPECT_EQ(Learn(2, 31, 200, 10), VEIN_ERR_INTERRUPTED);
  EXPECT_TRUE(Logged("CoverNo 0, 200 PASS!\n"));
  EXPECT_TRUE(core.store.writes.empty());
  EXPECT_EQ(core.store.bytes, before);
}

TEST_F(LearnTest, TheNextMatchUsesTheLearnedTemplate) {
  ASSERT_EQ(EnrolFinger(core.c(), 3, 32, 6), VEIN_OK);
  ASSERT_EQ(Learn(3, 32, 1000, 77), VEIN_OK);
  ASSERT_EQ(core.c()->UserCounts[6 + 3], 1);
  // The learned probe itself: update slot 0 is compared first.
  SetProbe(core.c(), Finger(32).Capture(0, 1, 77));
  VeinSearch r = Record(4);
  ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 4u);
  EXPECT_EQ(r.Admin, 0);
  r = Record();
  ASSERT_EQ(VeinCore_Search(core.c(), &r), 4u);
  EXPECT_EQ(r.Admin, 0);  // rule A: the slot in its own record
}

TEST_F(LearnTest, RefusedCalls) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 33, 2), VEIN_OK);
  // No match since the context was initialised.
  EXPECT_EQ(VeinCore_UpdateTemplate(core.c(), 1, 1000), VEIN_ERR_FAIL);
  Accept(2);
  core.store.writes.clear();
  EXPECT_EQ(VeinCore_UpdateTemplate(core.c(), 0, 1000), VEIN_ERR_FAIL);  // not the matched index
  EXPECT_TRUE(core.store.writes.empty());
  // ActiveUpdate 0 turns learning off, also with free enrol slots.
  VeinCore_SetConfig(core.c(), 0, 6, 0);
  EXPECT_EQ(VeinCore_UpdateTemplate(core.c(), 1, 1000), VEIN_ERR_INTERRUPTED);
  EXPECT_TRUE(core.store.writes.empty());
}

TEST_F(LearnTest, AcceptModeStoresTheUncomparedProbe) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 34, 5), VEIN_OK);
  ASSERT_EQ(Learn(1, 99, 1000, 1), VEIN_OK);  // another finger, never compared
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 1), 6);
  // A claimed id without enrolment: nothing stored, and no error.
  const std::vector<uint8_t> before = core.store.bytes;
  EXPECT_EQ(Learn(4, 99, 1000, 2), VEIN_OK);
  EXPECT_TRUE(Logged("line 2035\n"));
  EXPECT_EQ(core.store.bytes, before);
}

TEST_F(LearnTest, TickFFNeverWritesAnotherUsersRecord) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 35, 6), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 2, 36, 6), VEIN_OK);
  ASSERT_EQ(Learn(1, 35, 1000, 1), VEIN_OK);
  ASSERT_EQ(Learn(2, 36, 1000, 2), VEIN_OK);
  ASSERT_EQ(Learn(2, 36, 1000, 3), VEIN_OK);
  const std::vector<uint8_t> firstOfUser1(UpdateRecord(1) + 64, UpdateRecord(1) + 64 + 1340);
  // The context's update buffer now holds user 2's record; user 1 is matched and the
  // tick's low byte is 0xFF.
  Log().clear();
  ASSERT_EQ(Learn(1, 35, 0x12FF, 4), VEIN_OK);
  EXPECT_TRUE(Logged("WUpdate: 1, 2 6\n"));
  const uint8_t* u = UpdateRecord(1);
  EXPECT_EQ(vein::Rd32(u + 8), 1u);
  EXPECT_EQ(u[13], 2);
  EXPECT_EQ(0, std::memcmp(u + 64, firstOfUser1.data(), 1340));
  EXPECT_EQ(UpdateRecord(2)[13], 2);
}

TEST(LearnRam, RamModeWritesNothing) {
  Core core;
  ASSERT_EQ(core.Init(1, 6, 6, false), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 0, 37, 6), VEIN_OK);
  SetProbe(core.c(), Finger(37).Capture(0, 0, 50));
  VeinSearch r = Record(1);
  ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 1u);
  EXPECT_EQ(VeinCore_UpdateTemplate(core.c(), 0, 1000), VEIN_OK);
  EXPECT_EQ(vein::Rd16(core.c()->UpdateBuffer), 0xEE64);
  EXPECT_EQ(core.c()->UpdateBuffer[13], 1);
  EXPECT_TRUE(core.store.writes.empty());
}

}  // namespace
