// Scoring kernels shared by the same-finger check, 1:1 verification and the 1:N search.
// They work on feature images of one byte a pixel, 1 vein and 0 background; windows are
// given by their top-left pixel and a row stride.
#pragma once
#include <cstdint>

#include "core/vein_core.h"

struct OverlapTotals {
  uint32_t T;  // vein pixels of the template-role window
  uint32_t P;  // vein pixels of the probe-role window
  uint32_t S;  // vein in both
  uint32_t X;  // pixels that differ
};

// Count of differing pixels at rows 0, rowStep, ... and columns 0, colStep, ...
uint16_t ImageXorSum(const uint8_t* a, const uint8_t* b, int cols, int rows, int strideA, int strideB, int rowStep,
                     int colStep);

// Adds T, P, S and X of the rectangle rows 0..rows-1, columns c0..c1-1 of both windows.
void OverlapCounts(const uint8_t* tpl, const uint8_t* probe, int rows, int c0, int c1, int strideT, int strideP,
                   OverlapTotals* acc);

// U (template coverage), V (probe coverage) and o (agreement) of a block pair, without
// the background correction.
void OverlapScores(const uint8_t* probe, const uint8_t* tpl, int width, int height, int strideP, int strideT,
                   uint16_t* u, uint16_t* v, uint16_t* o);

// The four score terms of a window pair and their background correction.
struct ScoreTerms {
  int U, V, o, Y;
};
ScoreTerms ScoreFromCounts(uint32_t S, uint32_t T, uint32_t P, uint32_t X, uint32_t area);
// Lowers o by d/4 and U, V by (d/4)/2 when they exceed it, d = Y - limit, for Y > limit.
void ApplyBackgroundCorrection(ScoreTerms* s, int limit);

// Rules B and C of the matchers at one scored position. The 1:1 and 1:N matchers lower the
// thresholds Z and A by their own margin m (6 and 5).
inline bool RuleB(const ScoreTerms& s, int Z, int A, int m) {
  return s.o >= A - m &&
         ((s.U >= Z + 4 && s.V >= Z + 4) || (s.U >= Z - 4 && s.V >= Z + 8) || (s.U >= Z + 8 && s.V >= Z - 4));
}
inline bool RuleC(const ScoreTerms& s, int Z, int A, int m) {
  return s.o >= A - m && s.U >= Z - m && s.V >= Z - m && 2 * s.o - 2 * A + s.U + s.V >= 2 * Z;
}
// The template index and the three scores a match, or the best result so far, leaves in
// the search record.
inline void RecordScores(VeinSearch* r, int slot, const ScoreTerms& s) {
  r->Admin = static_cast<uint8_t>(slot);
  r->Mode = static_cast<uint8_t>(s.U);
  r->CustomScore = static_cast<uint8_t>(s.V);
  r->CustomOverlap = static_cast<uint8_t>(s.o);
}

// Per-user counters of one matcher call.
struct UserTally {
  uint16_t SumU, SumV, SumO;  // U, V, o of the positions that passed the refinement gate
  uint16_t RefineCount;       // those positions
  uint16_t Hits;              // rule A, B and C hits
};
static_assert(sizeof(UserTally) == 10, "tally layout");

// The refinement gate: positions that score well enough to be refined and tallied.
inline bool PassesRefineGate(int U, int V, int o) { return U >= 55 && V >= 55 && o >= 70 && o <= 100; }
// Adds a position that passed the gate to its user's tally (16-bit sums, as stored).
inline void TallyRefined(UserTally* t, int U, int V, int o) {
  t->SumU = static_cast<uint16_t>(t->SumU + U);
  t->SumV = static_cast<uint16_t>(t->SumV + V);
  t->SumO = static_cast<uint16_t>(t->SumO + o);
  ++t->RefineCount;
}
