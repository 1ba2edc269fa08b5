// The template store of the vein core: per-user slots reached by offset through the
// caller's read and write callbacks (or, without callbacks, the one user kept in the
// context), and the routines that move records and templates between the store and the
// context.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/records.h"
#include "core/vein_core.h"

namespace vein {

// Bytes of one user's slot: enrol record, then update record.
inline uint32_t EnrolRecordBytes(const VeinCoreContext* c) { return c->MaxReg * kTemplateSize + kHeaderSize; }
inline uint32_t UpdateRecordBytes(const VeinCoreContext* c) { return c->MaxUpdate * kTemplateSize + kHeaderSize; }
inline uint32_t UserSlotBytes(const VeinCoreContext* c) { return VeinCore_UserSlotSize(c); }
inline uint32_t UserOffset(const VeinCoreContext* c, uint32_t index) { return index * UserSlotBytes(c); }
inline uint32_t UpdateOffset(const VeinCoreContext* c, uint32_t index) {
  return UserOffset(c, index) + EnrolRecordBytes(c);
}
inline bool StoreMode(const VeinCoreContext* c) { return c->RamMode == 0; }

// Callbacks with the context's UserData, when the context has them.
void StorageRead(VeinCoreContext* c, uint8_t* buf, uint32_t offset, uint16_t len);
void StorageWrite(VeinCoreContext* c, const uint8_t* buf, uint32_t offset, uint16_t len);

// The user's 64-byte enrol header into out (from the store, or in RAM mode from
// OpenEnrol); 0 when it has the enrol tag, else 3.
uint16_t ReadUserHeader(VeinCoreContext* c, uint32_t index, uint8_t* out);
// The user's enrol record (MaxReg x 1340 + 64 bytes) into out, the same way.
void ReadEnrolRecord(VeinCoreContext* c, uint32_t index, uint8_t* out);

// Commits a whole enrol record (with UpdateBuffer as the update record) as the user's:
// the checks, stamping and store writes shared by the open enrolment's commit, imports
// and learning. In RAM mode the record is copied into OpenEnrol. length 0x8888 leaves the
// stored update record alone.
uint16_t CommitRecords(VeinCoreContext* c, uint32_t index, uint8_t group, uint16_t length, uint8_t* record);

// Loads one stored template (from its feature bits on, in store mode: 1302 bytes, more for
// grids of more than 107 positions;
// the whole template from the context in RAM mode) into buf and checks its statistics
// tag: 0, or 3 without it. The loaders of the search leave the unpacking to the caller
// (LoadTemplateRecord); LoadEnrollTemplate / LoadUpdateTemplate also unpack the bits
// into TemplateImage.
uint16_t LoadTemplateRecord(VeinCoreContext* c, uint32_t index, bool update, uint8_t slot, uint8_t* buf,
                            uint16_t len);
uint16_t LoadEnrollTemplate(VeinCoreContext* c, uint32_t index, uint8_t slot, uint8_t* buf, uint16_t len);
uint16_t LoadUpdateTemplate(VeinCoreContext* c, uint32_t index, uint8_t slot, uint8_t* buf, uint16_t len);

// Builds a whole template (characteristic header with the current search settings,
// packed bits, statistics part, both sums) from a feature image; bytes 13..15 of the
// characteristic keep what they held.
void BuildTemplate(VeinCoreContext* c, uint8_t* tpl, const uint8_t* image);
// The characteristic alone (1096 bytes), as BuildTemplate writes it.
void BuildChara(VeinCoreContext* c, uint8_t* chara, const uint8_t* image);

// Enrol and update template counts of a user as the context keeps them (UserCounts:
// MaxUser enrol counts, then MaxUser update counts).
inline uint8_t EnrolCount(const VeinCoreContext* c, uint32_t index) {
  return c->UserCounts ? c->UserCounts[index] : 0;
}
inline uint8_t UpdateCount(const VeinCoreContext* c, uint32_t index) {
  return c->UserCounts ? c->UserCounts[c->MaxUser + index] : 0;
}
// Whether template k of user index i is one (the matchers' order: update slots first, then
// enrol slots), its record holding `enrolled` enrol templates. Only the slots a count
// covers are templates: one beyond may hold what an earlier enrolment left. Without the
// store every update slot is taken as it is.
inline bool TemplateCounted(const VeinCoreContext* c, uint32_t index, int k, int enrolled) {
  if (k >= c->ActiveUpdate) return k - c->ActiveUpdate < enrolled;
  return !StoreMode(c) || k < UpdateCount(c, index);
}
inline void SetEnrolCount(VeinCoreContext* c, uint32_t index, uint8_t n) {
  if (c->UserCounts) c->UserCounts[index] = n;
}
inline void SetUpdateCount(VeinCoreContext* c, uint32_t index, uint8_t n) {
  if (c->UserCounts) c->UserCounts[c->MaxUser + index] = n;
}

// Heap work of the store, behind the user counts in the same block (VeinCore_Init):
// a scratch enrol record that the store's reads, deletes, user records, extra data,
// imports and learning work in, so that none of them touches the open enrolment; and, in
// RAM mode, whose one user lives in OpenEnrol, the open enrolment itself.
inline size_t StoreWorkOffset(uint32_t maxUser) { return (2 * size_t(maxUser) + 1 + 7) / 8 * 8; }
constexpr size_t kStoreWorkBytes = 2 * kVeinOpenEnrolSize;
inline uint8_t* RecordScratch(VeinCoreContext* c) {
  return c->UserCounts ? c->UserCounts + StoreWorkOffset(c->MaxUser) : nullptr;
}
// The open enrolment: the captures of one user since its last commit or restart.
inline uint8_t* OpenEnrolment(VeinCoreContext* c) {
  if (StoreMode(c) || !c->UserCounts) return c->OpenEnrol;
  return RecordScratch(c) + kVeinOpenEnrolSize;
}

// Scratch of the record codecs and the matchers: the context's SearchScratch block
// (MaxUser x 12 + 65536 bytes), which holds nothing between calls. Null before Init.
inline uint8_t* CodecScratch(VeinCoreContext* c, uint32_t* size) {
  *size = c->SearchScratch ? c->MaxUser * 12u + 65536u : 0;
  return c->SearchScratch;
}

}  // namespace vein
