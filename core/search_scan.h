// The scan of the 1:N search: what one search fixes before it looks at a user (the plan),
// and the scanner that runs the cascade over one user's templates. A scanner touches no
// state of the context but the tallies of the users it scans, so that several scanners
// can share one plan on several threads; what the search record and the candidate list
// would have received is then queued as events and replayed in search order.
#pragma once
#include <cstdint>
#include <vector>

#include "core/match.h"
#include "core/records.h"
#include "core/sample_masks.h"
#include "core/search_filter.h"
#include "core/vein_core.h"

namespace vein {

constexpr int kMaxGrid = 117;
// Grid rows of a wide grid at most (the default grid has 8).
constexpr int kMaxWideGridRows = 16;
// SearchOrder entries are 16-bit: larger libraries are searched in index order.
constexpr uint32_t kMaxOrderedUsers = 65536;
// A template read from the store brings its bytes 16 .. 1317: the feature bits and the
// statistics slots below this one.
constexpr int kLoadedStatSlots = (kTemplateSize - 38 - (kStatsOffset - 16)) / 2;  // 107

// The sampled pixels of a probe window, as the cascade and the prefilters read them.
struct ProbeSamples {
  // Window rows 0, 4, 8, ...: columns 0, 8, ..., 88 (even) and 4, 12, ..., 92 (odd).
  uint16_t even[kMaskRows / 4 + 1], odd[kMaskRows / 4 + 1];
  // The rows 0, 8, 16, ... (sampled row q at window row 8 q) as the nibble prefilter looks
  // them up: byte x of a table is the count of bits in which x differs from a nibble of the
  // probe. low[q]: bits 0-3 of row q in its first 16 bytes, bits 8-11 in the next 16;
  // pairs[q / 2] (q even): bits 4-7 of row q, then of row q + 1 (zeros when the window
  // has no row q + 1).
  struct Tables {
    alignas(32) uint8_t low[kMaskRows / 8][32];
    alignas(32) uint8_t pairs[kMaskRows / 16 + 1][32];
  } evenTables, oddTables;
};
// Fills the tables from even and odd, for a window of H rows.
void SplitProbeSamples(ProbeSamples* s, int H);

struct ProbeWindow {
  const uint8_t* pixels;
  uint16_t P;   // 1 + vein pixels of the window
  uint16_t Pc;  // 1 + vein pixels of its centre region
  int slack;
  bool used;
  ProbeSamples s;
};

struct GridPos {
  int col, row;
  bool inside;
};

struct SearchPlan {
  VeinCoreContext* c;
  int W, H, fw;
  uint32_t area;
  int Z, A, X1, X4, bgLimit, statTol, centreBound, refineLimit;
  int windows;
  ProbeWindow win[9];
  GridPos grid[kMaxGrid];
  int gridCount, nx, ny;
  int h4, w4;  // quarters of the window: centre region and bands
  int n1, n2;  // sampled columns 0, 8, ... and 4, 12, ... inside the window (at most 12)
  uint16_t mask1, mask2;
  int templates;  // ActiveUpdate + MaxReg
  SearchFilter filter;
  // The store's bytes, when the caller declared them readable in place (null: through the
  // read callback).
  const uint8_t* store;
  uint64_t storeSize;
  // Every grid origin inside the image, on even rows and on even columns 0..26, with
  // twelve samples a row in both column sets: the sampled XOR phases then read the
  // template's samples from per-column lanes, and the first two phases can be taken for
  // every origin of a window at once.
  bool wideGrid;
  int gridRows[kMaxGrid];        // the grid's rows in ascending order (wide grid)
  int passOfRow[kMaxGrid];       // where grid row gr's row is in gridRows (wide grid)
  int8_t columnOfLane[16];       // grid column at lane col / 2 (wide grid)
  uint32_t gridLanes;            // the lanes that are grid columns (wide grid)

