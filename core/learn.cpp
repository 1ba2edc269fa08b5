// Learning after a match: the matched probe becomes a further template of the matched
// user, in a free enrol slot while the enrol record has one, else in an update slot
// (a free one, or the one the tick picks to replace). Only the changed part of the
// update record is written.
#include <cstring>

#include "core/records.h"
#include "core/store.h"

using namespace vein;

namespace {

constexpr uint8_t kTickKeepBuffer = 0xFF;

uint16_t WriteUpdateTemplate(VeinCoreContext* c, uint32_t index, uint8_t k, uint8_t t) {
  uint8_t* u = c->UpdateBuffer;
  StampHeader(u, kUpdateTag, c->ActiveUpdate, index, c->FeatureWidth, c->FeatureHeight);
  if (u[kHdrCount] < c->ActiveUpdate) ++u[kHdrCount];
  BuildTemplate(c, u + kHeaderSize + kTemplateSize * k, c->ProbeImage);
  SealHeader(u);
  const uint8_t count = u[kHdrCount];
  if (StoreMode(c)) {
    const uint32_t at = UpdateOffset(c, index);
    if (t == kTickKeepBuffer) {
      VEIN_LOG(c, "WUpdate: %d, %d %d\n", k, count, c->ActiveUpdate);
      StorageWrite(c, u, at, static_cast<uint16_t>(UpdateRecordBytes(c)));
    } else if (k < 3) {
      StorageWrite(c, u, at, static_cast<uint16_t>(kHeaderSize + (k + 1) * kTemplateSize));
    } else {
      StorageWrite(c, u + kHeaderSize + kTemplateSize * k, at + kHeaderSize + kTemplateSize * k, kTemplateSize);
      if (count <= c->ActiveUpdate) {
        VEIN_LOG(c, "WriteUpdate: %d, %d %d\n", k, count, c->ActiveUpdate);
        StorageWrite(c, u, at, kHeaderSize);
      }
    }
  }
  SetUpdateCount(c, index, count);
  return VEIN_OK;
}

}  // namespace

uint16_t VeinCore_UpdateTemplate(VeinCoreContext* ctx, uint32_t index, uint32_t tick) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const uint8_t t = static_cast<uint8_t>(tick);
  if (c->LastMatchedId - 1 != index || index >= c->MaxUser ||
      c->LastMatchedTemplate > c->ActiveUpdate + c->MaxReg)
    return VEIN_ERR_FAIL;
  uint8_t* u = c->UpdateBuffer;
  // The tick 0xFF keeps the update record in the context, but only when it is this
  // user's: after a search it may hold another user's record, which must never be
  // written as this user's.
  const bool keep = t == kTickKeepBuffer && Rd16(u) == kUpdateTag && Rd32(u + kHdrUser) == index;
  if (StoreMode(c) && !keep)
    StorageRead(c, u, UpdateOffset(c, index), static_cast<uint16_t>(UpdateRecordBytes(c)));
  if (Rd16(u) != kUpdateTag) {
    std::memset(u, 0, UpdateRecordBytes(c));
    Wr16(u, kUpdateTag);
    u[kHdrCount] = 0;
  }
  uint8_t k;
  const uint8_t count = u[kHdrCount];
  if (count < c->ActiveUpdate) {
    k = count;
    VEIN_LOG(c, "2-NO:%d\n", k);
  } else {
    VEIN_LOG(c, "time: %d,%d,%d\n", t, c->ActiveUpdate, count);
    if (t >= c->ActiveUpdate) {
      VEIN_LOG(c, "CoverNo %d, %d PASS!\n", StoreMode(c) ? 0 : t, t);
      return VEIN_ERR_INTERRUPTED;
    }
    k = t;
    VEIN_LOG(c, "1-NO:%d\n", k);
  }
  // The user's enrol record is worked on in the store's scratch: an enrolment in progress
  // (the open enrolment) is no part of what learning reads or commits.
  uint8_t* e = RecordScratch(c);
  if (!e) return VEIN_ERR_FAIL;
  ReadUserHeader(c, index, e);
  if (e[kHdrCount] < c->MaxReg && t != kTickKeepBuffer) {
    const uint8_t slot = e[kHdrCount];
    VEIN_LOG(c, "1-CoverNo %d\n", slot);
    ReadEnrolRecord(c, index, e);
    BuildTemplate(c, e + kHeaderSize + kTemplateSize * slot, c->ProbeImage);
    if (e[kHdrCount] < c->MaxReg) ++e[kHdrCount];
    SealHeader(e);
    CommitRecords(c, index, e[kHdrGroup], kVeinKeepUpdates, e);
    return VEIN_OK;
  }
  return WriteUpdateTemplate(c, index, k, t);
}
