// The decision after a scan in which no hit rule matched, shared by the 1:N search and the
// 1:1 comparison of a range: the users are ranked by the positions they refined, and the
// best is accepted by rule E (it holds the best recorded position, which scores well) or
// by rule F (its averages score well). The two matchers differ only in the margins below.
#pragma once
#include <cstdint>
#include <vector>

#include "core/match.h"
#include "core/vein_core.h"

namespace vein {

// What differs between the 1:N search and the 1:1 comparison.
struct DecisionRules {
  const char* rankLog;   // a new best user: "###" (1:N, with the leader list and hits) or "$$$" (1:1)
  const char* ruleELog;  // "1:N->E..." or "1:1->E..."
  const char* ruleFLog;
  int coverageMargin;    // rule F: the averages U and V above Z less this (1:N 5, 1:1 6)
  bool oneLeader;        // rule F: only when exactly one user took the lead (1:N)
};
extern const DecisionRules kSearchDecision;  // 1:N
extern const DecisionRules kVerifyDecision;  // 1:1 over a range of more than one user

// A user's tallies as the decision reads them: the averages of its refined positions and
// their count, capped.
struct UserAverages {
  int U, V, o, refined, hits;
};
UserAverages AveragesOf(const UserTally& t);

// The best user of the scan: the first index of the range to begin with, then each user
// with a strictly greater score, in index order; those that took the lead after the first,
// up to nine (1:N).
struct Ranking {
  uint32_t best;
  int bestScore;
  UserAverages b;
  uint32_t leaders[9];  // user ids
  int leaderCount;
};
// users: the indexes that can hold tallies, in index order (null: every index of
// [first, end)).
Ranking RankUsers(VeinCoreContext* c, const UserTally* tally, const uint32_t* users, size_t userCount, uint32_t first,
                  uint32_t end, int A, const DecisionRules& rules);

// The position the scan recorded (the best agreement of a rule B or C hit): its scores,
// and its user, the hint (0: none).
struct RecordedPosition {
  int U, V, o;
  uint32_t hint;
};
inline RecordedPosition RecordedIn(const VeinSearch* r) { return {r->Mode, r->CustomScore, r->CustomOverlap, r->RangeEnd}; }

enum class Decided { kNone, kRuleE, kRuleF };
// Rules E and F over the ranking; logs the rule that matched.
Decided DecideRanked(VeinCoreContext* c, const Ranking& k, const RecordedPosition& recorded, int Z, int A,
                     const DecisionRules& rules);

}  // namespace vein
