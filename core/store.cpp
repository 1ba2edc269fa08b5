// Store-level operations on users: delete, free ids, template counts, user records and
// extra data, and the loaders that bring single templates in for matching.
#include "core/store.h"

#include <cstring>

namespace vein {

void StorageRead(VeinCoreContext* c, uint8_t* buf, uint32_t offset, uint16_t len) {
  if (c->ReadCallback) c->ReadCallback(c->UserData, buf, offset, len);
}

void StorageWrite(VeinCoreContext* c, const uint8_t* buf, uint32_t offset, uint16_t len) {
  if (c->WriteCallback) c->WriteCallback(c->UserData, buf, offset, len);
}

// The user's 64-byte enrol header into out: from the store, or in RAM mode from the one
// user in OpenEnrol. The open enrolment is never the buffer of a read.
static void LoadHeader(VeinCoreContext* c, uint32_t index, uint8_t* out) {
  if (StoreMode(c)) {
    std::memset(out, 0, kHeaderSize);
    StorageRead(c, out, UserOffset(c, index), kHeaderSize);
  } else {
    std::memcpy(out, c->OpenEnrol, kHeaderSize);
  }
}

void ReadEnrolRecord(VeinCoreContext* c, uint32_t index, uint8_t* out) {
  const uint32_t n = EnrolRecordBytes(c);
  if (StoreMode(c)) {
    std::memset(out, 0, n);
    StorageRead(c, out, UserOffset(c, index), static_cast<uint16_t>(n));
  } else if (out != c->OpenEnrol) {
    std::memcpy(out, c->OpenEnrol, n);
  }
}

uint16_t ReadUserHeader(VeinCoreContext* c, uint32_t index, uint8_t* out) {
  LoadHeader(c, index, out);
  return Rd16(out) == kEnrolTag ? VEIN_OK : VEIN_ERR_DATA;
}

uint16_t LoadTemplateRecord(VeinCoreContext* c, uint32_t index, bool update, uint8_t slot, uint8_t* buf,
                            uint16_t len) {
  if (len > kTemplateSize) len = kTemplateSize;
  if (StoreMode(c)) {
    // The matchers need the feature bits and the statistics, not the characteristic
    // header: one read from the template's byte 16 on. The usual 1302 bytes hold the
    // statistics of grid positions 0 to 106; a larger grid reads on to its last position.
    const uint32_t at = update ? UserOffset(c, index) + (c->MaxReg + slot) * kTemplateSize + 2 * kHeaderSize + 16
                               : UserOffset(c, index) + kHeaderSize + kTemplateSize * slot + 16;
    const uint32_t step = c->ExOffsetStep;
    const uint32_t grid = step ? (c->ExOffsetX / step) * (c->ExOffsetY / step) : 0;
    uint32_t bytes = len - 38u;
    if (kStatsOffset + 2 * grid - 16 > bytes) bytes = kStatsOffset + 2 * grid - 16;
    if (bytes > len - 16u) bytes = len - 16u;
    StorageRead(c, buf + 16, at, static_cast<uint16_t>(bytes));
  } else {
    const uint8_t* rec = update ? c->UpdateBuffer : c->OpenEnrol;
    std::memcpy(buf, rec + kHeaderSize + kTemplateSize * slot, len);
  }
  return Rd16(buf + kStatsPart) == kStatsTag ? VEIN_OK : VEIN_ERR_DATA;
}

uint16_t LoadEnrollTemplate(VeinCoreContext* c, uint32_t index, uint8_t slot, uint8_t* buf, uint16_t len) {
  const uint16_t r = LoadTemplateRecord(c, index, false, slot, buf, len);
  if (r == VEIN_OK) UnpackBits(buf + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
  return r;
}

uint16_t LoadUpdateTemplate(VeinCoreContext* c, uint32_t index, uint8_t slot, uint8_t* buf, uint16_t len) {
  const uint16_t r = LoadTemplateRecord(c, index, true, slot, buf, len);
  if (r == VEIN_OK) UnpackBits(buf + kCharaBitsOffset, c->TemplateImage, c->FeatureWidth, c->FeatureHeight);
  return r;
}

void BuildChara(VeinCoreContext* c, uint8_t* t, const uint8_t* image) {
  Wr16(t, kCharaTag);
  t[kCharaVersion] = kRecordVersion;
  Wr16(t + kCharaTotal, kCharaSize);
  Wr16(t + kCharaBitBytes, kCharaBitsSize);
  t[kCharaWidth] = c->FeatureWidth;
  t[kCharaHeight] = c->FeatureHeight;
  t[kCharaExX] = c->ExOffsetX;
  t[kCharaExY] = c->ExOffsetY;
  t[kCharaStep] = c->ExOffsetStep;
  PackBits(image, t + kCharaBitsOffset, c->FeatureWidth, c->FeatureHeight);
  SealChara(t);
}

void BuildTemplate(VeinCoreContext* c, uint8_t* t, const uint8_t* image) {
  BuildChara(c, t, image);
  Wr16(t + kStatsPart, kStatsTag);
  t[kStatsPart + 3] = kRecordVersion;
  Wr16(t + kStatsPart + 4, kStatsPartSize);
  Wr16(t + kStatsPart + 6, kStatsSize);
  uint16_t stats[kStatsSlots];
  const int n = BlockStats(c, image, stats);
  for (int g = 0; g < n && g < static_cast<int>(kStatsSlots); ++g) Wr16(t + kStatsOffset + 2 * g, stats[g]);
  SealStats(t);
}

}  // namespace vein

using namespace vein;

uint16_t VeinCore_DeleteUser(VeinCoreContext* ctx, uint32_t index) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  // The open enrolment is no stored user: a delete leaves it alone. In RAM mode the
  // context holds the one user, whom only a delete of that user removes.
  if (StoreMode(c) || index < c->MaxUser) std::memset(c->UpdateBuffer, 0, UpdateRecordBytes(c));
  if (index >= c->MaxUser) return VEIN_OK;
  if (StoreMode(c)) {
    uint8_t* e = RecordScratch(c);
    if (!e) return VEIN_OK;
    std::memset(e, 0, EnrolRecordBytes(c));
    StorageWrite(c, e, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
    StorageWrite(c, c->UpdateBuffer, UpdateOffset(c, index), static_cast<uint16_t>(UpdateRecordBytes(c)));
  } else {
    std::memset(c->OpenEnrol, 0, sizeof c->OpenEnrol);
  }
  if (c->EnrolledUsers != 0 && EnrolCount(c, index) != 0) --c->EnrolledUsers;
  SetEnrolCount(c, index, 0);
  SetUpdateCount(c, index, 0);
  return VEIN_OK;
}

int32_t VeinCore_GetEmptyId(VeinCoreContext* ctx, uint32_t first, uint32_t end) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (first == 0 && end == 0) end = c->MaxUser;
  if (end > c->MaxUser) end = c->MaxUser;
  uint8_t h[kHeaderSize];
  for (uint32_t i = first; i < end; ++i) {
    LoadHeader(c, i, h);
    if (!IsEnrolled(h, c->MaxReg)) return static_cast<int32_t>(i);
  }
  return -1;
}

