#include "core/search_users.h"

#include <cstring>

#include "core/store.h"

namespace vein {

namespace {

inline uint64_t Word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Eight counts of zero at once: a run of users without templates costs one compare.
inline bool NoneEnrolled(const uint8_t* counts) { return Word(counts) == 0; }

}  // namespace

void EnrolledInRange(const VeinCoreContext* c, uint32_t first, uint32_t end, std::vector<uint32_t>* out) {
  out->clear();
  if (!StoreMode(c)) {
    for (uint32_t u = first; u < end; ++u) out->push_back(u);
    return;
  }
  const uint8_t* counts = c->UserCounts;
  if (!counts) return;
  uint32_t u = first;
  while (u < end) {
    if (u + 8 <= end && NoneEnrolled(counts + u)) {
      u += 8;
      continue;
    }
    if (counts[u] != 0) out->push_back(u);
    ++u;
  }
}

void ScanOrder(const VeinCoreContext* c, uint32_t first, uint32_t end, bool ordered, std::vector<uint32_t>* out) {
  if (!ordered) {
    EnrolledInRange(c, first, end, out);
    return;
  }
  out->clear();
  const uint16_t* order = c->SearchOrder;
  const uint8_t* counts = StoreMode(c) ? c->UserCounts : nullptr;
  if (StoreMode(c) && !counts) return;
  // Past the users found recently SearchOrder runs in index order: eight entries that
  // continue one another and name eight users without templates are passed at once.
  constexpr uint64_t kLanes = 0x0001000100010001ull, kSteps = 0x0003000200010000ull;
  uint32_t u = first;
  while (u < end) {
    if (counts && u + 8 <= end) {
      const uint32_t base = order[u];
      const uint64_t lo = base * kLanes + kSteps;
      if (base + 8 <= c->MaxUser && Word(order + u) == lo && Word(order + u + 4) == lo + 4 * kLanes &&
          NoneEnrolled(counts + base)) {
        u += 8;
        continue;
      }
    }
    const uint32_t i = order[u++];
    if (i >= c->MaxUser) continue;
    if (counts && counts[i] == 0) continue;
    out->push_back(i);
  }
}

}  // namespace vein
