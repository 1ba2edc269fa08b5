/*
 * Turns a search record into filters and a range of user indexes, and tests a user's enrol header
 * against those filters. ReadFilter is called once per search, and PassesFilter then applies its
 * result to each user's header. SearchRange gives the indexes to scan, and AcceptClaimedId answers
 * accept mode without any comparison.
 */
#include "core/search_filter.h"

#include "core/records.h"

namespace vein {

SearchFilter ReadFilter(VeinCoreContext* c, const VeinSearch* r) {
  SearchFilter f;
  f.depart = r->Depart;
  f.admin = r->Admin;
  // RangeEnd is read as a card number only when UserId is the card selector; otherwise 0 leaves
  // the card filter open.
  f.cardNo = r->UserId == kVeinCardSelector ? r->RangeEnd : 0;
  f.password = r->UserId == kVeinPasswordSelector ? r->RangeEnd : 0;
  // Off when every field holds its open value: depart 0xFF, admin 0xFF, card 0, password 0.
  f.on = f.depart != 0xFF || f.admin != 0xFF || f.cardNo != 0 || f.password != 0;
  if (f.on) VEIN_LOG(c, "SearchFilter:%d,%d,%d,%d\n", f.depart, f.admin, f.cardNo, f.password);
  return f;
}

bool PassesFilter(const SearchFilter& f, const uint8_t* header) {
  const uint8_t* ui = header + kHdrUserInfo;
  if (Rd16(ui) == kUserInfoTag) {
    if (f.depart != 0xFF && f.depart != ui[kUiDepart]) return false;
    // Only the low two bits of the stored admin byte are compared.
    if (f.admin != 0xFF && f.admin != (ui[kUiAdmin] & 3)) return false;
    if (f.cardNo != 0 && f.cardNo != Rd32(ui + kUiCardNo)) return false;
    if (f.password != 0 && f.password != BcdToNumber(ui + kUiPassword, 6)) return false;
    return true;
  }
  // Without a user record only the group byte (as DEPART) and the card number are known.
  if (f.depart != 0xFF && f.depart != header[kHdrGroup]) return false;
  if (f.cardNo != 0 && f.cardNo != Rd32(header + kHdrCardNo)) return false;
  return true;
}

// RAM mode scans index 0 alone. Otherwise, UserId 0 or above MaxUser means [0, MaxUser), and
// UserId 5 with RangeEnd 0 gives [4, 5).
bool SearchRange(VeinCoreContext* c, const VeinSearch* r, uint32_t* first, uint32_t* end) {
  if (c->RamMode) {
    if (Rd16(c->OpenEnrol) != kEnrolTag || c->OpenEnrol[kHdrCount] == 0) return false;
    *first = 0;
    *end = 1;
  } else if (r->UserId == 0 || r->UserId > c->MaxUser) {
    *first = 0;
    *end = c->MaxUser;
  } else {
    *first = r->UserId - 1;
    *end = r->RangeEnd == 0 ? r->UserId : r->RangeEnd - 1;
  }
  if (*end > c->MaxUser) *end = c->MaxUser;
  return true;
}

uint32_t AcceptClaimedId(VeinCoreContext* c, VeinSearch* r) {
  // Admin is cleared even when UserId is 0.
  r->Admin = 0;
  if (r->UserId == 0) return 0;
  c->LastMatchedId = r->UserId;
  c->LastMatchedTemplate = 0;
  return r->UserId;
}

}  // namespace vein
