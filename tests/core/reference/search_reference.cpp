// The 1:N search as it stood before the word-wide cascade and the worker pool: kept as
// the plain path that the equivalence tests and the benchmark compare against.
#include <cstdlib>
#include <cstring>

#include "core/match.h"
#include "core/records.h"
#include "core/sample_masks.h"
#include "core/search_filter.h"
#include "core/store.h"
#include "tests/core/reference/reference.h"

using namespace vein;

namespace {

// The grid is cut to its first 117 positions when nx * ny exceeds this.
constexpr int kMaxGrid = 117;
// SearchOrder entries are 16-bit: larger libraries are searched in index order.
constexpr uint32_t kMaxOrderedUsers = 65536;

// One probe window. pixels points into ProbeImage at WindowOffsets of its index. used stays false
// for windows past the active count or rejected by the quality check.
struct ProbeWindow {
  const uint8_t* pixels;
  uint16_t P;   // 1 + vein pixels of the window
  uint16_t Pc;  // 1 + vein pixels of its centre region
  // Half of how far the quality count exceeds 10. Finish takes it off U and V when both are above
  // it.
  int slack;
  bool used;
  // Sampled pixels of window rows 0, 4, 8, ...: columns 0, 8, ..., 88 and 4, 12, ..., 92.
  uint16_t even[kMaskRows / 4 + 1], odd[kMaskRows / 4 + 1];
};

struct GridPos {
  int col, row;
  bool inside;
};

// Holds the state of one search. tally lives in SearchScratch, is indexed by user index and is
// zeroed only over the searched range. A user's Hits and sums gather across all of that user's
// windows, positions and templates.
struct SearchRun {
  VeinCoreContext* c;
  VeinSearch* r;
  UserTally* tally;
  // W x H is the window: the feature size less ExOffsetX and ExOffsetY. fw is the row stride of
  // both the probe and the template image.
  int W, H, fw;
  uint32_t area;
  // Z and A are the score and overlap thresholds. X1 bounds each sampled pass and X4 the four
  // passes together. All come from the level tables unless custom mode overrides them.
  int Z, A, X1, X4, bgLimit, statTol, centreBound, refineLimit;
  int windows;
  ProbeWindow win[9];
  GridPos grid[kMaxGrid];
  int gridCount;
  // Centre region and bands of a window.
  int h4, w4;
  // Each template record is loaded here. unpacked and masked are reset per template, so
  // TemplateImage and masks are built at most once per template, and only when a position needs
  // them.
  uint8_t tpl[kTemplateSize];
  bool unpacked;
  SampleMasks masks;  // of the template, built on its first position that passes the statistic test
  bool masked;
  int n1, n2;  // sampled columns 0, 8, ... and 4, 12, ... that lie inside the window (at most 12)
  uint16_t mask1, mask2;

  bool InsideImage(int col, int row) const {
    return col >= 0 && row >= 0 && col + W <= fw && row + H <= c->FeatureHeight;
  }

