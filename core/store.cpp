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

// Brings the user's 64-byte enrol header into OpenEnrol (in RAM mode it is already there).
static void LoadHeader(VeinCoreContext* c, uint32_t index) {
  if (StoreMode(c)) StorageRead(c, c->OpenEnrol, UserOffset(c, index), kHeaderSize);
}

static void LoadEnrolRecord(VeinCoreContext* c, uint32_t index) {
  if (StoreMode(c)) StorageRead(c, c->OpenEnrol, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
}

uint16_t ReadUserHeader(VeinCoreContext* c, uint32_t index, uint8_t* out) {
  LoadHeader(c, index);
  if (Rd16(c->OpenEnrol) != kEnrolTag) return VEIN_ERR_DATA;
  if (out) std::memcpy(out, c->OpenEnrol, kHeaderSize);
  return VEIN_OK;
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
  std::memset(c->OpenEnrol, 0, sizeof c->OpenEnrol);
  std::memset(c->UpdateBuffer, 0, UpdateRecordBytes(c));
  if (index >= c->MaxUser) return VEIN_OK;
  if (StoreMode(c)) {
    StorageWrite(c, c->OpenEnrol, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
    StorageWrite(c, c->UpdateBuffer, UpdateOffset(c, index), static_cast<uint16_t>(UpdateRecordBytes(c)));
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
  for (uint32_t i = first; i < end; ++i) {
    LoadHeader(c, i);
    if (!IsEnrolled(c->OpenEnrol, c->MaxReg)) return static_cast<int32_t>(i);
  }
  return -1;
}

uint16_t VeinCore_GetUserTempNum(VeinCoreContext* ctx, uint32_t index) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return 0;
  LoadHeader(c, index);
  return IsEnrolled(c->OpenEnrol, c->MaxReg) ? c->OpenEnrol[kHdrCount] : 0;
}

uint16_t VeinCore_GetUserInfo(VeinCoreContext* ctx, uint32_t index, uint8_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_PARAM;
  LoadHeader(c, index);
  if (out) std::memcpy(out, c->OpenEnrol + kHdrUserInfo, kUserInfoSize);
  return Rd16(c->OpenEnrol) == kEnrolTag ? VEIN_OK : VEIN_ERR_DATA;
}

uint16_t VeinCore_SetUserInfo(VeinCoreContext* ctx, uint32_t index, const uint8_t* info) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_FAIL;
  LoadHeader(c, index);
  std::memcpy(c->OpenEnrol + kHdrUserInfo, info, kUserInfoSize);
  if (StoreMode(c)) StorageWrite(c, c->OpenEnrol, UserOffset(c, index), kHeaderSize);
  return VEIN_OK;
}

// The extra data lives in the last 44 bytes of templates 0 and 1. With one template per
// user there is no template 1: the second half is then neither stored nor returned (the
// output gets zeros), so nothing is written outside the user's enrol record.
uint16_t VeinCore_GetUserExtraData(VeinCoreContext* ctx, uint32_t index, uint8_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_PARAM;
  LoadEnrolRecord(c, index);
  if (out) {
    std::memcpy(out, c->OpenEnrol + kHeaderSize + kExtraOffset, kExtraHalf);
    if (c->MaxReg >= 2)
      std::memcpy(out + kExtraHalf, c->OpenEnrol + kHeaderSize + kTemplateSize + kExtraOffset, kExtraHalf);
    else
      std::memset(out + kExtraHalf, 0, kExtraHalf);
  }
  return VEIN_OK;
}

uint16_t VeinCore_SetUserExtraData(VeinCoreContext* ctx, uint32_t index, const uint8_t* data) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_FAIL;
  LoadEnrolRecord(c, index);
  std::memcpy(c->OpenEnrol + kHeaderSize + kExtraOffset, data, kExtraHalf);
  if (c->MaxReg >= 2) std::memcpy(c->OpenEnrol + kHeaderSize + kTemplateSize + kExtraOffset, data + kExtraHalf, kExtraHalf);
  if (StoreMode(c))
    StorageWrite(c, c->OpenEnrol, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
  return VEIN_OK;
}
