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
#include "core/search_decision.h"
#include "core/search_filter.h"
#include "core/search_plan.h"
#include "core/search_pool.h"
#include "core/search_scan.h"
#include "core/search_users.h"
#include "core/store.h"

using namespace vein;

namespace {

// Search positions per block of the threaded scan.
constexpr uint32_t kBlockUsers = 32;


void MoveToFront(VeinCoreContext* c, uint32_t index) {
  uint16_t* order = c->SearchOrder;
  if (!order || c->MaxUser > kMaxOrderedUsers) return;
  uint32_t p = 0;
  while (p < c->MaxUser && order[p] != index) ++p;
  if (p == c->MaxUser) return;
  std::memmove(order + 1, order, p * sizeof(uint16_t));
  order[0] = static_cast<uint16_t>(index);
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

namespace {

// The scan over the users in their search order, on several threads where they pay; true
// on a match. TemplateImage is left holding the last template loaded.
bool ScanUsers(SearchSetup* setup, const SearchPlan& plan, UserTally* tally, VeinSearch* r,
               const std::vector<uint32_t>& users) {
  VeinCoreContext* c = plan.c;
  if (setup && setup->threads > 1 && plan.store && StoreMode(c) && users.size() >= kThreadedMinUsers)
    return ScanThreaded(setup, plan, tally, r, users);
  UserScanner scan(plan, tally, r, nullptr, c->TemplateImage);
  bool matched = false;
  for (size_t u = 0; u < users.size() && !matched; ++u) {
    if (u + 1 < users.size()) scan.Prefetch(users[u + 1]);
    matched = scan.ScanUser(users[u]);
  }
  scan.UnpackLast();
  return matched;
}

// The best guess checked once more 1:1, with thresholds a little above the search's; the
// record is then the 1:1 comparison's, the guess kept as the hint when it fails.
void CheckGuess(VeinCoreContext* ctx, VeinCoreContext* c, const SearchPlan& plan, VeinSearch* r) {
  using N = SearchNumbers;
  const uint32_t hint = r->RangeEnd;
  VeinSearch guess = *r;
  guess.UserId = hint;
  guess.RangeEnd = 0;
  guess.Depart = 0xFF;
  guess.Admin = 0xFF;
  guess.Mode = N::kGuessMode;
  guess.CustomScore = static_cast<uint8_t>(plan.Z + N::kGuessScoreRaise);
  guess.CustomOverlap = static_cast<uint8_t>(plan.A + N::kGuessOverlapRaise);
  guess.UserId = VeinCore_Verify(ctx, &guess, N::kGuessRows, c->ExOffsetX == 40 ? 40 : N::kGuessColumns);
  *r = guess;
  if (r->UserId == 0) {
    r->RangeEnd = hint;
    VEIN_LOG(c, "GUESS USER:%d\n", hint);
  }
}

// No hit rule matched: the decision that the 1:1 comparison shares (rules E and F), then
// the rules of the 1:N search alone: another user than the recorded one leads (no guess),
// rule G (Level 0 takes the hint), or the guess checked 1:1.
void DecideWithoutHit(VeinCoreContext* ctx, const SearchPlan& plan, const UserTally* tally, VeinSearch* r,
                      uint32_t first, uint32_t end, const std::vector<uint32_t>& enrolled) {
  VeinCoreContext* c = plan.c;
  const Ranking k = RankUsers(c, tally, enrolled.data(), enrolled.size(), first, end, plan.A, kSearchDecision);
  const RecordedPosition recorded = RecordedIn(r);
  const uint32_t h = recorded.hint;
  const Decided decided = DecideRanked(c, k, recorded, plan.Z, plan.A, kSearchDecision);
  if (decided == Decided::kRuleE) {
    r->UserId = h;
    PushCandidate(c, static_cast<uint16_t>(h));
    r->RangeEnd = 0;
    r->Admin = 1;
    return;
  }
  // The record reports the best user's averages and refined positions.
  r->Mode = static_cast<uint8_t>(k.b.U);
  r->CustomScore = static_cast<uint8_t>(k.b.V);
  r->CustomOverlap = static_cast<uint8_t>(k.b.o);
  r->Depart = static_cast<uint8_t>(k.b.refined);
  if (decided == Decided::kRuleF) {
    r->UserId = k.best + 1;
    PushCandidate(c, static_cast<uint16_t>(k.best + 1));
    r->Admin = 1;
    return;
  }
  if (h != 0 && k.b.refined != 0 && h != k.best + 1) {
    VEIN_LOG(c, "ENDUSER:%d,%d\n", h, k.best + 1);
    PushCandidate(c, static_cast<uint16_t>(h));
    r->RangeEnd = 0;
  } else if (k.leaderCount <= 1) {
    if (h != 0 && c->Level == 0) {
      VEIN_LOG(c, "1:N->G:%d\n", h);
      r->UserId = h;
      r->Admin = 1;
      return;
    }
    if (k.b.refined != 0 && h == 0) r->RangeEnd = k.best + 1;
  }
  if (r->RangeEnd != 0) CheckGuess(ctx, c, plan, r);
  if (r->UserId == 0)
    for (int l = 0; l < k.leaderCount; ++l) PushCandidate(c, static_cast<uint16_t>(k.leaders[l]));
}

}  // namespace

// Three steps: the plan, the scan, and, without a hit, the decision.
uint32_t VeinCore_Search(VeinCoreContext* ctx, VeinSearch* r) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!r) return 0;
  if (IsAcceptMode(r)) return AcceptClaimedId(c, r);
  if (!c->SearchScratch || c->ExOffsetStep == 0) return 0;

  SearchPlan plan;
  uint32_t first = 0, end = 0;
  SearchSetup* setup = SearchSetupOf(c);
  std::vector<uint32_t> ownEnrolled, ownScan;
  std::vector<uint32_t>& enrolled = setup ? setup->enrolled : ownEnrolled;
  std::vector<uint32_t>& users = setup ? setup->scanUsers : ownScan;
  if (!PlanSearch(c, r, &plan, &first, &end, &enrolled)) return 0;
  UserTally* tally = reinterpret_cast<UserTally*>(c->SearchScratch);

  std::memset(r, 0, sizeof *r);
  const bool whole = first == 0 && end == c->MaxUser;
  const SearchFilter& filter = plan.filter;
  const bool ordered =
      whole && (!filter.on || filter.depart != 0xFF) && c->SearchOrder && c->MaxUser <= kMaxOrderedUsers;
  if (ordered)
    ScanOrder(c, first, end, true, &users);
  else
    users = enrolled;
  if (!ScanUsers(setup, plan, tally, r, users)) DecideWithoutHit(ctx, plan, tally, r, first, end, enrolled);

  if (r->UserId != 0) {
    c->LastMatchedId = r->UserId;
    c->LastMatchedTemplate = r->Admin;
    if (whole) MoveToFront(c, r->UserId - 1);
  }
  return r->UserId;
}