  void Unpack() {
    if (!unpacked) vein_ref::UnpackBits(tpl + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
    unpacked = true;
  }

  // Background correction runs before the slack is taken off. The slack applies only when both U
  // and V exceed it.
  void Finish(ScoreTerms* s, const ProbeWindow& w) const {
    ApplyBackgroundCorrection(s, bgLimit);
    if (w.slack > 0 && s->U > w.slack && s->V > w.slack) {
      s->U -= w.slack;
      s->V -= w.slack;
    }
  }

  // Rule A needs three passing scores for one user. Hits is shared with rules B and C, so hits
  // from any rule count toward both the 3 and the 13. Rule A records scores under slot, while B
  // and C record them under k.
  bool Rules(uint32_t i, int k, int slot, const ScoreTerms& s, int step) {
    UserTally& t = tally[i];
    if (s.U >= Z && s.V >= Z && s.o >= A) {
      ++t.Hits;
      if (t.Hits >= 3) {
        r->UserId = i + 1;
        RecordScores(r, slot, s);
        VEIN_LOG(c, "1:N->A:%d, %d,%d,%d,%d,%d,%d\n", i + 1, slot, s.U, s.V, s.o, s.Y, step);
        return true;
      }
    }
    if (RuleB(s, Z, A, 5) && Hit(i, k, s, "1:N->B:%d, %d,%d,%d,%d, %d\n")) return true;
    if (RuleC(s, Z, A, 5) && Hit(i, k, s, "1:N->C:%d, %d,%d,%d,%d, %d\n")) return true;
    return false;
  }

  // A hit whose overlap beats r->CustomOverlap records its scores, leaves the user as a hint in
  // RangeEnd and pushes it as a candidate. Thirteen hits on one user decide the search.
  bool Hit(uint32_t i, int k, const ScoreTerms& s, const char* fmt) {
    UserTally& t = tally[i];
    ++t.Hits;
    if (s.o > r->CustomOverlap) {
      RecordScores(r, k, s);
      r->RangeEnd = i + 1;
      PushCandidate(c, static_cast<uint16_t>(i + 1));
    }
    if (t.Hits >= 13) {
      r->UserId = i + 1;
      PushCandidate(c, static_cast<uint16_t>(i + 1));
      VEIN_LOG(c, fmt, i + 1, k, s.U, s.V, s.o, s.Y);
      return true;
    }
    return false;
  }

  // Samples window rows 0, 4, 8 and so on below H. even holds the columns from 0 and odd the
  // columns from 4, n1 and n2 bits each.
  void PrepareSamples(ProbeWindow* w) const {
    for (int r = 0; r < H; r += 4) {
      w->even[r / 4] = vein_ref::RowSamples(w->pixels + r * fw, n1);
      w->odd[r / 4] = vein_ref::RowSamples(w->pixels + r * fw + 4, n2);
    }
  }

  // Differing pixels of the sampled columns 0, 8, ..., 88 (odd false) or 4, 12, ..., 92
  // (odd true) of the window rows from row0 on in steps of 8, all inside the window.
  int SampledXor(const ProbeWindow& w, const GridPos& pos, int row0, bool odd) const {
    // masks.m[row][phase] bit b is template pixel 8 b + phase of that row. Shifting by col >> 3
    // makes bit i pixel col + 8 i. For example, col = 13 gives phase 5 and shift 1, so the bits
    // are columns 13, 21 and so on.
    const int col = pos.col + (odd ? 4 : 0);
    const int phase = col & 7, shift = col >> 3;
    const uint16_t* probe = odd ? w.odd : w.even;
    const uint16_t mask = odd ? mask2 : mask1;
    int n = 0;
    for (int r = row0; r < H; r += 8) n += Pop12((probe[r / 4] ^ (masks.m[pos.row + r][phase] >> shift)) & mask);
    return n;
  }

  // The cascade at one grid position; true on a match.
  bool Cascade(uint32_t i, int k, int slot, const ProbeWindow& w, int g) {
    // The template's stored centre statistic for this grid position. It is compared with the
    // window's centre count before any pixel work.
    const int stat = Rd16(tpl + kStatsOffset + 2 * g);
    if (std::abs(stat - w.Pc) > statTol) return false;
    const GridPos& pos = grid[g];
    if (!masked) vein_ref::BuildSampleMasks(tpl + kCharaBitsOffset, &masks);
    masked = true;
    // Four passes: rows 0, 8, ... and then 4, 12, ..., each at the even and then the odd columns.
    // Each pass is checked against a growing bound: X1 + 4, 2 X1 + 4, 3 X1 + 4, and finally X4 + 4
    // for the total.
    int sampled = SampledXor(w, pos, 0, false);
    if (sampled > X1 + 4) return false;
    sampled += SampledXor(w, pos, 0, true);
    if (sampled > 2 * X1 + 4) return false;
    sampled += SampledXor(w, pos, 4, false);
    if (sampled > 3 * X1 + 4) return false;
    sampled += SampledXor(w, pos, 4, true);
    if (sampled > X4 + 4) return false;
    // The template is unpacked only after the sampled passes succeed.
    Unpack();
    const uint8_t* pw = w.pixels;
    const uint8_t* tw = c->TemplateImage + pos.row * fw + pos.col;

    // The centre is rows h4 to H - h4 and columns w4 to W - w4.
    OverlapTotals centre{0, 0, 0, 0};
    OverlapCounts(tw + h4 * fw, pw + h4 * fw, H - 2 * h4, w4, W - w4, fw, fw, &centre);
    const int sc = static_cast<int>(centre.S);
    // Rejected when the shared centre count is at most half of both the probe centre count and the
    // template statistic.
    if (2 * sc <= w.Pc && 2 * sc <= stat) return false;
    if (static_cast<int>(centre.X) > centreBound) return false;

    OverlapTotals band{0, 0, 0, 0};
    OverlapCounts(tw, pw, h4, 0, W, fw, fw, &band);
    int S = sc + static_cast<int>(band.S);
    int T = stat + static_cast<int>(band.T);
    // The top band is tested with a margin of 20. The test after the bottom band has no margin.
    if (2 * S + 20 < T) return false;
    const int bottom = H - h4;
    OverlapCounts(tw + bottom * fw, pw + bottom * fw, h4, 0, W, fw, fw, &band);
    S = sc + static_cast<int>(band.S);
    T = stat + static_cast<int>(band.T);
    if (2 * S < T) return false;
    // The side bands cover the middle H / 2 rows, in the columns left of w4 and from W - w4 on.
    const int sideRows = H / 2;  // rows H/4 .. H/2 + H/4 - 1
    OverlapCounts(tw + h4 * fw, pw + h4 * fw, sideRows, 0, w4, fw, fw, &band);
    OverlapCounts(tw + h4 * fw, pw + h4 * fw, sideRows, W - w4, W, fw, fw, &band);
    S = sc + static_cast<int>(band.S);
    T = stat + static_cast<int>(band.T);
    const uint32_t X = centre.X + band.X;

    ScoreTerms s = ScoreFromCounts(static_cast<uint32_t>(S), static_cast<uint32_t>(T), w.P, X, area);
    Finish(&s, w);
    if (Rules(i, k, slot, s, 0)) return true;

    // Refinement around a position that scores well: single-pixel moves from the grid
    // origin, scored on plain counts over the whole windows.
    static const int kMoves[6][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {2, 2}};
    // Each round in which the score passes the gate adds to the user's sums. The next move is then
    // taken from the grid position itself, not from the last move.
    for (int step = 0;; ++step) {
      if (!PassesRefineGate(s.U, s.V, s.o)) break;
      UserTally& t = tally[i];
      t.SumU = static_cast<uint16_t>(t.SumU + s.U);
      t.SumV = static_cast<uint16_t>(t.SumV + s.V);
      t.SumO = static_cast<uint16_t>(t.SumO + s.o);
      ++t.RefineCount;
      // Moves that would leave the image are skipped; the next one is tried.
      int col = 0, row = 0;
      do {
        // refineLimit is 6 for step 3 and 3 otherwise, so only the first three moves are tried in
        // most cases. Moves that leave the image use up a step. Running out of moves ends with no
        // match.
        if (step >= refineLimit) return false;
        col = pos.col + kMoves[step][0];
        row = pos.row + kMoves[step][1];
        if (InsideImage(col, row)) break;
        ++step;
      } while (true);
      OverlapTotals all{0, 0, 0, 0};
      // The moved template is compared with the whole probe window, not with the centre and bands.
      OverlapCounts(c->TemplateImage + row * fw + col, pw, H, 0, W, fw, fw, &all);
      s = ScoreFromCounts(all.S, all.T, all.P, all.X, area);
      Finish(&s, w);
      if (Rules(i, k, slot, s, step + 1)) return true;
    }
    return false;
  }

  // Used after the sums become averages. For example, SumO = A + 2, SumU = 30, SumV = 28 and
  // RefineCount = 4 give 6 + 30 + 28 + 4 = 68.
  int UserScore(const UserTally& t) const { return 3 * (t.SumO - A) + t.SumU + t.SumV + t.RefineCount; }
};

// Shifts alternate around 0. With step 4, i = 0 to 4 give 0, 4, -4, 8 and -8.
inline int GridShift(int i, int step) {
  if (i == 0) return 0;
  return (i & 1) ? ((i + 1) / 2) * step : -(i / 2) * step;
}

// Moves the entries before index up by one. For example, [5, 2, 7] with index 7 becomes [7, 5, 2].
// An index not found leaves the order unchanged.
void MoveToFront(VeinCoreContext* c, uint32_t index) {
  uint16_t* order = c->SearchOrder;
  if (!order || c->MaxUser > kMaxOrderedUsers) return;
  uint32_t p = 0;
  while (p < c->MaxUser && order[p] != index) ++p;
  if (p == c->MaxUser) return;
  std::memmove(order + 1, order, p * sizeof(uint16_t));
  order[0] = static_cast<uint16_t>(index);
}

}  // namespace



uint32_t vein_ref::Search(VeinCoreContext* ctx, VeinSearch* r) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!r) return 0;
  if (IsAcceptMode(r)) return AcceptClaimedId(c, r);
  // A zero step would divide by zero in the grid set-up below.
  if (!c->SearchScratch || c->ExOffsetStep == 0) return 0;

  SearchRun run;
  run.c = c;
  run.r = r;
  run.tally = reinterpret_cast<UserTally*>(c->SearchScratch);
  run.fw = c->FeatureWidth;
  const int x = c->ExOffsetX, y = c->ExOffsetY, step = c->ExOffsetStep;
  run.W = c->FeatureWidth - x;
  run.H = c->FeatureHeight - y;
  run.area = static_cast<uint32_t>(run.W) * run.H;
  run.h4 = run.H / 4;
  run.w4 = run.W / 4;
  const int nx = x / step, ny = y / step;
  run.gridCount = nx * ny > kMaxGrid ? kMaxGrid : nx * ny;
  for (int g = 0; g < run.gridCount; ++g) {
    GridPos& p = run.grid[g];
    // Entry g sits in grid column g % nx and grid row g / nx. Each is shifted around nx or ny by
    // GridShift.
    p.col = nx + GridShift(g % nx, step);
    p.row = ny + GridShift(g / nx, step);
    p.inside = run.InsideImage(p.col, p.row);
  }
  // These count the sampled columns that fit in the window. W = 80 gives n1 = 10 (0 to 72) and n2
  // = 9 (4 to 68). Both are capped at 12.
  run.n1 = run.W >= 89 ? 12 : (run.W + 7) / 8;
  run.n2 = run.W >= 93 ? 12 : (run.W + 3) / 8;
  run.mask1 = static_cast<uint16_t>((1u << run.n1) - 1);
  run.mask2 = static_cast<uint16_t>((1u << run.n2) - 1);
  run.refineLimit = step == 3 ? 6 : 3;
  run.bgLimit = 42;
  run.statTol = 150;
  // An area of 80 x 64 = 5120 gives a centre bound of 380.
  run.centreBound = static_cast<int>(run.area / 16 + 60);

  const SearchFilter filter = ReadFilter(c, r);
  uint32_t first = 0, end = 0;
  // The filter, the range and r->Mode are read before r is zeroed below. Zeroing r first would
  // lose these inputs.
  if (!SearchRange(c, r, &first, &end)) return 0;
  for (uint32_t u = first; u < end; ++u) run.tally[u] = UserTally{0, 0, 0, 0, 0};
  c->CandidateCount = 0;
  std::memset(c->Candidates, 0, sizeof c->Candidates);
  run.Z = c->ScoreTh[c->Level];
  run.A = c->OverlapTh[c->Level];
  run.X1 = c->XorStepTh[c->Level];
  run.X4 = c->XorTotalTh[c->Level];

  run.windows = 5;
  // Modes 0x91 to 0x94 use 6 to 9 windows instead of 5.
  if (r->Mode >= 0x91 && r->Mode <= 0x94) {
    run.windows = (r->Mode & 0x0F) + 5;
    VEIN_LOG(c, "posEnd:%d\n", run.windows);
  }
  const uint32_t rangeSize = end > first ? end - first : 0;
  // Small libraries, small ranges and level 0 use all nine windows.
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
    // Windows are checked with L = 12, b1 = 1000 and b2 = 1500. A quality of 24, for example,
    // gives a slack of 7.
    const int q = vein_ref::CheckImageQuality(c, w.pixels, run.W, run.H, 12, 1000, 1500);
    if (q < 0) continue;
    w.used = true;
    w.slack = q > 10 ? (q - 10) / 2 : 0;
    vein_ref::WindowStats(c, j, &w.P, &w.Pc);
    run.PrepareSamples(&w);
  }

  std::memset(r, 0, sizeof *r);
  const bool whole = first == 0 && end == c->MaxUser;
  // SearchOrder is followed only when the whole library is searched.
  const bool ordered =
      whole && (!filter.on || filter.depart != 0xFF) && c->SearchOrder && c->MaxUser <= kMaxOrderedUsers;
  // Update templates come first (k below ActiveUpdate), then the registered slots.
  const int templates = c->ActiveUpdate + c->MaxReg;
  bool matched = false;
  // The last template that loaded: TemplateImage holds it at the end, whatever a later
  // failed load (an empty slot) left in the buffer.
  struct {
    bool any = false, last = false, update = false;
    uint32_t user = 0;
    uint8_t slot = 0;
  } loaded;

  for (uint32_t u = first; u < end && !matched; ++u) {
    const uint32_t i = ordered ? c->SearchOrder[u] : u;
    if (i >= c->MaxUser) continue;
    if (StoreMode(c) && EnrolCount(c, i) == 0) continue;
    if (filter.on) {
      uint8_t header[kHeaderSize];
      if (StoreMode(c))
        StorageRead(c, header, UserOffset(c, i), kHeaderSize);
      else
        std::memcpy(header, c->OpenEnrol, kHeaderSize);
      if (!IsEnrolled(header, c->MaxReg) || !PassesFilter(filter, header)) continue;
    }
    for (int k = 0; k < templates && !matched; ++k) {
      const bool update = k < c->ActiveUpdate;
      const int slot = update ? k : k - c->ActiveUpdate;
      // In store mode, update slots beyond the user's UpdateCount are skipped.
      if (update && !(k < UpdateCount(c, i) || !StoreMode(c))) continue;
      run.unpacked = false;
      run.masked = false;
      // loaded.last records whether the most recent load succeeded. A failed load may leave
      // TemplateImage partly overwritten.
      loaded.last = LoadTemplateRecord(c, i, update, static_cast<uint8_t>(slot), run.tpl, kTemplateSize) == VEIN_OK;
      if (!loaded.last) continue;
      loaded = {true, true, update, i, static_cast<uint8_t>(slot)};
      for (int j = 0; j < run.windows && !matched; ++j) {
        if (!run.win[j].used) continue;
        for (int g = 0; g < run.gridCount && !matched; ++g)
          if (run.grid[g].inside) matched = run.Cascade(i, k, slot, run.win[j], g);
      }
    }
  }
  // TemplateImage is left holding the last template loaded.
  if (loaded.any) {
    // The last good template is reloaded and unpacked, so TemplateImage ends up holding it.
    if (!loaded.last) {
      LoadTemplateRecord(c, loaded.user, loaded.update, loaded.slot, run.tpl, kTemplateSize);
      run.unpacked = false;
    }
    run.Unpack();
  }

  // No rule matched, so the tallies decide instead.
  if (!matched) {
    for (uint32_t u = first; u < end; ++u) {
      UserTally& t = run.tally[u];
      if (t.RefineCount == 0) continue;
      // The sums become averages over the refinement rounds, and RefineCount is capped at 20 for
      // UserScore.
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
      bestScore = run.tally[first].RefineCount ? run.UserScore(run.tally[first]) : 0;
      for (uint32_t u = first + 1; u < end; ++u) {
        const UserTally& t = run.tally[u];
        if (t.RefineCount == 0) continue;
        const int s = run.UserScore(t);
        if (s <= bestScore) continue;
        best = u;
        bestScore = s;
        // A user is added only when it raises the best score, in range order, up to nine. Users
        // are stored 1-based.
        if (leaderCount < 9) leaders[leaderCount++] = u + 1;
        VEIN_LOG(c, "###%d:USER:%d, %d, %d, %d, %d, %d, %d\n", leaderCount, u + 1, s, t.SumU, t.SumV, t.SumO,
                 t.RefineCount, t.Hits);
      }
    }
    const UserTally none{0, 0, 0, 0, 0};
    const UserTally& b = end > first ? run.tally[best] : none;
    // Both the best score and Q must reach R = 2 Z + 1.
    const int Z = run.Z, A = run.A, R = 2 * Z + 1;
    const uint32_t h = r->RangeEnd;
    const int Q = 2 * r->CustomOverlap - 2 * A + r->Mode + r->CustomScore;
    bool decided = false;
    // Rule E accepts the hint left in RangeEnd when it is the best-scoring user.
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
      // If no rule accepts, r reports the best user's averages and round count.
      r->Mode = static_cast<uint8_t>(b.SumU);
      r->CustomScore = static_cast<uint8_t>(b.SumV);
      r->CustomOverlap = static_cast<uint8_t>(b.SumO);
      r->Depart = static_cast<uint8_t>(b.RefineCount);
      bool guess = true;
      // Rule F accepts the best user when it had hits, its averages are close to the thresholds,
      // and it was the only leader.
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
        // A remaining hint is checked with Verify in mode 0x98, with row range 16 and column range
        // 40 or 32. If that fails, the hint is put back in RangeEnd.
        if (r->RangeEnd != 0) {
          const uint32_t hint = r->RangeEnd;
          r->UserId = hint;
          r->RangeEnd = 0;
          r->Depart = 0xFF;
          r->Admin = 0xFF;
          r->Mode = 0x98;
          r->CustomScore = static_cast<uint8_t>(Z + 1);
          r->CustomOverlap = static_cast<uint8_t>(A + 2);
          r->UserId = vein_ref::Verify(ctx, r, 16, c->ExOffsetX == 40 ? 40 : 32);
          if (r->UserId == 0) {
            r->RangeEnd = hint;
            VEIN_LOG(c, "GUESS USER:%d\n", hint);
          }
        }
        // With no user found, the leaders become the candidates.
        if (r->UserId == 0)
          for (int l = 0; l < leaderCount; ++l) PushCandidate(c, static_cast<uint16_t>(leaders[l]));
      }
    }
  }

  if (r->UserId != 0) {
    c->LastMatchedId = r->UserId;
    c->LastMatchedTemplate = r->Admin;
    // The matched user moves to the front of SearchOrder only after a search of the whole library.
    if (whole) MoveToFront(c, r->UserId - 1);
  }
  return r->UserId;
}
