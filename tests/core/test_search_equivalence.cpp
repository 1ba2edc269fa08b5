// The 1:N search and 1:1 verification against their plain forms: one generated library of
// a few thousand users is searched by the plain path and by the fast path with 1, 2 and 8
// threads (four copies of the library) over the same probes (genuine, strangers, near misses, empty, every mode,
// filters, ranges), with learning after every match. Ids, search records, candidate
// lists, search order, last-match state, log lines, the template image and every stored
// byte must agree after every step.
#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "core/sample_masks.h"
#include "core/search_pool.h"
#include "core/search_scan.h"
#include "core/search_users.h"
#include "tests/core/core2_fixture.h"
#include "tests/core/generated_features.h"
#include "tests/core/reference/reference.h"
#include "tools/veingen/veingen.h"

using namespace core2;

namespace {

// Under ThreadSanitizer every step costs many times more: a smaller library, still large
// enough for the threaded scan.
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kUsers = 700;
#else
constexpr uint32_t kUsers = 2000;
#endif
constexpr uint32_t kDistinct = 40;  // distinct enrolled fingers; the rest of the store copies them
constexpr uint32_t kFingerBase = 3100;

// Larger shift and rotation, more blur and noise: probes that come close without a hit.
bool Hard(GeneratedFeatures& src, uint32_t finger, uint32_t k, Feature* out) {
  veingen::Capture cap;
  const int s = (k & 1) ? 1 : -1;
  cap.shiftX = s * (6.0 + k % 5);
  cap.shiftY = -s * (3.0 + k % 4);
  cap.rotationDeg = s * 2.5;
  cap.blurSigma = 1.4;
  cap.noiseSigma = 8;
  return src.Get(finger, cap, out);
}

// The seed store: kDistinct users enrolled from generated images (some with a user
// record for the filters), copied over the whole capacity, each copy with its own index,
// group and card number.
const std::vector<uint8_t>& SeedStore() {
  static const std::vector<uint8_t> bytes = [] {
    GeneratedFeatures src;
    Core seed;
    seed.Init(kUsers, 3, 3);
    for (uint32_t u = 0; u < kDistinct; ++u)
      EnrolFeatures(seed.c(), u, src.Enrolment(kFingerBase + u, 3), static_cast<uint8_t>(u % 4));
    const uint32_t slot = seed.Slot();
    std::vector<uint8_t> out = seed.store.bytes;
    CopyUsers(out, slot, kDistinct, kUsers);
    // The copies' groups: 0 to 4.
    for (uint32_t u = kDistinct; u < kUsers; ++u) out[static_cast<size_t>(u) * slot + 12] = static_cast<uint8_t>(u % 5);
    // User records on every seventh user: DEPART, ADMIN and CARDNO for the filters.
    for (uint32_t u = 0; u < kUsers; u += 7) {
      uint8_t* info = out.data() + static_cast<size_t>(u) * slot + 16;
      info[0] = 0xA0;
      info[1] = 0xAB;
      info[2] = static_cast<uint8_t>(u % 3);
      info[3] = static_cast<uint8_t>(u % 2);
      const uint32_t card = 1000 + u % 50;
      std::memcpy(info + 24, &card, 4);
      std::memset(info + 4, 0xFF, 6);
    }
    return out;
  }();
  return bytes;
}

struct Lib {
  Core core;
  explicit Lib(int threads) {
    core.Init(kUsers, 3, 3);
    core.store.bytes = SeedStore();
    core.Reopen(threads > 0);
    if (threads > 0) VeinCore_SetSearchThreads(core.c(), static_cast<uint32_t>(threads));
  }
  VeinCoreContext* c() { return core.c(); }
};

// Everything a search or verification leaves that a caller or a later call can see.
struct Outcome {
  uint32_t id;
  VeinSearch r;
  std::vector<uint16_t> candidates, order;
  uint32_t lastId;
  uint8_t lastTemplate;
  std::vector<uint8_t> templateImage, probeImage;
  std::vector<std::string> log;
};

Outcome Capture(VeinCoreContext* c, uint32_t id, const VeinSearch& r) {
  Outcome o;
  o.id = id;
  o.r = r;
  uint16_t ids[8];
  const uint16_t n = VeinCore_GetUserList(c, ids);
  o.candidates.assign(ids, ids + n);
  o.order.assign(c->SearchOrder, c->SearchOrder + c->MaxUser);
  o.lastId = c->LastMatchedId;
  o.lastTemplate = c->LastMatchedTemplate;
  o.templateImage.assign(c->TemplateImage, c->TemplateImage + kVeinFeatureBytes);
  o.probeImage.assign(c->ProbeImage, c->ProbeImage + kVeinFeatureBytes);
  o.log = Log();
  Log().clear();
  return o;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  EXPECT_EQ(a.id, b.id) << what;
  EXPECT_EQ(0, std::memcmp(&a.r, &b.r, sizeof a.r)) << what << ": search record";
  EXPECT_EQ(a.candidates, b.candidates) << what;
  EXPECT_TRUE(a.order == b.order) << what << ": search order";
  EXPECT_EQ(a.lastId, b.lastId) << what;
  EXPECT_EQ(a.lastTemplate, b.lastTemplate) << what;
  EXPECT_TRUE(a.templateImage == b.templateImage) << what << ": template image";
  EXPECT_TRUE(a.probeImage == b.probeImage) << what << ": probe image";
  EXPECT_EQ(a.log, b.log) << what;
}

struct Step {
  std::string name;
  Feature probe;
  VeinSearch r;
  bool verify = false;  // 1:1 with the ranges below instead of 1:N
  uint8_t rows = 16, cols = 24;
  uint8_t level = 3;
};

std::vector<Step> Steps() {
  GeneratedFeatures src;
  std::vector<Step> steps;
  auto add = [&](const std::string& name, const Feature& f, VeinSearch r, uint8_t level = 3) {
    Step s;
    s.name = name;
    s.probe = f;
    s.r = r;
    s.level = level;
    steps.push_back(s);
  };
  Feature f;
  for (uint32_t u : {3u, 17u, 39u, 3u, 22u}) {
    if (src.Get(kFingerBase + u, 9 + u % 3, &f)) add("genuine " + std::to_string(u), f, Record());
  }
  for (uint32_t k = 0; k < 4; ++k)
    if (src.Get(9100 + k, 8, &f)) add("stranger " + std::to_string(k), f, Record());
  for (uint32_t u : {5u, 11u, 30u})
    if (Hard(src, kFingerBase + u, u, &f)) add("near miss " + std::to_string(u), f, Record());
  add("empty probe", Feature(kW * kH, 0), Record());
  if (src.Get(kFingerBase + 8, 10, &f)) {
    VeinSearch r = Record();
    r.Mode = 0x92;
    add("seven windows", f, r);
    r = Record();
    r.Mode = 0x97;
    r.CustomScore = 45;
    r.CustomOverlap = 66;
    add("custom thresholds", f, r);
    r = Record(100, 900);
    add("range", f, r);
    r = Record();
    r.Depart = 2;
    add("department filter", f, r);
    r = Record();
    r.Admin = 1;
    add("class filter", f, r);
    r = Record(kVeinCardSelector, 1000 + 8 % 50);
    add("card filter", f, r);
    add("level 0", f, Record(), 0);
  }
  if (Hard(src, kFingerBase + 12, 3, &f)) {
    VeinSearch r = Record();
    r.Mode = 0x98;
    r.CustomScore = 50;
    r.CustomOverlap = 70;
    add("near miss, custom", f, r);
    add("near miss, level 0", f, Record(), 0);
  }
  for (uint32_t k = 0; k < 2; ++k)
    if (src.Get(9200 + k, 8, &f)) add("stranger, level 1", f, Record(), 1);
  // 1:1 over single users and ranges.
  for (uint32_t u : {2u, 15u}) {
    if (!src.Get(kFingerBase + u, 11, &f)) continue;
    Step s;
    s.name = "verify genuine " + std::to_string(u);
    s.probe = f;
    s.r = Record(u + 1);
    s.verify = true;
    steps.push_back(s);
    if (src.Get(9300 + u, 8, &f)) {
      s.name = "verify stranger " + std::to_string(u);
      s.probe = f;
      steps.push_back(s);
    }
    if (Hard(src, kFingerBase + u, 2, &f)) {
      s.name = "verify near miss " + std::to_string(u);
      s.probe = f;
      s.r = Record(u + 1, u + 40);
      s.cols = 32;
      steps.push_back(s);
    }
    // Wider search ranges, as the library's levels use them.
    for (uint8_t cols : {40, 48}) {
      if (!src.Get(kFingerBase + u, 12 + cols % 3, &f)) continue;
      s.name = "verify " + std::to_string(u) + " over " + std::to_string(cols) + " columns";
      s.probe = f;
      s.r = Record(u + 1);
      s.rows = cols == 48 ? 24 : 16;
      s.cols = cols;
      steps.push_back(s);
      if (Hard(src, kFingerBase + u, cols, &f)) {
        s.name += ", near miss";
        s.probe = f;
        s.r = Record(u + 1, u + 60);
        steps.push_back(s);
      }
    }
  }
  return steps;
}

// Runs one step on a library; the plain path when plain is set.
Outcome RunStep(Lib& lib, const Step& s, bool plain) {
  VeinCoreContext* c = lib.c();
  VeinCore_SetSecurity(c, s.level);
  SetProbe(c, s.probe);
  VeinSearch r = s.r;
  uint32_t id;
  if (s.verify)
    id = plain ? vein_ref::Verify(c, &r, s.rows, s.cols) : VeinCore_Verify(c, &r, s.rows, s.cols);
  else
    id = plain ? vein_ref::Search(c, &r) : VeinCore_Search(c, &r);
  return Capture(c, id, r);
}

TEST(SearchEquivalence, SameResultsAsThePlainPathWithOneTwoAndEightThreads) {
  const std::vector<Step> steps = Steps();
  ASSERT_FALSE(steps.empty());
  Lib plain(0);
  std::vector<std::unique_ptr<Lib>> fast;
  for (int threads : {1, 2, 8}) fast.emplace_back(new Lib(threads));
  Log().clear();
  uint32_t matches = 0;
  for (size_t n = 0; n < steps.size(); ++n) {
    const Step& s = steps[n];
    const Outcome want = RunStep(plain, s, true);
    if (want.id != 0) ++matches;
    // Learning after a match, with ticks that take free slots, replace one, pass, and
    // (0xFF) write the whole update record.
    const uint32_t tick = n % 5 == 4 ? 0xFF : static_cast<uint32_t>(n * 37);
    uint16_t learned = 0;
    std::vector<std::string> learnLog;
    if (want.id != 0) {
      learned = VeinCore_UpdateTemplate(plain.c(), want.id - 1, tick);
      learnLog = Log();
      Log().clear();
    }
    for (auto& lib : fast) {
      const std::string what = s.name + " (" + std::to_string(VeinCore_GetSearchThreads(lib->c())) + " threads)";
      ExpectSame(want, RunStep(*lib, s, false), what);
      if (want.id != 0) {
        EXPECT_EQ(learned, VeinCore_UpdateTemplate(lib->c(), want.id - 1, tick)) << what;
        EXPECT_EQ(learnLog, Log()) << what;
        Log().clear();
      }
      ASSERT_TRUE(plain.core.store.bytes == lib->core.store.bytes) << what << ": stored records";
      ASSERT_EQ(0, std::memcmp(plain.c()->UserCounts, lib->c()->UserCounts, 2 * kUsers)) << what;
    }
  }
  // The steps must reach the interesting paths: matches, and searches that find nobody.
  EXPECT_GT(matches, 3u);
  EXPECT_LT(matches, steps.size());
}

// The decision after a scan without a hit, which the 1:N search and the 1:1 comparison of
// a range share: near misses against a small library in which fingers come twice (so that
// another user can lead), at every level and with raised thresholds (so that no hit rule
// ends the scan), 1:N and 1:1 over ranges, each against the plain path. The steps must
// reach every rule of the decision.
TEST(SearchEquivalence, TheDecisionWithoutAHitMatchesThePlainPath) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread throughout: nothing for ThreadSanitizer to find";
#endif
  // Three users a finger, side by side: a range of three holds one finger's users.
  constexpr uint32_t kFingers = 8, kLibUsers = 3 * kFingers;
  GeneratedFeatures src;
  Core plain, fast;
  for (Core* core : {&plain, &fast}) ASSERT_EQ(core->Init(kLibUsers, 3, 3), VEIN_OK);
  for (uint32_t u = 0; u < kLibUsers; ++u) {
    const std::vector<Feature> caps = src.Enrolment(5100 + u / 3, 5);
    ASSERT_GE(caps.size(), 3u + u % 3);
    EnrolFeatures(plain.c(), u, std::vector<Feature>(caps.begin() + u % 3, caps.begin() + u % 3 + 3));
  }
  fast.store.bytes = plain.store.bytes;
  plain.Reopen(false);
  fast.Reopen(true);
  std::map<std::string, int> reached;
  // Rule F (the best user's averages alone) is not among them: these generated fingers
  // never reach it without first meeting rule E or a hit rule.
  const char* kRules[] = {"1:1->E", "$$$", "1:N->E", "###", "ENDUSER", "GUESS USER", "1:N->G"};
  Log().clear();
  int steps = 0;
  for (uint32_t k = 0; k < kFingers; ++k) {
    // A near miss of each finger, of growing distance.
    veingen::Capture cap;
    const int sign = (k & 1) ? 1 : -1;
    cap.shiftX = sign * (5.0 + k % 7);
    cap.shiftY = -sign * (3.0 + k % 4);
    cap.rotationDeg = sign * (1.5 + 0.5 * (k % 4));
    cap.blurSigma = 1.2 + 0.1 * (k % 5);
    cap.noiseSigma = 6 + k % 7;
    Feature f;
    if (!src.Get(5100 + k, cap, &f)) continue;
    // Thresholds from below the probe's scores to above them: hits become rare and the
    // refined positions decide.
    for (int Z = 52; Z <= 84; Z += 4)
      for (int kind = 0; kind < 3; ++kind)
        for (int A = 76; A <= 88; A += 4) {
          if (kind == 1 && A % 8) continue;  // level 0 on a coarser grid
        VeinSearch r = kind == 2 ? Record(3 * k + 1, 3 * k + 4) : Record();
        r.Mode = kind == 2 ? 0x98 : 0x97;
        r.CustomScore = static_cast<uint8_t>(Z);
        r.CustomOverlap = static_cast<uint8_t>(A);
        const uint8_t level = kind == 1 ? 0 : 3;  // rule G's level, and another
        Outcome want, got;
        for (Core* core : {&plain, &fast}) {
          VeinCoreContext* c = core->c();
          VeinCore_SetSecurity(c, level);
          SetProbe(c, f);
          VeinSearch run = r;
          uint32_t id;
          if (core == &plain)
            id = kind == 2 ? vein_ref::Verify(c, &run, 16, 32) : vein_ref::Search(c, &run);
          else
            id = kind == 2 ? VeinCore_Verify(c, &run, 16, 32) : VeinCore_Search(c, &run);
          (core == &plain ? want : got) = Capture(c, id, run);
        }
        ExpectSame(want, got, "finger " + std::to_string(k) + " Z " + std::to_string(Z) + " A " + std::to_string(A) +
                                  " kind " + std::to_string(kind));
        for (const std::string& line : want.log)
          for (const char* rule : kRules)
            if (line.rfind(rule, 0) == 0) ++reached[rule];
        ++steps;
      }
  }
  ASSERT_GT(steps, 300);
  for (const char* rule : kRules) EXPECT_GT(reached[rule], 0) << rule << " never decided";
}