  bool InsideImage(int col, int row) const {
    return col >= 0 && row >= 0 && col + W <= fw && row + H <= c->FeatureHeight;
  }
};

// What a deferred scan leaves for the replay: rule B or C hits that may beat the best
// agreement recorded so far, and the match that ends the search.
struct ScanEvent {
  enum Kind : uint8_t { kRecord, kMatchA, kMatchB, kMatchC } kind;
  uint8_t k;     // template index (update slots first); the slot for kMatchA
  uint8_t step;  // refinement step (kMatchA)
  uint32_t user;
  ScoreTerms s;
};

// A template's sample lanes for the 1:N prefilter: lanes[R / 2] as GridLaneBuilder lays
// out even row R (stride 8, one vector, mask 0xFFF), and one row more, of zeros, that
// phase 2 of lanes 14 and 15 reads into. The nibble forms count from the same lanes split
// into nibble planes, a byte a lane: low[i] holds bits 0-3 of the 16 lanes of lanes[i],
// then bits 8-11; pairs[i] bits 4-7 of lanes[i], then of lanes[i + 4] (eight image rows
// on, the next sampled row; zeros past the last), so that one table lookup counts two
// nibbles of each lane.
constexpr int kGridLaneRows = kMaskRows / 2 + 1;
struct GridLanes {
  alignas(64) uint16_t lanes[kGridLaneRows][16];
  alignas(64) uint8_t low[kGridLaneRows][32];
  alignas(64) uint8_t pairs[kGridLaneRows][32];
};
class UserScanner {
 public:
  // r null: hits are queued in *events instead of reaching the record and the candidates.
  // image: where templates are unpacked for the full counts (FeatureWidth x FeatureHeight).
  UserScanner(const SearchPlan& plan, UserTally* tally, VeinSearch* r, std::vector<ScanEvent>* events,
              uint8_t* image);
  // The cascade over every template of user index i; true on a match.
  bool ScanUser(uint32_t i);
  // Asks the memory for user index i's templates ahead of their scan (store in place).
  void Prefetch(uint32_t i) const;
  // The template that loaded last (a failed load, an empty slot, does not count): its
  // bits in place in the store, or null when none loaded or it was read into the buffer.
  const uint8_t* LastTemplate() const { return lastOk_.any && p_.store ? lastOk_.bits : nullptr; }
  // Unpacks it into the image, reading it again when a failed load overwrote the buffer.
  void UnpackLast();

 private:
  bool LoadTemplate(uint32_t i, bool update, int slot);
  bool ReadHeader(uint32_t i, uint8_t* header) const;
  void Unpack();
  void Finish(ScoreTerms* s, const ProbeWindow& w) const;
  bool Rules(uint32_t i, int k, int slot, const ScoreTerms& s, int step);
  bool Hit(uint32_t i, int k, const ScoreTerms& s, ScanEvent::Kind kind, const char* fmt);
  int SampledXor(const ProbeWindow& w, const GridPos& pos, int row0, bool odd) const;
  int LaneXor(const ProbeWindow& w, const GridPos& pos, int row0, bool odd) const;
  // twoPhases: the count of the first two sampled phases at each lane of the position's
  // grid row, when a prefilter took them (null: the cascade takes them).
  bool Cascade(uint32_t i, int k, int slot, const ProbeWindow& w, int g, const uint16_t* twoPhases);
  bool ScanTemplate(uint32_t i, int k, int slot);

  const SearchPlan& p_;
  VeinCoreContext* c_;
  UserTally* tally_;
  VeinSearch* r_;
  std::vector<ScanEvent>* events_;
  uint8_t* image_;
  int userBest_ = 0;  // best agreement of the current user's queued hits
  const uint8_t* tpl_ = nullptr;
  struct {
    bool any = false, inBuffer = false, update = false;
    uint32_t user = 0;
    int slot = 0;
    const uint8_t* bits = nullptr;
  } lastOk_;
  bool unpacked_ = false;
  bool masked_ = false;
  SampleMasks masks_;
  // Samples per even row and even column (wide grid), row R at R / 2; phase 2 of lanes 14
  // and 15 reads into the row after the last.
  GridLanes lanes_ = {};
  // The prefilter's results of every window of a template (wide grid).
  uint32_t pass_[9 * kMaxWideGridRows];
  alignas(32) uint16_t sums_[9 * kMaxWideGridRows][16];
  alignas(16) uint8_t buf_[kTemplateSize];
};

// Sample lanes of a template: for every even row R, lanes[R x stride + l] holds the
// pixels (R, 2 l + 8 b) as bit b, b below the mask's width; 16 x vectors lanes a row.
using GridLaneBuilder = void (*)(const uint8_t* bits, uint16_t mask, uint16_t* lanes, int stride, int vectors);
// Fills every row of t (lanes, low and pairs) from a template's packed feature bits.
using GridLanesFiller = void (*)(const uint8_t* bits, GridLanes* t);
void FillGridLanesPortable(const uint8_t* bits, GridLanes* t);
// The first two sampled XOR phases of a wide grid, for every origin of `count` grid rows
// and `windows` probe windows of one template, from sample lanes whose row R is
// lanes[R / 2]: for window w (probes[w]) and grid row g, at = w x count + g, bit l of
// pass[at] is set when, at column 2 l of grid row rows[g], phase 1 (the even sample
// columns against lane l) is within bound1 and phases 1 and 2 (the odd sample columns,
// four pixels on: lane l + 2) together within bound2; sums[at][l] is then their count
// (other entries of sums are left unspecified). Lanes 14 and 15 never pass. Returns the
// windows with a passing lane, window w as bit w. The lanes of rows rows[g] + H - 1 and
// below must exist, and the row after the last one read (phase 2 of lanes 14 and 15 reads
// two lanes into it).
using GridPrefilter = uint32_t (*)(const GridLanes& t, const ProbeSamples* const* probes, int windows, const int* rows,
                                   int count, int H, int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]);
