// What the 1:1 and 1:N matchers share before they compare: the filters of the search
// record, the range of user indexes it names and the accept mode.
#pragma once
#include <cstdint>

#include "core/vein_core.h"

namespace vein {

struct SearchFilter {
  uint8_t depart;     // 0xFF any
  uint8_t admin;      // 0xFF any
  uint32_t cardNo;    // 0 any
  uint32_t password;  // 0 any
  bool on;
};

// Reads the filters of the record and logs them when any is set.
SearchFilter ReadFilter(VeinCoreContext* c, const VeinSearch* r);
// Tests a user's 64-byte enrol header against the filters.
bool PassesFilter(const SearchFilter& f, const uint8_t* header);

// The range [first, end) of user indexes the record names, cut to MaxUser. False in RAM
// mode when the context holds no enrolled record.
bool SearchRange(VeinCoreContext* c, const VeinSearch* r, uint32_t* first, uint32_t* end);

inline bool IsAcceptMode(const VeinSearch* r) {
  return r->Mode == kVeinAcceptMode && r->CustomScore == kVeinAcceptScore;
}
inline bool IsCustomMode(uint8_t mode) { return mode >= 0x97 && mode <= 0x99; }

// Accept mode: the claimed id is returned without comparing (0 stays 0).
uint32_t AcceptClaimedId(VeinCoreContext* c, VeinSearch* r);

}  // namespace vein