// The building blocks of the fast path against their plain forms on random data.
TEST(SearchKernels, SampleMasksAndGridPrefilterAgree) {
  std::mt19937 rng(77);
  std::vector<uint8_t> bits(kVeinCharaSize);
  vein::GridPrefilterForm forms[8];
  const int formCount = vein::GridPrefilterForms(forms, 8);
  const vein::GridLaneBuilder build = vein::WideGridLaneBuilder();
  for (int trial = 0; trial < 200; ++trial) {
    const int density = trial % 8;
    for (auto& b : bits) {
      b = static_cast<uint8_t>(rng());
      for (int d = 0; d < density; ++d) b &= static_cast<uint8_t>(rng());
    }
    vein::SampleMasks a, b;
    vein::BuildSampleMasks(bits.data(), &a);
    vein_ref::BuildSampleMasks(bits.data(), &b);
    ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << trial;
    // The 1:N form: even rows side by side, and the row the last one's lanes 14 and 15 read
    // into, from the sample masks (the plain form); its nibble split from its definition.
    static vein::GridLanes lanes;
    uint16_t fast[vein::kMaskRows / 2 + 1][16] = {};
    lanes = {};
    vein::BuildGridLanes(a, 0xFFF, &lanes.lanes[0][0], 8, 16);
    for (int i = 0; i < vein::kGridLaneRows; ++i)
      for (int l = 0; l < 16; ++l) {
        const int v = lanes.lanes[i][l], next = i + 4 < vein::kGridLaneRows ? lanes.lanes[i + 4][l] : 0;
        lanes.low[i][l] = static_cast<uint8_t>(v & 0xF);
        lanes.low[i][16 + l] = static_cast<uint8_t>((v >> 8) & 0xF);
        lanes.pairs[i][l] = static_cast<uint8_t>((v >> 4) & 0xF);
        lanes.pairs[i][16 + l] = static_cast<uint8_t>((next >> 4) & 0xF);
      }
    for (int f = 0; f < formCount; ++f) {
      static vein::GridLanes filled;
      std::memset(&filled, 0xA5, sizeof filled);
      forms[f].fill(bits.data(), &filled);
      ASSERT_EQ(0, std::memcmp(filled.lanes, lanes.lanes, sizeof lanes.lanes)) << forms[f].name << " trial " << trial;
      ASSERT_EQ(0, std::memcmp(filled.low, lanes.low, sizeof lanes.low)) << forms[f].name << " trial " << trial;
      ASSERT_EQ(0, std::memcmp(filled.pairs, lanes.pairs, sizeof lanes.pairs)) << forms[f].name << " trial " << trial;
    }
    // The 1:1 form: three vectors a row, other masks.
    static uint16_t wideLanes[vein::kMaskRows * 48], wideFast[vein::kMaskRows * 48];
    const uint16_t mask = static_cast<uint16_t>(0x7FFF >> (trial % 4));
    vein::BuildGridLanes(a, mask, wideLanes, 48, 48);
    if (build) {
      build(bits.data(), 0xFFF, &fast[0][0], 8, 1);
      ASSERT_EQ(0, std::memcmp(lanes.lanes, fast, sizeof fast)) << trial;
      build(bits.data(), mask, wideFast, 48, 3);
      for (int R = 0; R < vein::kMaskRows; R += 2)
        ASSERT_EQ(0, std::memcmp(wideLanes + 48 * R, wideFast + 48 * R, 96)) << trial << " row " << R;
    }
    // The 1:1 prefilter against the count of the sample masks, at every row shift.
    const vein::ShiftRowPrefilter shifts = vein::VerifyShiftPrefilter();
    uint16_t pe[19], po[19];
    for (int r = 0; r < 19; ++r) {
      pe[r] = static_cast<uint16_t>(rng() & mask);
      po[r] = static_cast<uint16_t>(rng() & mask);
    }
    for (int dy = 0; dy < 16; dy += 2) {
      const int bound = static_cast<int>(rng() % 120);
      for (int first : {0, 16}) {
        const uint32_t plainPass =
            vein::ShiftRowPrefilterPortable(wideLanes + first, wideLanes + first + 2, 48, pe, po, dy, 56, bound);
        for (int l = 0; l < 16; ++l) {
          const int dx = 2 * (first + l);
          int n = 0;
          for (int r = 0; r < 56; r += 4) {
            n += __builtin_popcount((pe[r / 4] ^ (a.m[dy + r][dx & 7] >> (dx >> 3))) & mask);
            n += __builtin_popcount((po[r / 4] ^ (a.m[dy + r][(dx + 4) & 7] >> ((dx + 4) >> 3))) & mask);
          }
          ASSERT_EQ((plainPass >> l) & 1, n <= bound ? 1u : 0u) << trial << " dy " << dy << " dx " << dx;
        }
        if (shifts) {
          ASSERT_EQ(shifts(wideLanes + first, wideLanes + first + 2, 48, pe, po, dy, 56, bound), plainPass);
        }
      }
    }
    // The 1:N prefilter of the windows of a template: every form against the per-position
    // counts of the cascade, on the grid rows of the default settings and on rows from 0
    // to the last the lanes allow, for one to nine windows at once.
    const int kWindowCounts[] = {1, 2, 5, 9};
    const int windows = kWindowCounts[trial % 4];
    // Window heights of one to nine sampled rows, and one of the default's seven less a row.
    const int kHeights[] = {56, 64, 72, 40, 48, 36, 50, 8, 20, 30};
    const int H = kHeights[trial % 10];
    std::vector<vein::ProbeSamples> probes(windows);
    std::vector<const vein::ProbeSamples*> probeOf(windows);
    // Now and then bounds that every count meets (thresholds up to 255 make them reach 514),
    // with every sample of some windows set, so that counts come near their greatest.
    const bool high = trial % 7 == 6;
    for (int w = 0; w < windows; ++w) {
      for (int r = 0; r < 19; ++r) {
        probes[w].even[r] = static_cast<uint16_t>(high && w % 2 ? 0xFFF : rng() & 0xFFF);
        probes[w].odd[r] = static_cast<uint16_t>(high && w % 2 ? 0xFFF : rng() & 0xFFF);
      }
      vein::SplitProbeSamples(&probes[w], H);
      probeOf[w] = &probes[w];
    }
    std::vector<int> rows;
    for (int row = 0; row + H <= vein::kMaskRows; row += 2) rows.push_back(row);
    const size_t count = rows.size();
    const int bound1 = high ? 230 + static_cast<int>(rng() % 30) : 10 + static_cast<int>(rng() % 40);
    const int bound2 = high ? bound1 + static_cast<int>(rng() % 256) : bound1 + static_cast<int>(rng() % 40);
    std::vector<uint32_t> want(windows * count);
    std::vector<std::array<uint16_t, 16>> wantSums(windows * count);
    uint32_t wantAny = 0;
    for (int w = 0; w < windows; ++w) {
      const uint16_t* even = probes[w].even;
      const uint16_t* odd = probes[w].odd;
      for (size_t g = 0; g < count; ++g) {
        for (int l = 0; l < 14; ++l) {
          int n1 = 0, n2 = 0;
          for (int r = 0; r < H; r += 8) {
            n1 += vein::Pop12((even[r / 4] ^ (a.m[rows[g] + r][(2 * l) & 7] >> (l / 4))) & 0xFFF);
            n2 += vein::Pop12((odd[r / 4] ^ (a.m[rows[g] + r][(2 * l + 4) & 7] >> ((2 * l + 4) / 8))) & 0xFFF);
          }
          wantSums[w * count + g][l] = static_cast<uint16_t>(n1 + n2);
          if (n1 <= bound1 && n1 + n2 <= bound2) want[w * count + g] |= 1u << l;
        }
        if (want[w * count + g]) wantAny |= 1u << w;
      }
    }
    // In ascending order (pairs of rows side by side in the lanes), and in the grid's own
    // order of the default settings (row 8, then 10, 6, 12, 4, ...: pairs apart by more).
    std::vector<size_t> order(count);
    for (size_t g = 0; g < count; ++g) order[g] = g;
    if (trial % 2) {
      const size_t mid = (count - 1) / 2;
      for (size_t g = 0; g < count; ++g) order[g] = g % 2 ? mid + (g + 1) / 2 : mid - g / 2;
    }
    std::vector<int> askRows(count);
    for (size_t g = 0; g < count; ++g) askRows[g] = rows[order[g]];
    for (int f = 0; f < formCount; ++f) {
      SCOPED_TRACE(testing::Message() << forms[f].name << " trial " << trial << " H " << H << " windows " << windows);
      std::vector<uint32_t> got(windows * count, 0xDEAD);
      std::vector<std::array<uint16_t, 16>> sums(windows * count);
      const uint32_t any =
          forms[f].fn(lanes, probeOf.data(), windows, askRows.data(), static_cast<int>(count), H, bound1, bound2,
                      got.data(), reinterpret_cast<uint16_t(*)[16]>(sums.data()));
      EXPECT_EQ(wantAny, any);
      for (int w = 0; w < windows; ++w)
        for (size_t g = 0; g < count; ++g) {
          const size_t at = w * count + g, wantAt = w * count + order[g];
          ASSERT_EQ(want[wantAt], got[at]) << "window " << w << " row " << askRows[g];
          for (int l = 0; l < 14; ++l) {
            if ((got[at] >> l) & 1) {
              ASSERT_EQ(wantSums[wantAt][l], sums[at][l]) << "window " << w << " row " << askRows[g] << " lane " << l;
            }
          }
        }
    }
  }
}

