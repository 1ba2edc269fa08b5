// 1:N search: every template of the range is judged at a fixed grid of positions by a
// cascade of cheap tests (stored statistics, sampled pixels, centre region, bands), and
// only the survivors are scored in full. Hit rules accept at once; otherwise the users
// are ranked and the best is accepted by rule, or verified once more 1:1. The candidate
// list keeps up to eight users that came close in the last search.
//
// Over a store whose bytes are in memory the users can be scanned by several threads.
// Each user's tallies depend on that user alone; what the scan gives the search record
// and the candidate list depends on the order, so the threads queue it per block of
// search positions and the caller's thread replays the blocks in order, up to the first
// match: the result is the one thread's result.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/match.h"
#include "core/records.h"
#include "core/sample_masks.h"
#include "core/search_filter.h"
#include "core/search_pool.h"
#include "core/search_scan.h"
#include "core/search_users.h"
#include "core/store.h"

using namespace vein;

namespace {

// Search positions per block of the threaded scan.
constexpr uint32_t kBlockUsers = 32;

inline int GridShift(int i, int step) {
  if (i == 0) return 0;
  return (i & 1) ? ((i + 1) / 2) * step : -(i / 2) * step;
}

void MoveToFront(VeinCoreContext* c, uint32_t index) {
  uint16_t* order = c->SearchOrder;
  if (!order || c->MaxUser > kMaxOrderedUsers) return;
  uint32_t p = 0;
  while (p < c->MaxUser && order[p] != index) ++p;
  if (p == c->MaxUser) return;
  std::memmove(order + 1, order, p * sizeof(uint16_t));
  order[0] = static_cast<uint16_t>(index);
}

int UserScore(const UserTally& t, int A) { return 3 * (t.SumO - A) + t.SumU + t.SumV + t.RefineCount; }

void PrepareSamples(const SearchPlan& p, ProbeWindow* w) {
  for (int r = 0; r < p.H; r += 4) {
    w->even[r / 4] = RowSamples(w->pixels + r * p.fw, p.n1);
    w->odd[r / 4] = RowSamples(w->pixels + r * p.fw + 4, p.n2);
  }
}

// What the one-thread scan would have done to the record and the candidate list.
void Replay(VeinCoreContext* c, VeinSearch* r, const ScanEvent& e) {
  const uint32_t id = e.user + 1;
  switch (e.kind) {
    case ScanEvent::kRecord:
      if (e.s.o > r->CustomOverlap) {
        RecordScores(r, e.k, e.s);
        r->RangeEnd = id;
        PushCandidate(c, static_cast<uint16_t>(id));
      }
      break;
    case ScanEvent::kMatchA:
      r->UserId = id;
      RecordScores(r, e.k, e.s);
      VEIN_LOG(c, "1:N->A:%d, %d,%d,%d,%d,%d,%d\n", id, e.k, e.s.U, e.s.V, e.s.o, e.s.Y, e.step);
      break;
    case ScanEvent::kMatchB:
    case ScanEvent::kMatchC:
      r->UserId = id;
      PushCandidate(c, static_cast<uint16_t>(id));
      VEIN_LOG(c, e.kind == ScanEvent::kMatchB ? "1:N->B:%d, %d,%d,%d,%d, %d\n" : "1:N->C:%d, %d,%d,%d,%d, %d\n", id,
               e.k, e.s.U, e.s.V, e.s.o, e.s.Y);
      break;
  }
}

// The scan over several threads; true on a match. The positions of the users' list are
// handed out block by block in search order; a match stops every position behind it.
bool ScanThreaded(SearchSetup* setup, const SearchPlan& plan, UserTally* tally, VeinSearch* r,
                  const std::vector<uint32_t>& users) {
  VeinCoreContext* c = plan.c;
  const uint32_t end = static_cast<uint32_t>(users.size());
  if (!setup->pool) setup->pool = new SearchPool(static_cast<int>(setup->threads));
  const int threads = setup->pool->Threads();
  const uint32_t blocks = (end + kBlockUsers - 1) / kBlockUsers;
  if (setup->blocks.size() < blocks) setup->blocks.resize(blocks);
  setup->images.resize(threads);
  for (auto& im : setup->images) im.resize(kVeinImageAreaSize);
  for (uint32_t b = 0; b < blocks; ++b) {
    setup->blocks[b].events.clear();
    setup->blocks[b].last = nullptr;
    setup->blocks[b].matched = false;
  }
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> stop{end};  // the first matching position found so far
  const std::function<void(int)> job = [&](int t) {
    for (;;) {
      const uint32_t b = next.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocks) return;
      const uint32_t begin = b * kBlockUsers;
      if (begin > stop.load(std::memory_order_relaxed)) return;
      ScanBlock& block = setup->blocks[b];
      UserScanner scan(plan, tally, nullptr, &block.events, setup->images[t].data());
      const uint32_t blockEnd = std::min(end, begin + kBlockUsers);
      for (uint32_t u = begin; u < blockEnd; ++u) {
        if (u > stop.load(std::memory_order_relaxed)) break;
        if (u + 1 < blockEnd) scan.Prefetch(users[u + 1]);
        if (scan.ScanUser(users[u])) {
          block.matched = true;
          uint32_t seen = stop.load(std::memory_order_relaxed);
          while (u < seen && !stop.compare_exchange_weak(seen, u, std::memory_order_relaxed)) {
          }
          break;
        }
      }
      block.last = scan.LastTemplate();
    }
  };
  setup->pool->Run(job);