// A form for one window at a time, taken over every window.
template <typename OneWindow>
inline uint32_t EveryWindow(OneWindow one, const GridLanes& t, const ProbeSamples* const* probes, int windows,
                            const int* rows, int count, int H, int bound1, int bound2, uint32_t* pass,
                            uint16_t (*sums)[16]) {
  uint32_t any = 0;
  for (int w = 0; w < windows; ++w)
    if (one(t, *probes[w], rows, count, H, bound1, bound2, pass + w * count, sums + w * count)) any |= 1u << w;
  return any;
}
// The sampled XOR of 1:1 (every 4th row and column) at sixteen column shifts 2 l of one
// row shift dy: even lanes give columns dx, dx + 8, ..., odd lanes dx + 4, dx + 12, ...
// (both already offset to the first shift); bit l is set when the count is within bound.
using ShiftRowPrefilter = uint32_t (*)(const uint16_t* even, const uint16_t* odd, int stride,
                                       const uint16_t* probeEven, const uint16_t* probeOdd, int dy, int H, int bound);
// One form of the wide-grid prefilter: its kernel, and how it fills a template's lanes.
struct GridPrefilterForm {
  const char* name;
  GridPrefilter fn;
  GridLanesFiller fill;
};
// The fastest SIMD forms the active kernel level runs (kernel_level.h), null (no fn) when
// it has none: the matchers then test each position on sample masks.
GridPrefilterForm WideGridPrefilter();
GridLaneBuilder WideGridLaneBuilder();
ShiftRowPrefilter VerifyShiftPrefilter();
// Every form of the wide-grid prefilter this machine runs, the portable one first, for
// the equivalence tests.
int GridPrefilterForms(GridPrefilterForm* out, int room);
// Portable forms, for the equivalence tests.
uint32_t GridPrefilterPortable(const GridLanes& t, const ProbeSamples* const* probes, int windows, const int* rows,
                               int count, int H, int bound1, int bound2, uint32_t* pass, uint16_t (*sums)[16]);
uint32_t ShiftRowPrefilterPortable(const uint16_t* even, const uint16_t* odd, int stride, const uint16_t* probeEven,
                                   const uint16_t* probeOdd, int dy, int H, int bound);
void BuildGridLanes(const SampleMasks& m, uint16_t mask, uint16_t* lanes, int stride, int count);
// The least and the greatest of `count` 16-bit little-endian statistics ({65535, 0} for
// none). Where [centre - tol, centre + tol] misses it, no statistic passes the cascade's
// first test, |stat - centre| <= tol.
struct StatRange {
  int min, max;
  bool Meets(int centre, int tol) const { return max >= centre - tol && min <= centre + tol; }
};
StatRange StatRangeOf(const uint8_t* stats, int count);
StatRange StatRangePortable(const uint8_t* stats, int count);
// The form StatRangeOf takes at the active kernel level.
using StatRangeKernel = StatRange (*)(const uint8_t* stats, int count);
StatRangeKernel StatRangeForm();

}  // namespace vein