// The range of a template's statistics against its plain form, and the window test it
// gives against the test of each position: a window the range misses has no position
// within the tolerance. Statistics and centres at both ends of their 16 bits and at the
// edges of the range.
TEST(SearchKernels, StatisticRangeOfATemplateAgreesWithEachPosition) {
  std::mt19937 rng(5);
  const int kCentres[] = {0, 1, 149, 150, 151, 1000, 65385, 65535};
  const int kTolerances[] = {0, 150, 280};
  const int kCounts[] = {0, 1, 7, 8, 9, 96, 117};
  std::vector<uint8_t> stats(2 * 117);
  int met = 0, missed = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int centre = kCentres[trial % 8], tol = kTolerances[trial / 8 % 3], count = kCounts[trial / 24 % 7];
    // Mostly on one side of the range, at times on both or inside.
    const int side = static_cast<int>(rng() % 3);
    for (int g = 0; g < 117; ++g) {
      int v;
      switch (rng() % 4) {
        case 0: v = side == 1 ? centre + tol + 1 : centre - tol - 1; break;
        case 1: v = static_cast<int>(rng() % 65536); break;
        case 2: v = rng() % 2 ? 0 : 65535; break;
        default: v = side == 1 ? centre + tol + 1 + static_cast<int>(rng() % 100) : centre - tol - 1 - static_cast<int>(rng() % 100);
      }
      if (side == 2 && rng() % 50 == 0) v = centre + static_cast<int>(rng() % (2 * tol + 1)) - tol;
      v = std::clamp(v, 0, 65535);
      stats[2 * g] = static_cast<uint8_t>(v);
      stats[2 * g + 1] = static_cast<uint8_t>(v >> 8);
    }
    int lo = 65535, hi = 0;
    bool within = false;
    for (int g = 0; g < count; ++g) {
      const int v = stats[2 * g] | stats[2 * g + 1] << 8;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      within |= std::abs(v - centre) <= tol;
    }
    for (const vein::StatRange r :
         {vein::StatRangeOf(stats.data(), count), vein::StatRangePortable(stats.data(), count)}) {
      ASSERT_EQ(lo, r.min) << "trial " << trial << " count " << count;
      ASSERT_EQ(hi, r.max) << "trial " << trial << " count " << count;
      if (within) {
        ASSERT_TRUE(r.Meets(centre, tol)) << "trial " << trial;
      }
    }
    (vein::StatRangeOf(stats.data(), count).Meets(centre, tol) ? met : missed)++;
  }
  EXPECT_GT(met, 300);
  EXPECT_GT(missed, 300);
}

}  // namespace

