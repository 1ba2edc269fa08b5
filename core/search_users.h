// The users a search looks at. A library is usually created for far more users than it
// holds: the search walks the enrolled ones alone, so that its cost follows them and not
// the capacity. A user without enrol templates is passed over by the scan anyway, so the
// lists change nothing the search gives.
#pragma once
#include <cstdint>
#include <vector>

#include "core/vein_core.h"

namespace vein {

// The user indexes of [first, end) the scan examines, in its order: SearchOrder's entries
// (those below MaxUser) when ordered, else the indexes themselves; with a store only
// those with enrol templates.
void ScanOrder(const VeinCoreContext* c, uint32_t first, uint32_t end, bool ordered, std::vector<uint32_t>* out);
// The user indexes of [first, end) with enrol templates (every index without a store), in
// index order.
void EnrolledInRange(const VeinCoreContext* c, uint32_t first, uint32_t end, std::vector<uint32_t>* out);

}  // namespace vein
