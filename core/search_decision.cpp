/*
 * Picks a user by rule when a scan ends without a hit. AveragesOf turns each user's tally into
 * averages, RankUsers walks the users in index order and keeps the one with the strictly highest
 * score plus the ids that took the lead, and DecideRanked tries rule E on the recorded position
 * and then rule F on the best user's averages. The two rule sets differ only in log formats, the
 * coverage margin and the one-leader requirement.
 */
#include "core/search_decision.h"

namespace vein {

namespace {
// Refined positions a user's score counts at most.
constexpr int kRefinedCap = 20;
}  // namespace

// For 1:N, the margin is 5 and rule F needs exactly one leader.
const DecisionRules kSearchDecision = {"###%d:USER:%d, %d, %d, %d, %d, %d, %d\n",
                                       "1:N->E:%d, [%d.%d.%d], %d, %d\n", "1:N->F:%d, %d, %d, %d, %d, %d\n", 5,
                                       true};
const DecisionRules kVerifyDecision = {"$$$:USER:%d, %d, %d, %d, %d, %d\n", "1:1->E:%d, [%d.%d.%d], %d, %d\n",
                                       "1:1->F:%d, %d, %d, %d, %d, %d\n", 6, false};

UserAverages AveragesOf(const UserTally& t) {
  // With no refined positions, the sums pass through unaveraged and refined stays 0, so RankUsers
  // skips such users.
  if (t.RefineCount == 0) return {t.SumU, t.SumV, t.SumO, 0, t.Hits};
  const int n = t.RefineCount;
  // The averages divide by the full count; only the refined term is capped at 20.
  return {t.SumU / n, t.SumV / n, t.SumO / n, n > kRefinedCap ? kRefinedCap : n, t.Hits};
}

namespace {
// Overlap counts three times: o=60, A=50, U=40, V=42, refined=20 gives 30+40+42+20=132.
int ScoreOf(const UserAverages& a, int A) { return 3 * (a.o - A) + a.U + a.V + a.refined; }
}  // namespace

Ranking RankUsers(VeinCoreContext* c, const UserTally* tally, const uint32_t* users, size_t userCount, uint32_t first,
                  uint32_t end, int A, const DecisionRules& rules) {
  Ranking k{first, 0, {0, 0, 0, 0, 0}, {}, 0};
  if (end <= first) return k;
  k.b = AveragesOf(tally[first]);
  k.bestScore = k.b.refined ? ScoreOf(k.b, A) : 0;
  const bool listed = users != nullptr;
  const size_t count = listed ? userCount : end - first;
  for (size_t n = 0; n < count; ++n) {
    const uint32_t u = listed ? users[n] : first + static_cast<uint32_t>(n);
    // The first user is already the starting best, and ties keep the earlier user.
    if (u == first || tally[u].RefineCount == 0) continue;
    const UserAverages a = AveragesOf(tally[u]);
    const int s = ScoreOf(a, A);
    if (s <= k.bestScore) continue;
    k.best = u;
    k.bestScore = s;
    k.b = a;
    // Past nine leaders the best still moves, but the list stops growing.
    if (k.leaderCount < 9) k.leaders[k.leaderCount++] = u + 1;
    if (rules.oneLeader)
      VEIN_LOG(c, rules.rankLog, k.leaderCount, u + 1, s, a.U, a.V, a.o, a.refined, a.hits);
    else
      VEIN_LOG(c, rules.rankLog, u + 1, s, a.U, a.V, a.o, a.refined);
  }
  return k;
}

Decided DecideRanked(VeinCoreContext* c, const Ranking& k, const RecordedPosition& recorded, int Z, int A,
                     const DecisionRules& rules) {
  // For example, Z=30 gives R=61, the bar for both Q and the best score.
  const int R = 2 * Z + 1;
  const UserAverages& b = k.b;
  // Rule E: the best user holds the recorded position, which scores well.
  const int Q = 2 * recorded.o - 2 * A + recorded.U + recorded.V;
  if (recorded.hint != 0 && recorded.hint == k.best + 1 && b.refined != 0 && Q >= R && k.bestScore >= R &&
      recorded.o >= A - 2) {
    VEIN_LOG(c, rules.ruleELog, recorded.hint, recorded.U, recorded.V, recorded.o, Q, b.refined);
    return Decided::kRuleE;
  }
  // Rule F: the best user's averages score well.
  const int m = rules.coverageMargin;
  if (k.bestScore >= R && b.hits != 0 && b.U > Z - m && b.V > Z - m && b.o >= A - 5 &&
      (!rules.oneLeader || k.leaderCount == 1)) {
    VEIN_LOG(c, rules.ruleFLog, k.best + 1, k.bestScore, b.U, b.V, b.o, b.refined);
    return Decided::kRuleF;
  }
  return Decided::kNone;
}

}  // namespace vein
