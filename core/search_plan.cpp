/*
 * Fixes everything a 1:N search needs before it visits a user. PlanGrid derives the window size,
 * grid origins, sample counts and bounds from the context. PlanSearch then reads the filter and
 * range, clears tallies and candidates, and takes thresholds for the context's Level. It chooses
 * the window count from mode, library size and range, then calls PlanWindows, which reads W, H,
 * fw, n1, n2 and windows from the plan and so must come last.
 */
#include "core/search_plan.h"

#include <algorithm>
#include <cstring>

#include "core/search_filter.h"
#include "core/search_pool.h"
#include "core/search_users.h"
#include "core/store.h"

namespace vein {

namespace {

using N = SearchNumbers;

// Origins alternate around the centre: with step 2, i = 1, 2, 3, 4 give +2, -2, +4, -4.
inline int GridShift(int i, int step) {
  if (i == 0) return 0;
  return (i & 1) ? ((i + 1) / 2) * step : -(i / 2) * step;
}

// Every fourth row is sampled, once from column 0 for n1 samples and once from column 4 for n2
// samples, stored at index r / 4.
void PrepareSamples(const SearchPlan& p, ProbeWindow* w) {
  for (int r = 0; r < p.H; r += 4) {
    w->s.even[r / 4] = RowSamples(w->pixels + r * p.fw, p.n1);
    w->s.odd[r / 4] = RowSamples(w->pixels + r * p.fw + 4, p.n2);
  }
  SplitProbeSamples(&w->s, p.H);
}

// Samples that fit a window of W columns from column `from` on, at most kSampledColumns.
int SamplesThatFit(int W, int from) {
  const int full = N::kSampleSpacing * (N::kSampledColumns - 1) + from + 1;  // 89, 93
  // A narrower window gets fewer samples: W 80 from column 0 gives (80 + 7) / 8 = 10.
  return W >= full ? N::kSampledColumns : (W - from + N::kSampleSpacing - 1) / N::kSampleSpacing;
}

void PlanGrid(VeinCoreContext* c, SearchPlan* run) {
  const int x = c->ExOffsetX, y = c->ExOffsetY, step = c->ExOffsetStep;
  run->fw = c->FeatureWidth;
  run->W = c->FeatureWidth - x;
  run->H = c->FeatureHeight - y;
  run->area = static_cast<uint32_t>(run->W) * run->H;
  run->h4 = run->H / 4;
  run->w4 = run->W / 4;
  // The offset counts origins per axis: x 16 with step 4 gives nx 4.
  const int nx = x / step, ny = y / step;
  run->nx = nx;
  run->ny = ny;
  // A capped grid can never be wide, because the count then differs from nx * ny.
  run->gridCount = nx * ny > kMaxGrid ? kMaxGrid : nx * ny;
  run->n1 = SamplesThatFit(run->W, 0);
  run->n2 = SamplesThatFit(run->W, 4);
  run->wideGrid = run->gridCount == nx * ny && ny <= kMaxWideGridRows && run->n1 == N::kSampledColumns &&
                  run->n2 == N::kSampledColumns;
  for (int g = 0; g < run->gridCount; ++g) {
    GridPos& p = run->grid[g];
    p.col = nx + GridShift(g % nx, step);
    p.row = ny + GridShift(g / nx, step);
    p.inside = run->InsideImage(p.col, p.row);
    // The wide prefilter needs every origin inside the image, on even columns and rows, at column
    // 26 at most.
    if (!p.inside || (p.col & 1) || (p.row & 1) || p.col > N::kWideGridLastColumn) run->wideGrid = false;
  }
  if (run->wideGrid) {
    // The rows in ascending order: the prefilter takes rows two apart with one load.
    for (int gr = 0; gr < ny; ++gr) run->gridRows[gr] = run->grid[gr * nx].row;
    std::sort(run->gridRows, run->gridRows + ny);
    for (int gr = 0; gr < ny; ++gr)
      run->passOfRow[gr] =
          static_cast<int>(std::find(run->gridRows, run->gridRows + ny, run->grid[gr * nx].row) - run->gridRows);
    run->gridLanes = 0;
    for (int gc = 0; gc < nx; ++gc) {
      // Lane col / 2 points back to its grid column, and gridLanes marks the lanes in use.
      run->columnOfLane[run->grid[gc].col / 2] = static_cast<int8_t>(gc);
      run->gridLanes |= 1u << (run->grid[gc].col / 2);
    }
  }
  // One bit per sample, so n1 of 12 gives 0x0FFF.
  run->mask1 = static_cast<uint16_t>((1u << run->n1) - 1);
  run->mask2 = static_cast<uint16_t>((1u << run->n2) - 1);
  run->refineLimit = step == 3 ? N::kRefineMovesStep3 : N::kRefineMoves;
  run->bgLimit = N::kBackgroundLimit;
  run->statTol = N::kStatTolerance;
  // For example, an area of 4000 gives 4000 / 16 + 60 = 310 differing centre pixels at most.
  run->centreBound = static_cast<int>(run->area / N::kCentreXorPerArea + N::kCentreXorExtra);
}

// The probe windows the search uses: the first `windows` of the nine, each unless the
// quality check refuses it.
void PlanWindows(VeinCoreContext* c, SearchPlan* run) {
  for (int j = 0; j < 9; ++j) {
    ProbeWindow& w = run->win[j];
    w.used = false;
    if (j >= run->windows) continue;
    w.pixels = c->ProbeImage + c->WindowOffsets[j];
    const int q = CheckImageQuality(c, w.pixels, run->W, run->H, N::kQualityLines, N::kQualityBand1, N::kQualityBand2);
    // A negative quality figure leaves the window unused.
    if (q < 0) continue;
    w.used = true;
    // For example, q 14 gives slack 2, and q 10 or below gives 0.
    w.slack = q > N::kSlackFrom ? (q - N::kSlackFrom) / 2 : 0;
    WindowStats(c, j, &w.P, &w.Pc);
    PrepareSamples(*run, &w);
  }
}

}  // namespace

bool PlanSearch(VeinCoreContext* c, const VeinSearch* r, SearchPlan* plan, uint32_t* first, uint32_t* end,
                std::vector<uint32_t>* enrolled) {
  SearchPlan& run = *plan;
  run.c = c;
  PlanGrid(c, &run);
  run.templates = c->ActiveUpdate + c->MaxReg;
  SearchSetup* setup = SearchSetupOf(c);
  // Templates are read in place only where the loader would bring every statistic the
  // grid compares.
  run.store = setup && run.gridCount <= kLoadedStatSlots ? setup->store : nullptr;
  run.storeSize = run.store ? setup->storeSize : 0;

  run.filter = ReadFilter(c, r);
  if (!SearchRange(c, r, first, end)) return false;
  // Only the enrolled users' tallies are ever written or read; the first index of the
  // range is read as the first best.
  UserTally* tally = reinterpret_cast<UserTally*>(c->SearchScratch);
  EnrolledInRange(c, *first, *end, enrolled);
  if (*end > *first) tally[*first] = UserTally{0, 0, 0, 0, 0};
  for (uint32_t u : *enrolled) tally[u] = UserTally{0, 0, 0, 0, 0};
  c->CandidateCount = 0;
  std::memset(c->Candidates, 0, sizeof c->Candidates);
  // Each threshold table is indexed by the context's Level.
  run.Z = c->ScoreTh[c->Level];
  run.A = c->OverlapTh[c->Level];
  run.X1 = c->XorStepTh[c->Level];
  run.X4 = c->XorTotalTh[c->Level];

  run.windows = N::kWindows;
  // Modes 0x91 to 0x94 add their low nibble, so 0x93 gives 3 + 5 = 8 windows.
  if (r->Mode >= 0x91 && r->Mode <= 0x94) {
    run.windows = (r->Mode & 0x0F) + N::kWindows;
    VEIN_LOG(c, "posEnd:%d\n", run.windows);
  }
  const uint32_t rangeSize = *end > *first ? *end - *first : 0;
  // Small libraries, small ranges and Level 0 override the chosen count.
  if (c->EnrolledUsers < N::kSmallLibrary || rangeSize < N::kSmallRange || c->Level == 0)
    run.windows = N::kAllWindows;
  // Custom modes come after the other rules, so their values win.
  if (IsCustomMode(r->Mode)) {
    run.Z = r->CustomScore;
    run.A = r->CustomOverlap;
    run.centreBound = N::kCustomCentreXor;
    run.bgLimit = N::kCustomBackgroundLimit;
    run.windows = N::kAllWindows;
    run.statTol = N::kCustomStatTolerance;
  }
  PlanWindows(c, &run);
  return true;
}

}  // namespace vein
