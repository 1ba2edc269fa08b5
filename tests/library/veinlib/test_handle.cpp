// Opening and closing libraries, their settings, and the template store behind the
// core's callbacks.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

TEST(CreateVein, CapacityDecidesStoreAndRecords) {
  const struct {
    unsigned users;
    bool store;
    int maxUser, maxReg, maxUpdate;
  } cases[] = {
      // Larger libraries last: they lower the process-wide cap of MaxReg.
      {0, false, 1, 6, 6}, {1, false, 1, 6, 6}, {2, true, 2, 6, 6}, {500, true, 500, 6, 6},
      {501, true, 501, 3, 6}, {1001, true, 1001, 3, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.users);
    Lib lib(k.users);
    ASSERT_NE(lib.h, nullptr);
    EXPECT_EQ(lib.h->TemplateStore != nullptr, k.store);
    if (k.store) {
      EXPECT_EQ(TemplateStoreSize(lib.h->TemplateStore), uint64_t(k.users) * 16208);
    }
    EXPECT_EQ(lib.h->MaxUser, uint32_t(k.maxUser));
    EXPECT_EQ(lib.h->ThresholdScore, 100);
    EXPECT_EQ(lib.h->SecurityLevel, 100);
    int maxUser = 0, maxReg = 0, users = -1, templates = -1;
    EXPECT_EQ(NQ_GetEnrollNum(lib.h, &maxUser, &maxReg, &users, &templates), 0);
    EXPECT_EQ(maxUser, k.maxUser);
    EXPECT_EQ(maxReg, k.maxReg);
    EXPECT_EQ(lib.h->CoreContext->MaxUpdate, k.maxUpdate);
    EXPECT_EQ(users, 0);
    EXPECT_EQ(templates, 0);
  }
  MaxRegCap = 6;  // what a fresh process has, for the tests after this one
}

TEST(CreateVein, RefusesBadArguments) {
  VeinLibHandle* h = reinterpret_cast<VeinLibHandle*>(0x1);
  EXPECT_EQ(NQ_CreateVein(&h, 100001), NQ_ERR_PARAM);
  EXPECT_EQ(h, reinterpret_cast<VeinLibHandle*>(0x1));
  EXPECT_EQ(NQ_CreateVein(nullptr, 10), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_DestroyVein(nullptr), 0);
}

