// Context block: initialisation, configuration, thresholds, search window, store scan.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "tests/core/log_capture.h"

namespace {

// The tests hand CaptureLog to the core as its log callback and then read the logged lines back
// through g_log; SetUp clears it so each test's counts and indices start from zero.
std::vector<std::string>& g_log = corelog::Lines();
constexpr auto CaptureLog = &corelog::Capture;

// A store served from memory, like the PC vein library's.
struct MemStore {
  std::vector<uint8_t> bytes;
};
void StoreRead(void* ud, uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  std::memcpy(buf, s->bytes.data() + off, len);
}
void StoreWrite(void* ud, const uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  std::memcpy(s->bytes.data() + off, buf, len);
}

// Owns one zero-filled block of kVeinContextSize bytes viewed as the context; because it starts
// zeroed, the header carries no tag unless Header writes one, and Init then falls back to
// defaults.
struct Block {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[kVeinContextSize]()};
  VeinCoreContext* ctx() { return reinterpret_cast<VeinCoreContext*>(mem.get()); }
  // Lays a tagged VeinCoreConfig over the start of the block: user, template and update limits,
  // FunConfig 0x100 and the store's user data, which Init reads in place of the defaults.
  void Header(uint32_t maxUser, uint8_t maxReg, uint8_t maxUpdate, void* ud = nullptr) {
    VeinCoreConfig h{kVeinConfigTag, maxUser, 0x100, maxReg, maxUpdate, 0, ud};
    std::memcpy(mem.get(), &h, sizeof h);
  }
  uint16_t Init(VeinCoreReadCallback r = nullptr, VeinCoreWriteCallback w = nullptr,
                VeinCoreLogCallback log = nullptr) {
    uint32_t size = kVeinContextSize;
    return VeinCore_Init(ctx(), &size, r, w, log);
  }
  // Releasing on destruction matters in HeaderCapsAndMaxRegCapFollowsLastSetConfig: the cap set
  // through the first block must outlive that block.
  ~Block() { VeinCore_Release(ctx()); }
};

class ContextTest : public ::testing::Test {
 protected:
  // MaxRegCap is process-wide and SetConfig changes it, so each test starts from 6 whatever ran
  // before it.
  void SetUp() override {
    MaxRegCap = 6;
    g_log.clear();
  }
};

TEST_F(ContextTest, VersionAndSize) {
  char v[7];
  EXPECT_STREQ(VeinCore_GetVersion(v), "V02.20");
  EXPECT_EQ(VeinCore_GetContextSize(), 524288u);
}