uint16_t VeinCore_GetUserTempNum(VeinCoreContext* ctx, uint32_t index) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return 0;
  uint8_t h[kHeaderSize];
  LoadHeader(c, index, h);
  return IsEnrolled(h, c->MaxReg) ? h[kHdrCount] : 0;
}

uint16_t VeinCore_GetUserInfo(VeinCoreContext* ctx, uint32_t index, uint8_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_PARAM;
  uint8_t h[kHeaderSize];
  LoadHeader(c, index, h);
  if (out) std::memcpy(out, h + kHdrUserInfo, kUserInfoSize);
  return Rd16(h) == kEnrolTag ? VEIN_OK : VEIN_ERR_DATA;
}

uint16_t VeinCore_SetUserInfo(VeinCoreContext* ctx, uint32_t index, const uint8_t* info) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_FAIL;
  if (!StoreMode(c)) {
    std::memcpy(c->OpenEnrol + kHdrUserInfo, info, kUserInfoSize);
    return VEIN_OK;
  }
  uint8_t h[kHeaderSize];
  LoadHeader(c, index, h);
  std::memcpy(h + kHdrUserInfo, info, kUserInfoSize);
  StorageWrite(c, h, UserOffset(c, index), kHeaderSize);
  return VEIN_OK;
}

// The extra data lives in the last 44 bytes of templates 0 and 1. With one template per
// user there is no template 1: the second half is then neither stored nor returned (the
// output gets zeros), so nothing is written outside the user's enrol record.
uint16_t VeinCore_GetUserExtraData(VeinCoreContext* ctx, uint32_t index, uint8_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_PARAM;
  uint8_t* e = StoreMode(c) ? RecordScratch(c) : c->OpenEnrol;
  if (!e) return VEIN_ERR_FAIL;
  ReadEnrolRecord(c, index, e);
  if (out) {
    std::memcpy(out, e + kHeaderSize + kExtraOffset, kExtraHalf);
    if (c->MaxReg >= 2)
      std::memcpy(out + kExtraHalf, e + kHeaderSize + kTemplateSize + kExtraOffset, kExtraHalf);
    else
      std::memset(out + kExtraHalf, 0, kExtraHalf);
  }
  return VEIN_OK;
}

uint16_t VeinCore_SetUserExtraData(VeinCoreContext* ctx, uint32_t index, const uint8_t* data) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_FAIL;
  uint8_t* e = StoreMode(c) ? RecordScratch(c) : c->OpenEnrol;
  if (!e) return VEIN_ERR_FAIL;
  ReadEnrolRecord(c, index, e);
  std::memcpy(e + kHeaderSize + kExtraOffset, data, kExtraHalf);
  if (c->MaxReg >= 2) std::memcpy(e + kHeaderSize + kTemplateSize + kExtraOffset, data + kExtraHalf, kExtraHalf);
  if (StoreMode(c)) StorageWrite(c, e, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
  return VEIN_OK;
}