// The library and the core write through the debug log ("Kestrum.txt" in the current
// directory, here a fresh one).
TEST(CreateVein, LogsOpeningThroughTheDebugLog) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char tmpl[] = "/tmp/kestrum_vlib_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  NQ_SetDebug(1);
  {
    Lib lib(2);
  }
  NQ_SetDebug(0);
  std::ifstream f("Kestrum.txt");
  std::stringstream text;
  text << f.rdbuf();
  const std::string log = text.str();
  ASSERT_EQ(chdir(cwd), 0);
  std::system(("rm -rf " + dir).c_str());
  for (const char* line : {"VeinCoreVer:V02.20 UserNum 2\n", "VeinCore Init Ok, MaxUser:2, MaxReg:6",
                           "VeinLib Open success!\n", "MaxUser 2, MaxReg 6, FunConfig 100, TempSize 8104\n",
                           "NQ_DestroyVein\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Settings, VersionAndRamMode) {
  char v[8] = {};
  EXPECT_EQ(NQ_GetVeinLibVer(v), 0);
  EXPECT_STREQ(v, "V02.20");
  EXPECT_EQ(NQ_GetVeinLibVer(nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_RamMode(3, 4), 0);
}

TEST(Settings, SecurityLevelsOneToFiveAreTheCoresZeroToFour) {
  Lib lib(2);
  const struct {
    int level, core;
  } cases[] = {{0, 0}, {1, 0}, {3, 2}, {5, 4}, {9, 4}, {0x102, 1}};
  for (const auto& k : cases) {
    EXPECT_EQ(NQ_SetSecurity(lib.h, k.level), 0) << k.level;
    EXPECT_EQ(lib.h->CoreContext->Level, k.core) << k.level;
  }
}

TEST(Settings, ThresholdScoreKeepsLowBytesAndReloadsDefaultsAt100) {
  Lib lib(2);
  VeinCoreContext* c = lib.h->CoreContext;
  EXPECT_EQ(NQ_SetThScore(lib.h, 60, 76), 0);
  EXPECT_EQ(lib.h->ThresholdScore, 60);
  EXPECT_EQ(lib.h->SecurityLevel, 76);
  for (int k = 0; k < kVeinLevels; ++k) {
    EXPECT_EQ(c->ScoreTh[k], 60);
    EXPECT_EQ(c->OverlapTh[k], 76);
    EXPECT_EQ(c->XorStepTh[k], 28);
    EXPECT_EQ(c->XorTotalTh[k], 120);
  }
  EXPECT_EQ(NQ_SetThScore(lib.h, 0x164, 0x150), 0);  // low bytes 100 and 80
  EXPECT_EQ(lib.h->ThresholdScore, 100);
  EXPECT_EQ(lib.h->SecurityLevel, 80);
  EXPECT_EQ(c->ScoreTh[0], 60);  // defaults again
  EXPECT_EQ(c->OverlapTh[4], 82);
}

TEST(Settings, SearchWindowWithinItsLimits) {
  Lib lib(2);
  VeinCoreContext* c = lib.h->CoreContext;
  const struct {
    int w, h, step, result;
  } cases[] = {
      {24, 16, 2, 0}, {40, 16, 4, 0}, {69, 16, 2, NQ_ERR_PARAM}, {24, 37, 2, NQ_ERR_PARAM}, {24, 16, 5, NQ_ERR_PARAM},
      {68, 36, 2, NQ_ERR_PARAM},  // 34 x 18 grid positions
      {-1, 16, 2, NQ_ERR_PARAM},  {32, 24, 2, NQ_ERR_PARAM},  // 16 x 12
      {32, 24, 4, 0},
  };
  for (const auto& k : cases) {
    const uint8_t x = c->ExOffsetX, y = c->ExOffsetY, s = c->ExOffsetStep;
    EXPECT_EQ(NQ_SetExOffset(lib.h, k.w, k.h, k.step), k.result) << k.w << "," << k.h << "," << k.step;
    if (k.result == 0) {
      EXPECT_EQ(c->ExOffsetX, k.w);
      EXPECT_EQ(c->ExOffsetY, k.h);
      EXPECT_EQ(c->ExOffsetStep, k.step);
    } else {
      EXPECT_EQ(c->ExOffsetX, x);
      EXPECT_EQ(c->ExOffsetY, y);
      EXPECT_EQ(c->ExOffsetStep, s);
    }
  }
  EXPECT_EQ(NQ_SetExOffset(nullptr, 24, 16, 2), -1);
}

TEST(TemplateStore, CallbacksNeverReachPastTheEnd) {
  uint8_t* store = AllocTemplateStore(100);
  ASSERT_NE(store, nullptr);
  uint8_t in[64], out[64];
  std::memset(in, 0xAB, sizeof in);
  StoreWriteCallback(store, in, 40, 60);  // fits exactly
  StoreWriteCallback(store, in, 41, 60);  // one byte too far: nothing written
  StoreWriteCallback(store, in, 0xFFFFFFF0u, 60);
  EXPECT_EQ(store[39], 0);
  EXPECT_EQ(store[40], 0xAB);
  EXPECT_EQ(store[99], 0xAB);
  std::memset(out, 0x55, sizeof out);
  StoreReadCallback(store, out, 41, 60);  // refused: an empty slot
  for (int i = 0; i < 60; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[60], 0x55);
  StoreReadCallback(store, out, 40, 60);
  EXPECT_EQ(out[0], 0xAB);
  FreeTemplateStore(store);
}

// The text API's configuration call can raise MaxUpdate after the store was sized:
// the last user's update record then lies past the store's end and is never written.
TEST(TemplateStore, RaisedUpdateCountStaysInsideTheStore) {
  Lib src(1);
  Bytes chara = Chara(src.h, Finger(4, 0));
  Lib lib(2);
  VeinCore_SetConfig(lib.h->CoreContext, 0, 12, 6);  // as the text API's configuration does
  ASSERT_EQ(VeinCore_UserSlotSize(lib.h->CoreContext), 24248u);
  ASSERT_EQ(NQ_Enroll(lib.h, 2, chara.data(), static_cast<int>(chara.size()), 0, nullptr), 0);
  EXPECT_EQ(NQ_SaveEnrollData(lib.h, 2, 0, nullptr, 0), 0);
  // The enrol record (8104 bytes at 24248) fits; the update record behind it does not.
  EXPECT_EQ(Get32(lib.h->TemplateStore + 24248) & 0xFFFF, 0xDD64u);
  int users = 0;
  EXPECT_EQ(NQ_GetEnrollNum(lib.h, nullptr, nullptr, &users, nullptr), 0);
  EXPECT_EQ(users, 1);
  int id = 2;
  EXPECT_EQ(NQ_Verify(lib.h, &id, chara.data(), static_cast<int>(chara.size()), 0, nullptr), 0);
  EXPECT_EQ(id, 2);
}

}  // namespace

namespace {

// The search threads of a library over its own store: the setting, or one a core.
TEST(CreateVein, SearchThreadsFollowTheSetting) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const struct {
    const char* setting;  // null: unset
    uint32_t threads;
  } cases[] = {{nullptr, cores}, {"1", 1}, {"3", 3}, {"0", cores}, {"many", cores}, {"", cores}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.setting ? k.setting : "(unset)");
    if (k.setting)
      setenv("KESTRUM_SEARCH_THREADS", k.setting, 1);
    else
      unsetenv("KESTRUM_SEARCH_THREADS");
    Lib lib(50);
    ASSERT_NE(lib.h, nullptr);
    EXPECT_EQ(VeinCore_GetSearchThreads(lib.h->CoreContext), std::min<uint32_t>(k.threads, kVeinMaxSearchThreads));
  }
  unsetenv("KESTRUM_SEARCH_THREADS");
  // A library of one user has no store to share: the caller's thread alone.
  Lib one(1);
  EXPECT_EQ(VeinCore_GetSearchThreads(one.h->CoreContext), 1u);
}

}  // namespace