TEST_F(ContextTest, InitRefusesSmallBlocksAndNulls) {
  Block b;
  // One byte below the 44168 that Init needs: Init answers 18 and writes the needed size back,
  // which the final call reuses to succeed.
  uint32_t size = 44167;
  EXPECT_EQ(VeinCore_Init(b.ctx(), &size, nullptr, nullptr, nullptr), 18);
  EXPECT_EQ(size, 44168u);
  EXPECT_EQ(VeinCore_Init(nullptr, &size, nullptr, nullptr, nullptr), 18);
  EXPECT_EQ(VeinCore_Init(b.ctx(), nullptr, nullptr, nullptr, nullptr), 18);
  EXPECT_EQ(VeinCore_Init(b.ctx(), &size, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(b.ctx()->Initialised, 1);
}

TEST_F(ContextTest, UntaggedHeaderGivesDefaults) {
  Block b;
  ASSERT_EQ(b.Init(), 0);
  VeinCoreContext* c = b.ctx();
  // With no tag every limit is a default: the 8104-byte enrol record is 64 + 6 x 1340, and the
  // window offsets are row x 120 + column for rows 0, 8, 16 and columns 0, 12, 24, centre (972)
  // first.
  EXPECT_EQ(c->SettingsMark, 0x214);
  EXPECT_EQ(c->MaxUser, 0u);
  EXPECT_EQ(c->MaxReg, 6);
  EXPECT_EQ(c->MaxUpdate, 6);
  EXPECT_EQ(c->ActiveUpdate, 3);
  EXPECT_EQ(c->FeatureWidth, 120);
  EXPECT_EQ(c->FeatureHeight, 72);
  EXPECT_EQ(c->SmoothPasses, 4);
  EXPECT_EQ(c->StretchGain, 200);
  EXPECT_EQ(c->RamMode, 1);
  EXPECT_EQ(c->EnrolRecordSize, 8104u);
  const uint16_t offsets[9] = {972, 12, 1932, 960, 984, 1920, 1944, 0, 24};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c->WindowOffsets[i], offsets[i]) << i;
  const uint8_t table[4][5] = {
      {60, 62, 64, 66, 68}, {78, 79, 80, 81, 82}, {24, 23, 22, 21, 20}, {90, 88, 86, 84, 82}};
  // One memcmp over 20 bytes from ScoreTh checks four five-entry threshold tables, so they sit
  // next to each other in the context.
  EXPECT_EQ(0, std::memcmp(c->ScoreTh, table, sizeof table));
}

TEST_F(ContextTest, HeaderCapsAndMaxRegCapFollowsLastSetConfig) {
  {
    Block b;
    // The header's MaxReg 9 is cut to the cap of 6, MaxUpdate 12 is kept, and ActiveUpdate becomes
    // half of it, 6 (the default 6 gives 3).
    b.Header(10, 9, 12);
    ASSERT_EQ(b.Init(), 0);
    EXPECT_EQ(b.ctx()->MaxUser, 10u);
    EXPECT_EQ(b.ctx()->MaxReg, 6);
    EXPECT_EQ(b.ctx()->MaxUpdate, 12);
    EXPECT_EQ(b.ctx()->ActiveUpdate, 6);
    EXPECT_EQ(b.ctx()->FunConfig, 0x100);
    // Lowering MaxReg to 3 changes the process-wide cap, so the next context gets 3 even though
    // its header asks for 6.
    VeinCore_SetConfig(b.ctx(), 3, 0, 0);
  }
  Block b2;
  b2.Header(1, 6, 6);
  ASSERT_EQ(b2.Init(), 0);
  EXPECT_EQ(b2.ctx()->MaxReg, 3);
  VeinCore_SetConfig(b2.ctx(), 6, 0, 0);
  EXPECT_EQ(MaxRegCap, 6);
}

TEST_F(ContextTest, LevelFollowsUserCount) {
  // From these cases, up to 100 users gives level 0, 101 to 500 gives 1, 1000 gives 2 and 1001
  // gives 3.
  const struct { uint32_t users; uint8_t level; } cases[] = {{100, 0}, {101, 1}, {500, 1}, {1000, 2}, {1001, 3}};
  for (auto& k : cases) {
    Block b;
    b.Header(k.users, 6, 6);
    ASSERT_EQ(b.Init(), 0);
    EXPECT_EQ(b.ctx()->Level, k.level) << k.users;
  }
}

TEST_F(ContextTest, SecondInitKeepsSettingsAndIgnoresHeader) {
  Block b;
  b.Header(5, 6, 6);
  ASSERT_EQ(b.Init(), 0);
  VeinCore_SetFilterParam(b.ctx(), 150, 2);
  VeinCore_Release(b.ctx());
  // The second Init sees the block as already set up, so MaxUser and the filter values set above
  // survive.
  ASSERT_EQ(b.Init(), 0);
  EXPECT_EQ(b.ctx()->MaxUser, 5u);
  EXPECT_EQ(b.ctx()->StretchGain, 150);
  EXPECT_EQ(b.ctx()->SmoothPasses, 2);
}

TEST_F(ContextTest, ExOffsetRules) {
  Block b;
  ASSERT_EQ(b.Init(nullptr, nullptr, CaptureLog), 0);
  VeinCoreContext* c = b.ctx();
  g_log.clear();
  VeinCore_SetThScore(c, 50, 70, 28, 120);
  // All zeros leave the offsets as they are, bring the default thresholds back (ScoreTh[0] from 50
  // to 60) and log the current grid once.
  VeinCore_SetExOffset(c, 0, 0, 0);  // keeps the values, reloads the defaults
  EXPECT_EQ(c->ExOffsetX, 24);
  EXPECT_EQ(c->ScoreTh[0], 60);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0], "EXOFFSET:24, 16, 2\n");
  // Grids of 612 and 240 positions are refused outright: no change and no log line.
  VeinCore_SetExOffset(c, 68, 36, 2);  // 34 x 18 = 612: ignored
  VeinCore_SetExOffset(c, 60, 0, 2);   // 30 x 8 = 240: ignored
  EXPECT_EQ(c->ExOffsetX, 24);
  EXPECT_EQ(c->ExOffsetY, 16);
  EXPECT_EQ(g_log.size(), 1u);
  // An 88-position grid is taken: thresholds are reloaded and the windows move, centre at 33/2 =
  // 16 and 25/2 = 12, so 16 + 120 x 12; entry 6 is the corner at 33 + 120 x 25.
  VeinCore_SetExOffset(c, 33, 25, 3);  // 11 x 8 = 88
  EXPECT_EQ(c->ScoreTh[0], 62);
  EXPECT_EQ(c->OverlapTh[0], 80);
  EXPECT_EQ(c->XorStepTh[0], 20);
  EXPECT_EQ(c->XorTotalTh[0], 74);
  EXPECT_EQ(c->ScoreTh[4], 70);
  EXPECT_EQ(c->WindowOffsets[0], 16 + 120 * 12);
  EXPECT_EQ(c->WindowOffsets[6], 33 + 120 * 25);
}