  const uint8_t* last = nullptr;
  bool matched = false;
  for (uint32_t b = 0; b < blocks && !matched; ++b) {
    const ScanBlock& block = setup->blocks[b];
    for (const ScanEvent& e : block.events) Replay(c, r, e);
    if (block.last) last = block.last;
    matched = block.matched;
  }
  // TemplateImage is left holding the last template loaded.
  if (last) UnpackBits(last + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
  return matched;
}

}  // namespace

void PushCandidate(VeinCoreContext* ctx, uint16_t id) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (c->CandidateCount >= kVeinMaxCandidates) return;
  for (int i = 0; i < c->CandidateCount; ++i)
    if (c->Candidates[i] == id) return;
  c->Candidates[c->CandidateCount++] = id;
}

uint16_t VeinCore_GetUserList(VeinCoreContext* ctx, uint16_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const uint16_t n = c->CandidateCount < kVeinMaxCandidates ? c->CandidateCount : kVeinMaxCandidates;
  if (out) std::memcpy(out, c->Candidates, n * sizeof(uint16_t));
  return n;
}

uint32_t VeinCore_Search(VeinCoreContext* ctx, VeinSearch* r) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!r) return 0;
  if (IsAcceptMode(r)) return AcceptClaimedId(c, r);
  if (!c->SearchScratch || c->ExOffsetStep == 0) return 0;

  SearchPlan plan;
  SearchPlan& run = plan;
  run.c = c;
  UserTally* tally = reinterpret_cast<UserTally*>(c->SearchScratch);
  run.fw = c->FeatureWidth;
  const int x = c->ExOffsetX, y = c->ExOffsetY, step = c->ExOffsetStep;
  run.W = c->FeatureWidth - x;
  run.H = c->FeatureHeight - y;
  run.area = static_cast<uint32_t>(run.W) * run.H;
  run.h4 = run.H / 4;
  run.w4 = run.W / 4;
  const int nx = x / step, ny = y / step;
  run.nx = nx;
  run.ny = ny;
  run.gridCount = nx * ny > kMaxGrid ? kMaxGrid : nx * ny;
  run.n1 = run.W >= 89 ? 12 : (run.W + 7) / 8;
  run.n2 = run.W >= 93 ? 12 : (run.W + 3) / 8;
  run.wideGrid = run.gridCount == nx * ny && run.n1 == 12 && run.n2 == 12;
  for (int g = 0; g < run.gridCount; ++g) {
    GridPos& p = run.grid[g];
    p.col = nx + GridShift(g % nx, step);
    p.row = ny + GridShift(g / nx, step);
    p.inside = run.InsideImage(p.col, p.row);
    if (!p.inside || (p.col & 1) || (p.row & 1) || p.col > 26) run.wideGrid = false;
  }
  if (run.wideGrid) {
    // The rows in ascending order: the prefilter takes rows two apart with one load.
    for (int gr = 0; gr < ny; ++gr) run.gridRows[gr] = run.grid[gr * nx].row;
    std::sort(run.gridRows, run.gridRows + ny);
    for (int gr = 0; gr < ny; ++gr)
      run.passOfRow[gr] = static_cast<int>(std::find(run.gridRows, run.gridRows + ny, run.grid[gr * nx].row) -
                                           run.gridRows);
    run.gridLanes = 0;
    for (int gc = 0; gc < nx; ++gc) {
      run.columnOfLane[run.grid[gc].col / 2] = static_cast<int8_t>(gc);
      run.gridLanes |= 1u << (run.grid[gc].col / 2);
    }
  }
  run.mask1 = static_cast<uint16_t>((1u << run.n1) - 1);
  run.mask2 = static_cast<uint16_t>((1u << run.n2) - 1);
  run.refineLimit = step == 3 ? 6 : 3;
  run.bgLimit = 42;
  run.statTol = 150;
  run.centreBound = static_cast<int>(run.area / 16 + 60);
  run.templates = c->ActiveUpdate + c->MaxReg;
  SearchSetup* setup = SearchSetupOf(c);
  // Templates are read in place only where the loader would bring every statistic the
  // grid compares.
  run.store = setup && run.gridCount <= kLoadedStatSlots ? setup->store : nullptr;
  run.storeSize = run.store ? setup->storeSize : 0;

  run.filter = ReadFilter(c, r);
  const SearchFilter& filter = run.filter;
  uint32_t first = 0, end = 0;
  if (!SearchRange(c, r, &first, &end)) return 0;
  // Only the enrolled users' tallies are ever written or read; the first index of the
  // range is read as the first best.
  std::vector<uint32_t> ownEnrolled, ownScan;
  std::vector<uint32_t>& enrolled = setup ? setup->enrolled : ownEnrolled;
  std::vector<uint32_t>& users = setup ? setup->scanUsers : ownScan;
  EnrolledInRange(c, first, end, &enrolled);
  if (end > first) tally[first] = UserTally{0, 0, 0, 0, 0};
  for (uint32_t u : enrolled) tally[u] = UserTally{0, 0, 0, 0, 0};
  c->CandidateCount = 0;
  std::memset(c->Candidates, 0, sizeof c->Candidates);
  run.Z = c->ScoreTh[c->Level];
  run.A = c->OverlapTh[c->Level];
  run.X1 = c->XorStepTh[c->Level];
  run.X4 = c->XorTotalTh[c->Level];

  run.windows = 5;
  if (r->Mode >= 0x91 && r->Mode <= 0x94) {
    run.windows = (r->Mode & 0x0F) + 5;
    VEIN_LOG(c, "posEnd:%d\n", run.windows);
  }
  const uint32_t rangeSize = end > first ? end - first : 0;
  if (c->EnrolledUsers < 20 || rangeSize < 10 || c->Level == 0) run.windows = 9;
  if (IsCustomMode(r->Mode)) {
    run.Z = r->CustomScore;
    run.A = r->CustomOverlap;
    run.centreBound = 480;
    run.bgLimit = 60;
    run.windows = 9;
    run.statTol = 280;
  }

  for (int j = 0; j < 9; ++j) {
    ProbeWindow& w = run.win[j];
    w.used = false;
    if (j >= run.windows) continue;
    w.pixels = c->ProbeImage + c->WindowOffsets[j];
    const int q = CheckImageQuality(c, w.pixels, run.W, run.H, 12, 1000, 1500);
    if (q < 0) continue;
    w.used = true;
    w.slack = q > 10 ? (q - 10) / 2 : 0;
    WindowStats(c, j, &w.P, &w.Pc);
    PrepareSamples(run, &w);
  }

  std::memset(r, 0, sizeof *r);
  const bool whole = first == 0 && end == c->MaxUser;
  const bool ordered =
      whole && (!filter.on || filter.depart != 0xFF) && c->SearchOrder && c->MaxUser <= kMaxOrderedUsers;
  bool matched = false;

  if (ordered)
    ScanOrder(c, first, end, true, &users);
  else
    users = enrolled;
  if (setup && setup->threads > 1 && run.store && StoreMode(c) && users.size() >= kThreadedMinUsers) {
    matched = ScanThreaded(setup, plan, tally, r, users);
  } else {
    UserScanner scan(plan, tally, r, nullptr, c->TemplateImage);
    for (size_t u = 0; u < users.size() && !matched; ++u) {
      if (u + 1 < users.size()) scan.Prefetch(users[u + 1]);
      matched = scan.ScanUser(users[u]);
    }
    // TemplateImage is left holding the last template loaded.
    scan.UnpackLast();
  }

  if (!matched) {
    for (uint32_t u : enrolled) {
      UserTally& t = tally[u];
      if (t.RefineCount == 0) continue;
      t.SumU = static_cast<uint16_t>(t.SumU / t.RefineCount);
      t.SumV = static_cast<uint16_t>(t.SumV / t.RefineCount);
      t.SumO = static_cast<uint16_t>(t.SumO / t.RefineCount);
      if (t.RefineCount > 20) t.RefineCount = 20;
    }
    uint32_t leaders[9];
    int leaderCount = 0;
    uint32_t best = first;
    int bestScore = 0;
    if (end > first) {
      bestScore = tally[first].RefineCount ? UserScore(tally[first], run.A) : 0;
      for (uint32_t u : enrolled) {
        const UserTally& t = tally[u];
        if (u == first || t.RefineCount == 0) continue;
        const int s = UserScore(t, run.A);
        if (s <= bestScore) continue;
        best = u;
        bestScore = s;
        if (leaderCount < 9) leaders[leaderCount++] = u + 1;
        VEIN_LOG(c, "###%d:USER:%d, %d, %d, %d, %d, %d, %d\n", leaderCount, u + 1, s, t.SumU, t.SumV, t.SumO,
                 t.RefineCount, t.Hits);
      }
    }
    const UserTally none{0, 0, 0, 0, 0};
    const UserTally& b = end > first ? tally[best] : none;
    const int Z = run.Z, A = run.A, R = 2 * Z + 1;
    const uint32_t h = r->RangeEnd;
    const int Q = 2 * r->CustomOverlap - 2 * A + r->Mode + r->CustomScore;
    bool decided = false;
    if (h != 0 && h == best + 1 && b.RefineCount != 0 && Q >= R && bestScore >= R && r->CustomOverlap >= A - 2) {
      VEIN_LOG(c, "1:N->E:%d, [%d.%d.%d], %d, %d\n", h, r->Mode, r->CustomScore, r->CustomOverlap, Q,
               b.RefineCount);
      r->UserId = h;
      PushCandidate(c, static_cast<uint16_t>(h));
      r->RangeEnd = 0;
      r->Admin = 1;
      decided = true;
    }
    if (!decided) {
      r->Mode = static_cast<uint8_t>(b.SumU);
      r->CustomScore = static_cast<uint8_t>(b.SumV);
      r->CustomOverlap = static_cast<uint8_t>(b.SumO);
      r->Depart = static_cast<uint8_t>(b.RefineCount);
      bool guess = true;
      if (bestScore >= R && b.Hits != 0 && b.SumU > Z - 5 && b.SumV > Z - 5 && b.SumO >= A - 5 &&
          leaderCount == 1) {
        VEIN_LOG(c, "1:N->F:%d, %d, %d, %d, %d, %d\n", best + 1, bestScore, b.SumU, b.SumV, b.SumO, b.RefineCount);
        r->UserId = best + 1;
        PushCandidate(c, static_cast<uint16_t>(best + 1));
        r->Admin = 1;
        decided = true;
        guess = false;
      } else if (h != 0 && b.RefineCount != 0 && h != best + 1) {
        VEIN_LOG(c, "ENDUSER:%d,%d\n", h, best + 1);
        PushCandidate(c, static_cast<uint16_t>(h));
        r->RangeEnd = 0;
      } else if (leaderCount <= 1) {
        if (h != 0 && c->Level == 0) {
          VEIN_LOG(c, "1:N->G:%d\n", h);
          r->UserId = h;
          r->Admin = 1;
          decided = true;
          guess = false;
        } else if (b.RefineCount != 0 && h == 0) {
          r->RangeEnd = best + 1;
        }
      }
      if (guess) {
        if (r->RangeEnd != 0) {
          const uint32_t hint = r->RangeEnd;
          r->UserId = hint;
          r->RangeEnd = 0;
          r->Depart = 0xFF;
          r->Admin = 0xFF;
          r->Mode = 0x98;
          r->CustomScore = static_cast<uint8_t>(Z + 1);
          r->CustomOverlap = static_cast<uint8_t>(A + 2);
          r->UserId = VeinCore_Verify(ctx, r, 16, c->ExOffsetX == 40 ? 40 : 32);
          if (r->UserId == 0) {
            r->RangeEnd = hint;
            VEIN_LOG(c, "GUESS USER:%d\n", hint);
          }
        }
        if (r->UserId == 0)
          for (int l = 0; l < leaderCount; ++l) PushCandidate(c, static_cast<uint16_t>(leaders[l]));
      }
    }
  }

  if (r->UserId != 0) {
    c->LastMatchedId = r->UserId;
    c->LastMatchedTemplate = r->Admin;
    if (whole) MoveToFront(c, r->UserId - 1);
  }
  return r->UserId;
}
