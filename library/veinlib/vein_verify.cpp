// NQ_Verify: 1:1 verification of a claimed user or 1:N identification, then learning.
#include <cstring>
#include <ctime>

#include "library/veinlib/veinlib.h"

namespace {

// A plan with this mode carries its own thresholds: VerifyWith copies CustomScore and
// CustomOverlap into the record whenever Mode is nonzero.
constexpr uint8_t kCustomMode = 0x99;

// Levels 70..83: fixed thresholds and search windows (83 and 82 search instead).
struct FixedLevel {
  uint8_t score, overlap;
  bool search;
  uint8_t rows, cols;
};
// Indexed by L - 70, so the 14 entries cover levels 70..83, and those levels ignore the caller's
// score.
constexpr FixedLevel kFixedLevels[] = {
    {49, 69, false, 24, 48}, {50, 70, false, 24, 48}, {51, 71, false, 24, 48}, {52, 72, false, 24, 48},
    {53, 73, false, 24, 40}, {55, 75, false, 24, 40}, {55, 75, false, 16, 40}, {58, 78, false, 16, 40},
    {60, 80, false, 16, 40}, {60, 81, false, 16, 32}, {62, 82, false, 16, 32}, {63, 82, false, 16, 24},
    {64, 83, true, 0, 0},    {65, 84, true, 0, 0},
};
// Levels 10..69 by tens: (row range, column range).
constexpr uint8_t kTensRanges[6][2] = {{24, 40}, {16, 40}, {24, 32}, {16, 32}, {24, 24}, {16, 24}};

VerifyPlan Custom(int score, int overlap, bool search, uint8_t rows = 0, uint8_t cols = 0) {
  return {kCustomMode, static_cast<uint8_t>(score), static_cast<uint8_t>(overlap), search, rows, cols};
}

}  // namespace

VerifyPlan PlanVerify(bool identify, int S, int L) {
  // When both S and L are below 90, identification searches with S as score and L as overlap;
  // otherwise Mode 0 searches on the core's own thresholds.
  if (identify) return S < 90 && L < 90 ? Custom(S, L, true) : VerifyPlan{0, 0, 0, true, 0, 0};
  if (L == 0) return {kVeinAcceptMode, kVeinAcceptScore, 75, false, 24, 48};  // accept the claimed user
  // Example: L 4 gives overlap 79 in a 24 x 48 window.
  if (L <= 9) return Custom(S, L + 75, false, 24, 48);
  // Example: L 47 takes overlap 7 + 75 = 82 and kTensRanges[3], a 16 x 32 window.
  if (L <= 69) return Custom(S, L % 10 + 75, false, kTensRanges[L / 10 - 1][0], kTensRanges[L / 10 - 1][1]);
  if (L <= 83) {
    const FixedLevel& f = kFixedLevels[L - 70];
    return Custom(f.score, f.overlap, f.search, f.rows, f.cols);
  }
  if (L <= 85) return Custom(S, L, false, 16, 32);
  // Levels 86..90 search with overlap L - 5, so L 88 gives 83.
  if (L <= 90) return Custom(S, L - 5, true);
  return {0, 0, 0, true, 0, 0};
}

int VerifyWith(const VeinMatchers& m, VeinLibHandle* h, int* id, unsigned char* input, int count, unsigned char group,
               unsigned short* range) {
  if (!h || !id || !input) return NQ_ERR_PARAM;
  const uint32_t claimed = static_cast<uint32_t>(*id);
  const bool selector = claimed == kVeinCardSelector || claimed == kVeinPasswordSelector;
  // A card or password search needs the value to look for.
  if (selector && !range) return NQ_ERR_PARAM;
  VeinSearch& rec = h->SearchRecord;
  // The record is cleared first, so no field of an earlier search reaches this one.
  std::memset(&rec, 0, sizeof rec);
  const int r = LoadVeinInput(h, input, count, VeinInputCall::Verify, nullptr);
  if (r != 0) return r;

  rec.UserId = claimed;
  // A nonzero range turns the claimed id into the start of a span, and a nonzero RangeEnd makes
  // PlanVerify treat the call as identification.
  rec.RangeEnd = range && *range != 0 ? claimed + *range : 0;
  if (selector) std::memcpy(&rec.RangeEnd, range, sizeof rec.RangeEnd);
  // Group 0 becomes 0xFF, and Admin is always 0xFF.
  rec.Depart = group != 0 ? group : 0xFF;
  rec.Admin = 0xFF;
  rec.Mode = 0;
  const VerifyPlan plan = PlanVerify(claimed == 0 || rec.RangeEnd != 0, h->ThresholdScore, h->SecurityLevel);
  rec.Mode = plan.Mode;
  if (plan.Mode != 0) {
    rec.CustomScore = plan.CustomScore;
    rec.CustomOverlap = plan.CustomOverlap;
  }
  VeinCoreContext* c = h->CoreContext;
  // matched is a 1-based user id, with 0 for no match, so the update below passes matched - 1 to
  // the 0-based core.
  const uint32_t matched =
      plan.Search ? m.Search(c, &rec) : m.Verify(c, &rec, plan.RowRange, plan.ColRange);
  // Learning does not change the decision.
  if (matched > 0) VeinCore_UpdateTemplate(c, matched - 1, static_cast<uint32_t>(std::time(nullptr)));
  *id = static_cast<int>(matched);
  return matched >= 1 ? 0 : NQ_ERR_FAIL;
}

int NQ_Verify(VeinLibHandle* h, int* id, unsigned char* input, int count, unsigned char group, unsigned short* range) {
  return VerifyWith(VeinMatchers{VeinCore_Search, VeinCore_Verify}, h, id, input, count, group, range);
}