TEST_F(ContextTest, ThScoreAndSecurity) {
  Block b;
  ASSERT_EQ(b.Init(), 0);
  VeinCoreContext* c = b.ctx();
  EXPECT_EQ(VeinCore_SetThScore(c, 60, 76, 28, 120), 0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(c->ScoreTh[k], 60);
    EXPECT_EQ(c->OverlapTh[k], 76);
    EXPECT_EQ(c->XorStepTh[k], 28);
    EXPECT_EQ(c->XorTotalTh[k], 120);
  }
  // Score 100 with overlap 3 is not stored as given: level 4 ends up with 68 and 82.
  EXPECT_EQ(VeinCore_SetThScore(c, 100, 3, 28, 120), 0);
  EXPECT_EQ(c->ScoreTh[4], 68);
  EXPECT_EQ(c->XorTotalTh[4], 82);
  // A security value of 9 ends at level 4, while 2 is kept as given.
  EXPECT_EQ(VeinCore_SetSecurity(c, 9), 0);
  EXPECT_EQ(c->Level, 4);
  EXPECT_EQ(VeinCore_SetSecurity(c, 2), 0);
  EXPECT_EQ(c->Level, 2);
}

TEST_F(ContextTest, NullContextUsesTheDefaultContext) {
  // A null context falls back to DefaultContext: (6 + 6) x 1340 + 128 = 16208 bytes per user.
  EXPECT_EQ(VeinCore_GetUserRecordSize(nullptr), 16208u);
  EXPECT_EQ(VeinCore_SetSecurity(nullptr, 1), 1);
  Block b;
  b.Header(4, 3, 2);
  ASSERT_EQ(b.Init(), 0);
  EXPECT_EQ(VeinCore_GetUserRecordSize(b.ctx()), (3u + 2u) * 1340 + 128);
  uint16_t fun = 0, reg = 0, temp = 0;
  uint32_t users = 0;
  EXPECT_EQ(VeinCore_GetConfig(b.ctx(), &fun, &users, &reg, &temp), 0);
  EXPECT_EQ(fun, 0x100);
  EXPECT_EQ(users, 4u);
  EXPECT_EQ(reg, 3);
  // GetConfig's template size is the enrol part only, 3 x 1340 + 64; null output pointers are
  // accepted.
  EXPECT_EQ(temp, 3 * 1340 + 64);
  EXPECT_EQ(VeinCore_GetConfig(b.ctx(), nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(ContextTest, StoreScanCountsEnrolledUsersAndLogs) {
  MemStore store;
  // Each slot is an enrol part of 6 x 1340 + 64 bytes followed by its update part. The header
  // keeps a little-endian tag at bytes 0-1 and a count at byte 13.
  const uint32_t slot = (6 + 6) * 1340 + 128;
  store.bytes.assign(slot * 4, 0);
  auto header = [&](uint32_t at, uint16_t tag, uint8_t count) {
    store.bytes[at] = tag & 0xFF;
    store.bytes[at + 1] = tag >> 8;
    store.bytes[at + 13] = count;
  };
  header(0 * slot, 0xDD64, 2);
  header(0 * slot + 6 * 1340 + 64, 0xEE64, 3);
  header(1 * slot, 0xDD64, 7);  // more than MaxReg: an empty user
  header(2 * slot, 0x64DD, 1);  // byte-swapped tag: an empty user
  header(3 * slot, 0xDD64, 6);
  Block b;
  b.Header(4, 6, 6, &store);
  ASSERT_EQ(b.Init(StoreRead, StoreWrite, CaptureLog), 0);
  VeinCoreContext* c = b.ctx();
  // Supplying store callbacks turns RamMode off.
  EXPECT_EQ(c->RamMode, 0);
  EXPECT_EQ(c->EnrolledUsers, 2u);
  // With MaxUser 4, entries 0-3 hold enrol counts and entries 4-7 hold update counts (user 0's
  // update part holds 3). Templates add enrol counts only: 2 + 6 = 8.
  const uint8_t counts[8] = {2, 0, 0, 6, 3, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(c->UserCounts, counts, 8));
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(c->SearchOrder[i], i);
  uint32_t users = 0, templates = 0;
  EXPECT_EQ(VeinCore_CountUsers(c, &users, &templates), 0);
  EXPECT_EQ(users, 2u);
  EXPECT_EQ(templates, 8u);
  ASSERT_GE(g_log.size(), 8u);
  EXPECT_EQ(g_log[0], "SetConfig:6, 6, 6, 8104, 8104\n");
  EXPECT_EQ(g_log[1], "EXOFFSET:24, 16, 2\n");
  EXPECT_EQ(g_log[2], "VeinCore Init Ok, MaxUser:4, MaxReg:6, MaxUpdate:6, FunConfig:0x100\n");
  EXPECT_EQ(g_log[3], std::string(56, '*') + "\n");
  EXPECT_EQ(g_log[4].rfind("VeinLib:", 0), 0u);
  EXPECT_EQ(g_log[5], "VeinSaveData_t:8104\n");
  // 32416 is 4 users x 8104, once for the enrol parts and once for the update parts.
  EXPECT_EQ(g_log[6], "EnrollSize 32416, UpdateSize 32416, TotalSize 64832\n");
  EXPECT_EQ(g_log.back(), "USERNUM:2\n");
  EXPECT_EQ(DefaultContext.LogCallback, CaptureLog);
}

TEST_F(ContextTest, ConfigAnswerBlock) {
  uint8_t block[36];
  for (int i = 0; i < 36; ++i) block[i] = static_cast<uint8_t>(i + 1);
  uint8_t kept[36];
  std::memcpy(kept, block, 36);
  // With a non-zero third argument the block comes back unchanged, yet the length is still 36.
  EXPECT_EQ(BuildConfigAnswer(nullptr, block, 1), 36);
  EXPECT_EQ(0, std::memcmp(block, kept, 36));
  EXPECT_EQ(BuildConfigAnswer(nullptr, block, 0), 36);
  // The answer puts the tag first, copies challenge bytes 0-7 to 2-9 and bytes 8-13 to 28-33, and
  // zeroes bytes 26, 27, 34 and 35.
  EXPECT_EQ(block[0] | block[1] << 8, kConfigAnswerTag);
  EXPECT_EQ(0, std::memcmp(block + 2, kept, 8));
  EXPECT_EQ(0, std::memcmp(block + 28, kept + 8, 6));
  EXPECT_EQ(block[26] | block[27] | block[34] | block[35], 0);
  // Answer bytes: rotl(1 ^ 0xA5, 0) = 0xA4; rotl(2 ^ 0xA5, 1) + 17 = 0x4F + 0x11;
  // byte 9 again from challenge byte 1: 0x4F + 153.
  EXPECT_EQ(block[10], 0xA4);
  // 0x4F + 0x11 = 0x60, and 0x4F + 153 = 0xE8, as traced in the comment above.
  EXPECT_EQ(block[11], 0x60);
  EXPECT_EQ(block[19], 0xE8);
}

}  // namespace
