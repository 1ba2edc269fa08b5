#include "bench/bench_public.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/bench_timing.h"
#include "bench/word_brute_force.h"
#include "core/store.h"
#include "library/veinlib/veinlib.h"
#include "tests/core/reference/reference.h"

using namespace bench_timing;
using core2::Feature;

namespace public_bench {
namespace {

// The probe's feature bits as the plain path unpacks them again (the input decoding before
// it is the same for both paths).
const uint8_t* g_plainBits = nullptr;

uint32_t PlainSearch(VeinCoreContext* c, VeinSearch* r) {
  vein_ref::UnpackBits(g_plainBits, c->ProbeImage, c->FeatureWidth, c->FeatureHeight);
  return vein_ref::Search(c, r);
}
uint32_t PlainVerify(VeinCoreContext* c, VeinSearch* r, uint8_t rows, uint8_t cols) {
  vein_ref::UnpackBits(g_plainBits, c->ProbeImage, c->FeatureWidth, c->FeatureHeight);
  return vein_ref::Verify(c, r, rows, cols);
}

// A probe as a caller hands it over: the AES-packed characteristic NQ_ImgVeinChara gives.
struct Probe {
  std::vector<uint8_t> chara;
  std::vector<uint8_t> bits;  // its plain characteristic
};

Probe MakeProbe(VeinCoreContext* side, const Feature& f) {
  Probe p;
  std::memcpy(side->ProbeImage, f.data(), f.size());
  p.chara.resize(2048);
  p.chara.resize(VeinCore_GetChara(side, p.chara.data(), PACK_AES));
  p.bits.resize(2048);
  p.bits.resize(VeinCore_GetChara(side, p.bits.data(), 0));
  return p;
}

// A library of `capacity` users, the first `users` enrolled with three captures of the
// pool's fingers in turn (the same enrolment a finger gives, copied for the larger sizes).
struct Library {
  VeinLibHandle* h = nullptr;
  Library(uint32_t capacity, uint32_t users, const std::vector<std::vector<Feature>>& pool) {
    NQ_CreateVein(&h, capacity);
    for (uint32_t u = 0; u < users; ++u) core2::EnrolFeatures(h->CoreContext, u, pool[u % pool.size()]);
  }
  ~Library() { NQ_DestroyVein(h); }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  const uint8_t* Record(uint32_t index) const {
    return h->TemplateStore + static_cast<size_t>(index) * VeinCore_UserSlotSize(h->CoreContext);
  }
};

struct Figures {
  double plain, fast1, fastAll, brute;
};

bool g_same = true;

// One claimed id (0: identification) and its probes, timed through NQ_Verify on the plain
// matchers, on one thread and on the default threads; each probe's fastest repetition,
// the median over the probes.
Figures TimeCalls(Library& lib, const std::vector<std::pair<int, const Probe*>>& calls, int reps,
                  const std::vector<uint32_t>& bruteUsers, uint32_t defaultThreads) {
  std::vector<double> plain, one, all, brute;
  VeinCoreContext* c = lib.h->CoreContext;
  const auto grid = brute::SearchGrid();
  const uint8_t maxReg = c->MaxReg;
  for (const auto& call : calls) {
    const Probe& p = *call.second;
    g_plainBits = p.bits.data() + 16;
    auto run = [&](bool plainPath) {
      int id = call.first;
      std::vector<uint8_t> in = p.chara;
      const int r = plainPath ? VerifyWith(VeinMatchers{PlainSearch, PlainVerify}, lib.h, &id, in.data(),
                                           static_cast<int>(in.size()), 0, nullptr)
                              : NQ_Verify(lib.h, &id, in.data(), static_cast<int>(in.size()), 0, nullptr);
      return r == 0 ? id : -1;
    };
    int idPlain = 0, idOne = 0, idAll = 0;
    plain.push_back(Time(reps, [&] { idPlain = run(true); }));
    VeinCore_SetSearchThreads(c, 1);
    one.push_back(Time(reps, [&] { idOne = run(false); }));
    VeinCore_SetSearchThreads(c, defaultThreads);
    all.push_back(TimeWall(reps, [&] { idAll = run(false); }));
    if (idPlain != idOne || idPlain != idAll) g_same = false;

    brute::Row128 rows[brute::kH];
    brute::RowsFromBits(p.bits.data() + 16, rows);
    brute.push_back(Time(std::max(1, reps / 4), [&] {
      int best = 0;
      for (uint32_t u : call.first ? std::vector<uint32_t>{uint32_t(call.first - 1)} : bruteUsers)
        best = std::max(best, brute::BruteForceUser(rows, lib.Record(u), maxReg, grid, 96, 56, 12, 8));
      volatile int sink = best;
      (void)sink;
    }));
  }
  return {Median(plain), Median(one), Median(all), Median(brute)};
}

// Genuine claims that learn every time: the claimed user's record and counts are put back
// before each call (not timed), so that each call builds and stores a template as the
// first match after an enrolment does. The fastest call of each probe on the calling
// thread's CPU clock (one search thread), the median over the probes.
double TimeLearningCalls(Library& lib, const std::vector<std::pair<int, const Probe*>>& calls, int reps) {
  VeinCoreContext* c = lib.h->CoreContext;
  VeinCore_SetSearchThreads(c, 1);
  const uint32_t slot = VeinCore_UserSlotSize(c);
  std::vector<double> t;
  for (const auto& call : calls) {
    const uint32_t index = static_cast<uint32_t>(call.first - 1);
    uint8_t* record = lib.h->TemplateStore + static_cast<size_t>(index) * slot;
    const std::vector<uint8_t> kept(record, record + slot);
    const uint8_t enrol = vein::EnrolCount(c, index), update = vein::UpdateCount(c, index);
    double best = 0;
    for (int r = 0; r < reps; ++r) {
      std::memcpy(record, kept.data(), slot);
      vein::SetEnrolCount(c, index, enrol);
      vein::SetUpdateCount(c, index, update);
      int id = call.first;
      std::vector<uint8_t> in = call.second->chara;
      const double a = ThreadCpuUs();
      const int result = NQ_Verify(lib.h, &id, in.data(), static_cast<int>(in.size()), 0, nullptr);
      const double took = ThreadCpuUs() - a;
      if (result != 0 || id != call.first) g_same = false;  // a genuine claim that fails measures nothing
      if (r == 0 || took < best) best = took;
    }
    std::memcpy(record, kept.data(), slot);
    vein::SetEnrolCount(c, index, enrol);
    vein::SetUpdateCount(c, index, update);
    t.push_back(best);
  }
  return Median(t);
}

}  // namespace

void Run(core2::GeneratedFeatures& src, bool quick, std::vector<std::string>* summary, bool* same) {
  const uint32_t poolSize = quick ? 30 : 100;
  std::vector<std::vector<Feature>> pool;
  for (uint32_t u = 0; u < poolSize; ++u) pool.push_back(src.Enrolment(200000 + u, 3));
  Library side(1, 0, pool);
  std::vector<Probe> genuine, strangers;
  Feature f;
  for (uint32_t u = 0; genuine.size() < 6 && u < poolSize; ++u)
    if (src.Get(200000 + u, 8, &f)) genuine.push_back(MakeProbe(side.h->CoreContext, f));
  for (uint32_t i = 0; strangers.size() < 6 && i < 30; ++i)
    if (src.Get(950000 + i, 8, &f)) strangers.push_back(MakeProbe(side.h->CoreContext, f));

  const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int reps = quick ? 20 : 200;
  std::printf("\n## NQ_Verify, default settings (threshold and level 100), AES-packed characteristics, three "
              "captures a user\n\n| call | capacity | plain us | fast 1 thread us | fast %u threads us | speed-up 1 "
              "thread | brute us | fast vs brute |\n|---|---|---|---|---|---|---|---|\n",
              cores);
  char row[400];
  auto add = [&](const char* what, uint32_t capacity, const Figures& t) {
    std::printf("| %s | %u | %.1f | %.1f | %.1f | %.1fx | %.1f | %.1fx |\n", what, capacity, t.plain, t.fast1,
                t.fastAll, t.plain / t.fast1, t.brute, t.brute / t.fast1);
    std::snprintf(row, sizeof row, "| NQ_Verify %s, capacity %u, 1 thread (us) | %.1f | %.1f | %.1fx |", what,
                  capacity, t.plain, t.fast1, t.plain / t.fast1);
    summary->push_back(row);
    std::snprintf(row, sizeof row, "| NQ_Verify %s, capacity %u, %u threads (us) | %.1f | %.1f | %.1fx |", what,
                  capacity, cores, t.plain, t.fastAll, t.plain / t.fastAll);
    summary->push_back(row);
  };
  struct LearningRow {
    uint32_t capacity;
    double learning, impostor;
  };
  std::vector<LearningRow> learningRows;
  for (uint32_t capacity : {100u, 20000u}) {
    const uint32_t sizes[] = {30, 100, 1000};
    for (uint32_t users : sizes) {
      if (users > capacity || (quick && users > 100)) continue;
      Library lib(capacity, users, pool);
      char what[64];
      std::vector<std::pair<int, const Probe*>> id;
      for (const Probe& p : strangers) id.push_back({0, &p});
      std::vector<uint32_t> all(users);
      for (uint32_t u = 0; u < users; ++u) all[u] = u;
      const Figures n = TimeCalls(lib, id, users >= 1000 ? reps / 10 : reps / 2, all, cores);
      std::snprintf(what, sizeof what, "1:N stranger, %u users", users);
      add(what, capacity, n);
      if (capacity > 100 && users <= 100) {
        // The core's level follows the capacity (more windows in small libraries): the
        // same search as in a library made for 100, what the capacity alone costs.
        VeinCoreContext* c = lib.h->CoreContext;
        const uint8_t level = c->Level;
        VeinCore_SetSecurity(c, 0);
        const Figures same = TimeCalls(lib, id, reps / 2, all, cores);
        VeinCore_SetSecurity(c, level);
        std::snprintf(what, sizeof what, "1:N stranger, %u users, at capacity 100's level", users);
        add(what, capacity, same);
      }
      // The 1:1 rows after the 1:N ones: genuine calls learn, which changes the users they match.
      if (users == 30) {
        std::vector<std::pair<int, const Probe*>> g, i;
        for (size_t k = 0; k < genuine.size(); ++k) {
          g.push_back({static_cast<int>(k + 1), &genuine[k]});
          i.push_back({static_cast<int>(k + 1), &strangers[k % strangers.size()]});
        }
        const double learning = TimeLearningCalls(lib, g, quick ? 10 : 40);
        double impostor = 0;
        for (int kind = 1; kind >= 0; --kind) {
          const Figures t = TimeCalls(lib, kind ? i : g, reps, {}, cores);
          std::snprintf(what, sizeof what, "1:1 %s (30 users)", kind ? "impostor" : "genuine");
          add(what, capacity, t);
          if (kind) impostor = t.fast1;
        }
        std::printf("| 1:1 genuine claim that learns (30 users) | %u | | %.1f | | | | |\n", capacity, learning);
        learningRows.push_back({capacity, learning, impostor});
      }
    }
  }
  std::printf("\nplain: NQ_Verify on the core's plain matchers and per-probe steps (the probe unpacked again by the "
              "plain loop). fast 1 thread: KESTRUM_SEARCH_THREADS=1; %u threads: the default. brute: the probe's "
              "centre window against every template of the searched users at every origin of the 1:N grid, 64-bit "
              "XOR and popcount, no pruning. Genuine calls learn, as NQ_Verify does, but after the first call "
              "of a probe only while the user's update slots last (the fastest call may have learned nothing); "
              "a genuine claim that learns puts the user's record back before each call, so that every call "
              "builds and stores a template.\n",
              cores);
  std::printf("\n| capacity | genuine claim that learns us | impostor claim us | ratio (goal at most 3) |\n"
              "|---|---|---|---|\n");
  for (const LearningRow& l : learningRows) {
    std::printf("| %u | %.1f | %.1f | %.2f |\n", l.capacity, l.learning, l.impostor, l.learning / l.impostor);
    std::snprintf(row, sizeof row, "| NQ_Verify genuine claim that learns / impostor claim, capacity %u (ratio) | | "
                  "%.2f | |", l.capacity, l.learning / l.impostor);
    summary->push_back(row);
  }
  if (!g_same) *same = false;
}

}  // namespace public_bench