// The users a search examines, against their definition: every index of the range (or
// SearchOrder entry, for an ordered search) below MaxUser whose enrol count is not 0.
TEST(SearchUsers, TheScanMeetsTheEnrolledUsersInItsOrder) {
  constexpr uint32_t kN = 300;
  Core core(nullptr);
  ASSERT_EQ(core.Init(kN, 3, 3), VEIN_OK);
  VeinCoreContext* c = core.c();
  struct Case {
    const char* name;
    std::vector<uint32_t> enrolled;
    std::vector<uint16_t> front;  // moved to the front of the identity order, in turn
    uint32_t first, end;
  };
  const std::vector<Case> cases = {
      {"nobody", {}, {}, 0, kN},
      {"first and last", {0, kN - 1}, {}, 0, kN},
      {"scattered", {3, 8, 9, 16, 17, 63, 64, 65, 200, 298}, {}, 0, kN},
      {"a range that ends inside a run", {3, 8, 9, 16, 17, 63, 64, 65, 200, 298}, {}, 5, 66},
      {"a range of one", {3, 9}, {}, 9, 10},
      {"recently found users in front", {3, 8, 9, 16, 17, 63, 64, 65, 200, 298}, {200, 9, 64, 5}, 0, kN},
      {"every user", {}, {7}, 0, kN},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::memset(c->UserCounts, 0, kN);
    if (std::string(k.name) == "every user")
      std::memset(c->UserCounts, 2, kN);
    for (uint32_t u : k.enrolled) c->UserCounts[u] = 1;
    for (uint32_t i = 0; i < kN; ++i) c->SearchOrder[i] = static_cast<uint16_t>(i);
    for (uint16_t f : k.front) {
      uint32_t p = 0;
      while (c->SearchOrder[p] != f) ++p;
      std::memmove(c->SearchOrder + 1, c->SearchOrder, p * sizeof(uint16_t));
      c->SearchOrder[0] = f;
    }
    for (bool ordered : {false, true}) {
      std::vector<uint32_t> want, got;
      for (uint32_t u = k.first; u < k.end; ++u) {
        const uint32_t i = ordered ? c->SearchOrder[u] : u;
        if (i < kN && c->UserCounts[i] != 0) want.push_back(i);
      }
      vein::ScanOrder(c, k.first, k.end, ordered, &got);
      EXPECT_EQ(want, got) << (ordered ? "ordered" : "index order");
    }
    std::vector<uint32_t> want, got;
    for (uint32_t u = k.first; u < k.end; ++u)
      if (c->UserCounts[u] != 0) want.push_back(u);
    vein::EnrolledInRange(c, k.first, k.end, &got);
    EXPECT_EQ(want, got);
  }
  // An order whose entries name no user, or one user twice, is followed as it stands.
  std::memset(c->UserCounts, 1, kN);
  for (uint32_t i = 0; i < kN; ++i) c->SearchOrder[i] = static_cast<uint16_t>(i);
  c->SearchOrder[10] = 4000;
  c->SearchOrder[11] = 3;
  std::vector<uint32_t> got;
  vein::ScanOrder(c, 0, 16, true, &got);
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 12, 13, 14, 15}));
}

