// NQ_Verify on the core's fast paths against the same call on the plain matchers: two
// libraries enrolled alike answer a series of verifications (claimed ids, identification,
// ranges, groups, the library's levels) with the same results, ids, search records, core
// log lines, learned templates and stored bytes, in a small library and in one made for
// thousands of users.
#include <ctime>
#include <map>

#include "tests/core/log_capture.h"
#include "tests/core/reference/reference.h"
#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

struct Call {
  int id;
  uint32_t finger, capture;
  int level;  // NQ_SetThScore's level (threshold 60 with it), 100: the default
  unsigned short range;
  uint8_t group;
};

// Image containers, each rendered once.
const Bytes& Image(uint32_t finger, uint32_t capture) {
  static std::map<std::pair<uint32_t, uint32_t>, Bytes> images;
  Bytes& b = images[{finger, capture}];
  if (b.empty()) b = RawContainer(Finger(finger, capture));
  return b;
}

// The calls on a fresh pair of libraries; false when a second ended during a call's pair
// (learning takes the clock's second, so both libraries must see the same one).
bool SamePaths(unsigned capacity, const std::vector<Call>& calls) {
  Lib plain(capacity), fast(capacity);
  for (VeinLibHandle* h : {plain.h, fast.h}) {
    VeinCore_SetSearchThreads(h->CoreContext, 8);
    for (int u = 1; u <= 6; ++u) {
      for (uint32_t k = 0; k < 3; ++k) {
        Bytes c = Image(40 + u, k);
        EXPECT_EQ(NQ_Enroll(h, u, c.data(), static_cast<int>(c.size()), 1, nullptr), 0) << u;
      }
      EXPECT_EQ(NQ_SaveEnrollData(h, u, 0, nullptr, 0), 0) << u;
    }
    h->CoreContext->LogCallback = corelog::Capture;
  }
  const VeinMatchers plainMatchers{vein_ref::Search, vein_ref::Verify};
  bool sameSecond = true;
  size_t matched = 0;
  for (size_t n = 0; n < calls.size(); ++n) {
    const Call& k = calls[n];
    SCOPED_TRACE("call " + std::to_string(n) + ", capacity " + std::to_string(capacity));
    int r[2], id[2];
    std::vector<std::string> log[2];
    const std::time_t start = std::time(nullptr);
    for (int p = 0; p < 2; ++p) {
      VeinLibHandle* h = p ? fast.h : plain.h;
      const bool custom = k.level != 100;
      EXPECT_EQ(NQ_SetThScore(h, custom ? 60 : 100, k.level), 0);
      Bytes probe = Image(k.finger, k.capture);
      unsigned short range = k.range;
      id[p] = k.id;
      corelog::Lines().clear();
      r[p] = p ? NQ_Verify(h, &id[p], probe.data(), static_cast<int>(probe.size()), k.group, k.range ? &range : nullptr)
               : VerifyWith(plainMatchers, h, &id[p], probe.data(), static_cast<int>(probe.size()), k.group,
                            k.range ? &range : nullptr);
      log[p] = corelog::Lines();
    }
    if (std::time(nullptr) != start) sameSecond = false;
    EXPECT_EQ(r[0], r[1]);
    matched += r[0] == 0;
    EXPECT_EQ(id[0], id[1]);
    EXPECT_EQ(0, std::memcmp(&plain.h->SearchRecord, &fast.h->SearchRecord, sizeof(VeinSearch)));
    EXPECT_EQ(log[0], log[1]);
    const uint64_t size = TemplateStoreSize(plain.h->TemplateStore);
    EXPECT_EQ(size, TemplateStoreSize(fast.h->TemplateStore));
    if (size == TemplateStoreSize(fast.h->TemplateStore)) {
      EXPECT_EQ(0, std::memcmp(plain.h->TemplateStore, fast.h->TemplateStore, size)) << "stored records";
    }
  }
  // Both answers are met.
  EXPECT_GT(matched, 3u);
  EXPECT_LT(matched, calls.size());
  return sameSecond;
}

TEST(VerifyPaths, TheFastPathsAnswerAsThePlainOnes) {
  const std::vector<Call> calls = {
      {1, 41, 8, 100, 0, 0},  {2, 41, 8, 100, 0, 0},  {0, 43, 9, 100, 0, 0},  {0, 90, 8, 100, 0, 0},
      {3, 43, 7, 100, 0, 0},  {3, 91, 7, 100, 0, 0},  {2, 44, 6, 100, 3, 0},  {0, 45, 8, 100, 0, 1},
      {5, 45, 9, 75, 0, 0},   {5, 92, 8, 75, 0, 0},   {4, 44, 9, 5, 0, 0},    {6, 46, 8, 85, 0, 0},
      {0, 46, 9, 88, 0, 0},   {0, 93, 8, 88, 0, 0},   {1, 41, 9, 100, 0, 0},  {0, 42, 8, 100, 0, 0},
  };
  for (unsigned capacity : {20u, 3000u}) {
    // Learning takes the clock's second: a run that met two of them is made again.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 3 && !sameSecond; ++attempt) sameSecond = SamePaths(capacity, calls);
    EXPECT_TRUE(sameSecond);
  }
}

}  // namespace
