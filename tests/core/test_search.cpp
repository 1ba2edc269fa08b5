// 1:N search: identification, the candidate list and the most-recently-matched order.
#include "tests/core/core2_fixture.h"

using namespace core2;

namespace {

constexpr uint32_t kUsers = 30;

class SearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}
  void SetUp() override {
    Log().clear();
    ASSERT_EQ(core.Init(kUsers), VEIN_OK);
    for (uint32_t i = 0; i < kUsers; ++i) ASSERT_EQ(EnrolFinger(core.c(), i, 200 + i, 3, 3), VEIN_OK);
  }
  void Probe(uint32_t index) { SetProbe(core.c(), Finger(200 + index).Capture(1, -1, 4242 + index)); }
  uint32_t Search(VeinSearch* r) { return VeinCore_Search(core.c(), r); }
  std::vector<uint16_t> Candidates() {
    uint16_t out[8];
    const uint16_t n = VeinCore_GetUserList(core.c(), out);
    return std::vector<uint16_t>(out, out + n);
  }
  std::vector<uint16_t> Order(int n) { return std::vector<uint16_t>(core.c()->SearchOrder, core.c()->SearchOrder + n); }
  Core core;
};

TEST_F(SearchTest, GenuineFoundImpostorRefused) {
  for (uint32_t i : {0u, 7u, 19u, 29u}) {
    Probe(i);
    VeinSearch r = Record();
    EXPECT_EQ(Search(&r), i + 1);
    EXPECT_EQ(r.UserId, i + 1);
    EXPECT_EQ(core.c()->LastMatchedId, i + 1);
    EXPECT_EQ(core.c()->LastMatchedTemplate, r.Admin);
  }
  for (uint32_t f : {900u, 901u, 902u}) {
    SetProbe(core.c(), Finger(f).Capture(0, 0, 1));
    VeinSearch r = Record();
    EXPECT_EQ(Search(&r), 0u);
    const std::vector<uint16_t> list = Candidates();
    EXPECT_LE(list.size(), 8u);
    std::vector<uint16_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  EXPECT_EQ(VeinCore_GetUserList(core.c(), nullptr), Candidates().size());
}

TEST_F(SearchTest, RecentlyMatchedUsersComeFirst) {
  EXPECT_EQ(Order(4), (std::vector<uint16_t>{0, 1, 2, 3}));
  Probe(6);
  VeinSearch r = Record();
  ASSERT_EQ(Search(&r), 7u);
  EXPECT_EQ(Order(8), (std::vector<uint16_t>{6, 0, 1, 2, 3, 4, 5, 7}));
  Probe(2);
  r = Record();
  ASSERT_EQ(Search(&r), 3u);
  EXPECT_EQ(Order(8), (std::vector<uint16_t>{2, 6, 0, 1, 3, 4, 5, 7}));
  // A search over a range matches without changing the order.
  Probe(6);
  r = Record(5, 12);
  ASSERT_EQ(Search(&r), 7u);
  EXPECT_EQ(Order(8), (std::vector<uint16_t>{2, 6, 0, 1, 3, 4, 5, 7}));
  // Outside the range the user is not found.
  r = Record(8, 12);
  EXPECT_EQ(Search(&r), 0u);

  // With a DEPART filter the users are examined in that order, with ADMIN alone in
  // index order (the first enrol header read names the first user examined).
  const uint32_t slot = core.Slot();
  SetProbe(core.c(), Finger(950).Capture(0, 0, 1));
  core.store.readOffsets.clear();
  r = Record();
  r.Depart = 3;
  Search(&r);
  ASSERT_FALSE(core.store.readOffsets.empty());
  EXPECT_EQ(core.store.readOffsets[0], 2 * slot);
  core.store.readOffsets.clear();
  r = Record();
  r.Admin = 1;
  Search(&r);
  ASSERT_FALSE(core.store.readOffsets.empty());
  EXPECT_EQ(core.store.readOffsets[0], 0u);
}

TEST_F(SearchTest, FiltersNarrowTheSearch) {
  Probe(4);
  VeinSearch r = Record();
  r.Depart = 3;  // every user's group
  EXPECT_EQ(Search(&r), 5u);
  r = Record();
  r.Depart = 4;
  EXPECT_EQ(Search(&r), 0u);
  EXPECT_TRUE(Logged("SearchFilter:4,255,0,0\n"));
}

TEST_F(SearchTest, AcceptModeKeepsTheCandidateList) {
  SetProbe(core.c(), Finger(960).Capture(0, 0, 1));
  VeinSearch r = Record();
  Search(&r);
  const std::vector<uint16_t> before = Candidates();
  r = Record(12);
  r.Mode = kVeinAcceptMode;
  r.CustomScore = kVeinAcceptScore;
  EXPECT_EQ(Search(&r), 12u);
  EXPECT_EQ(r.Admin, 0);
  EXPECT_EQ(Candidates(), before);
  EXPECT_EQ(Order(2), (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(VeinCore_Search(core.c(), nullptr), 0u);
}

TEST_F(SearchTest, WindowCountFollowsModeAndLibrarySize) {
  Probe(3);
  VeinSearch r = Record();
  r.Mode = 0x92;
  EXPECT_EQ(Search(&r), 4u);
  EXPECT_TRUE(Logged("posEnd:7\n"));
}

TEST_F(SearchTest, EmptyProbeMatchesNobody) {
  SetProbe(core.c(), Feature(kW * kH, 0));
  VeinSearch r = Record();
  EXPECT_EQ(Search(&r), 0u);
  EXPECT_EQ(r.UserId, 0u);
}

TEST_F(SearchTest, DeadStoreFindsNobody) {
  Probe(5);
  core.store.deadReads = true;
  VeinSearch r = Record();
  EXPECT_EQ(Search(&r), 0u);
}

// Noisy captures that no hit rule accepts at once: the users are ranked, and the best
// one is accepted by rule E (its recorded position and its score), or, 1:1, after the
// role-swap pass.
TEST_F(SearchTest, NearMissesAreRankedAndDecided) {
  const Feature noisy = Finger(219).Capture(2, -2, 99 + 19, 0.08);  // user 20
  SetProbe(core.c(), noisy);
  VeinSearch r = Record();
  ASSERT_EQ(Search(&r), 20u);
  EXPECT_TRUE(LoggedPrefix("###1:USER:20, "));
  EXPECT_TRUE(LoggedPrefix("1:N->E:20, "));
  EXPECT_EQ(r.Admin, 1);
  EXPECT_EQ(r.RangeEnd, 0u);
  const std::vector<uint16_t> list = Candidates();
  EXPECT_NE(std::find(list.begin(), list.end(), 20), list.end());

  // 1:1 over a range of users: rule E as well.
  Log().clear();
  r = Record(20, 22);
  ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 20u);
  EXPECT_TRUE(LoggedPrefix("1:1->E:20, "));
  EXPECT_EQ(r.Admin, 1);

  // 1:1 for the user alone: one role-swap pass, which matches; the probe is restored.
  Log().clear();
  r = Record(20);
  ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 20u);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), std::string("CHANGE->")), 1);
  EXPECT_EQ(0, std::memcmp(core.c()->ProbeImage, noisy.data(), noisy.size()));

  // A role-swap pass that does not match either is not repeated.
  const Feature noisier = Finger(206).Capture(2, -2, 99 + 6, 0.10);  // user 7
  SetProbe(core.c(), noisier);
  Log().clear();
  r = Record(7);
  EXPECT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 0u);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), std::string("CHANGE->")), 1);
  EXPECT_EQ(0, std::memcmp(core.c()->ProbeImage, noisier.data(), noisier.size()));
}

TEST(SearchRam, OneUserInTheContext) {
  Core core;
  ASSERT_EQ(core.Init(1, 6, 6, false), VEIN_OK);
  SetProbe(core.c(), Finger(3).Capture(0, 0, 1));
  VeinSearch r = Record();
  EXPECT_EQ(VeinCore_Search(core.c(), &r), 0u);  // nothing enrolled: nothing changes
  ASSERT_EQ(EnrolFinger(core.c(), 0, 3, 3), VEIN_OK);
  SetProbe(core.c(), Finger(3).Capture(1, 0, 2));
  r = Record();
  EXPECT_EQ(VeinCore_Search(core.c(), &r), 1u);
  SetProbe(core.c(), Finger(4).Capture(1, 0, 2));
  r = Record();
  EXPECT_EQ(VeinCore_Search(core.c(), &r), 0u);
}

}  // namespace