// A library made for many more users than it holds: the enrolled users sit scattered over
// the capacity. Enough of them for the threaded scan, and the same steps as the full one.
TEST(SearchEquivalence, ALargeLibraryThatHoldsFewUsers) {
#if defined(__SANITIZE_THREAD__)
  constexpr uint32_t kCapacity = 1500;
#else
  constexpr uint32_t kCapacity = 6000;
#endif
  constexpr uint32_t kHeld = vein::kThreadedMinUsers + 40;
  static_assert(kHeld < kUsers, "the seed store supplies the users");
  const std::vector<uint8_t>& seed = SeedStore();
  struct SparseLib {
    Core core;
    SparseLib(int threads, const std::vector<uint8_t>& seed) {
      core.Init(kCapacity, 3, 3);
      const uint32_t slot = core.Slot();
      // User k of the seed at index k x capacity / held (0 and near the end included).
      for (uint32_t k = 0; k < kHeld; ++k) {
        const uint32_t at = static_cast<uint32_t>(uint64_t(k) * (kCapacity - 1) / (kHeld - 1));
        uint8_t* dst = core.store.bytes.data() + static_cast<size_t>(at) * slot;
        std::memcpy(dst, seed.data() + static_cast<size_t>(k) * slot, slot);
        for (int b = 0; b < 4; ++b) dst[8 + b] = static_cast<uint8_t>(at >> (8 * b));
      }
      core.Reopen(threads > 0);
      if (threads > 0) VeinCore_SetSearchThreads(core.c(), static_cast<uint32_t>(threads));
    }
  };
  SparseLib plain(0, seed);
  std::vector<std::unique_ptr<SparseLib>> fast;
  for (int threads : {1, 8}) fast.emplace_back(new SparseLib(threads, seed));
  ASSERT_EQ(plain.core.c()->EnrolledUsers, kHeld);
  GeneratedFeatures src;
  std::vector<std::pair<std::string, Feature>> probes;
  Feature f;
  for (uint32_t u : {0u, 17u, 39u, 17u})
    if (src.Get(kFingerBase + u, 9, &f)) probes.push_back({"genuine " + std::to_string(u), f});
  for (uint32_t k = 0; k < 3; ++k)
    if (src.Get(9400 + k, 8, &f)) probes.push_back({"stranger " + std::to_string(k), f});
  if (Hard(src, kFingerBase + 5, 5, &f)) probes.push_back({"near miss", f});
  const uint32_t lastHeld = kCapacity - 1;
  const std::vector<std::pair<std::string, VeinSearch>> records = {
      {"whole library", Record()},
      {"range", Record(2, lastHeld / 2)},
      {"department filter", [] {
         VeinSearch r = Record();
         r.Depart = 2;
         return r;
       }()},
      {"the last user alone", Record(lastHeld + 1)},
  };
  Log().clear();
  int matches = 0;
  for (uint8_t level : {0, 3})
    for (const auto& p : probes)
      for (const auto& rec : records) {
        const std::string what = p.first + ", " + rec.first + ", level " + std::to_string(level);
        auto run = [&](Core& core, bool plainPath) {
          VeinCoreContext* c = core.c();
          VeinCore_SetSecurity(c, level);
          SetProbe(c, p.second);
          VeinSearch r = rec.second;
          const uint32_t id = plainPath ? vein_ref::Search(c, &r) : VeinCore_Search(c, &r);
          Outcome o = Capture(c, id, r);
          if (id != 0) VeinCore_UpdateTemplate(c, id - 1, 0xFF);
          Log().clear();
          return o;
        };
        const Outcome want = run(plain.core, true);
        matches += want.id != 0;
        for (auto& lib : fast) {
          ExpectSame(want, run(lib->core, false),
                     what + " (" + std::to_string(VeinCore_GetSearchThreads(lib->core.c())) + " threads)");
          ASSERT_TRUE(plain.core.store.bytes == lib->core.store.bytes) << what << ": stored records";
        }
      }
  EXPECT_GT(matches, 3);
}

// Threads start only for a search that scans enough users to gain by them, however large
// the library was made.
TEST(SearchThreads, TakenByTheUsersScannedNotByTheCapacity) {
  const std::vector<uint8_t>& seed = SeedStore();
  GeneratedFeatures src;
  Feature stranger;
  ASSERT_TRUE(src.Get(9500, 8, &stranger));
  for (uint32_t held : {30u, vein::kThreadedMinUsers + 10}) {
    SCOPED_TRACE(held);
    Core core(nullptr);
    core.Init(5000, 3, 3);
    const uint32_t slot = core.Slot();
    std::memcpy(core.store.bytes.data(), seed.data(), static_cast<size_t>(held) * slot);
    core.Reopen(true);
    VeinCore_SetSearchThreads(core.c(), 8);
    SetProbe(core.c(), stranger);
    VeinSearch r = Record();
    VeinCore_Search(core.c(), &r);
    const bool threaded = vein::SearchSetupOf(core.c())->pool != nullptr;
    EXPECT_EQ(held >= vein::kThreadedMinUsers, threaded);
  }
}
