/*
 * Builds the list of user indexes a search visits, clearing out first. EnrolledInRange walks
 * [first, end) in index order and ScanOrder walks SearchOrder's entries; with a store, both keep
 * only users whose enrol count is nonzero, and without one they keep every index below MaxUser.
 * Each skips sixteen users at once when all sixteen counts are zero.
 */
#include "core/search_users.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/store.h"

namespace vein {

namespace {

// Reads through memcpy so the eight bytes need no alignment.
inline uint64_t Word(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Sixteen counts of zero at once: a run of users without templates costs one compare.
inline bool NoneEnrolled(const uint8_t* counts) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
#else
  return (Word(counts) | Word(counts + 8)) == 0;
#endif
}

// Sixteen SearchOrder entries base, base + 1, ..., base + 15.
inline bool Consecutive(const uint16_t* order, uint32_t base) {
#if defined(__SSE2__)
  const __m128i step = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i lo = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(base)), step);
  const __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16(8));
  const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order)), lo);
  const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(order + 8)), hi);
  return _mm_movemask_epi8(_mm_and_si128(a, b)) == 0xFFFF;
#else
  constexpr uint64_t kLanes = 0x0001000100010001ull, kSteps = 0x0003000200010000ull;
  // Puts base in each 16-bit lane and adds 0..3: base 5 gives lanes 5, 6, 7, 8; word w adds 4 w to
  // every lane.
  const uint64_t first = base * kLanes + kSteps;
  for (int w = 0; w < 4; ++w)
    if (Word(order + 4 * w) != first + 4 * w * kLanes) return false;
  return true;
#endif
}

constexpr uint32_t kRun = 16;

}  // namespace

void EnrolledInRange(const VeinCoreContext* c, uint32_t first, uint32_t end, std::vector<uint32_t>* out) {
  out->clear();
  if (!StoreMode(c)) {
    for (uint32_t u = first; u < end; ++u) out->push_back(u);
    return;
  }
  const uint8_t* counts = c->UserCounts;
  // A store without user counts yields an empty list.
  if (!counts) return;
  uint32_t u = first;
  while (u < end) {
    // The bound keeps the sixteen-count read inside the range; near end the loop goes one user at
    // a time.
    if (u + kRun <= end && NoneEnrolled(counts + u)) {
      u += kRun;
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
  // Without a store counts stays null, so only the MaxUser check filters.
  const uint8_t* counts = StoreMode(c) ? c->UserCounts : nullptr;
  if (StoreMode(c) && !counts) return;
  // Past the users found recently SearchOrder runs in index order: sixteen entries that
  // continue one another and name sixteen users without templates are passed at once.
  uint32_t u = first;
  while (u < end) {
    if (counts && u + kRun <= end) {
      const uint32_t base = order[u];
      // base + kRun <= MaxUser keeps the count read within the enrol counts; a failed test falls
      // through to one entry.
      if (base + kRun <= c->MaxUser && Consecutive(order + u, base) && NoneEnrolled(counts + base)) {
        u += kRun;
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
