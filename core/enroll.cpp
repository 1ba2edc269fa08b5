// Enrolment: the open enrolment grows capture by capture and is committed to the store;
// enrol data comes in as an exported blob (binary or text) or a raw record, and goes out
// as a blob; the characteristics inside a blob can be listed.
#include <cstring>

#include "core/records.h"
#include "core/store.h"

using namespace vein;

namespace {

// WorkArea and the two image areas behind it: scratch of blob import and export.
constexpr uint32_t kBlobScratch = 3 * kVeinImageAreaSize;

uint8_t* BlobScratch(VeinCoreContext* c) { return c->WorkArea; }

// Template statistics follow the context's grid step: a template stored under another
// step gets them computed afresh (which also clears extra data kept in its last bytes).
void ReapplyExOffset(VeinCoreContext* c, uint8_t* rec, uint32_t capacity) {
  const uint32_t count = rec[kHdrCount] < capacity ? rec[kHdrCount] : capacity;
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* t = rec + kHeaderSize + kTemplateSize * k;
    if (Rd16(t) != kCharaTag || t[kCharaStep] == c->ExOffsetStep) continue;
    VEIN_LOG(c, "EXOFFSET CHANGE:%d, %d, %d\n", k, c->ExOffsetStep, t[kCharaStep]);
    t[kCharaStep] = c->ExOffsetStep;
    UnpackBits(t + kCharaBitsOffset, c->ProbeImage, c->FeatureWidth, c->FeatureHeight);
    std::memset(t + kStatsOffset, 0, kStatsSize);
    uint16_t stats[kStatsSlots];
    const int n = BlockStats(c, c->ProbeImage, stats);
    for (int g = 0; g < n && g < static_cast<int>(kStatsSlots); ++g) Wr16(t + kStatsOffset + 2 * g, stats[g]);
    SealStats(t);
    SealChara(t);
  }
}

// The checks of every record that is to become a user's: the enrol tag and a count of
// 1..MaxReg.
uint16_t CheckRecord(VeinCoreContext* c, const uint8_t* e) {
  if (Rd16(e) != kEnrolTag) {
    VEIN_LOG(c, "line %d\n", 2035);
    return VEIN_ERR_DATA;
  }
  if (e[kHdrCount] == 0 || e[kHdrCount] > c->MaxReg) {
    VEIN_LOG(c, "line %d\n", 2040);
    return VEIN_ERR_DATA;
  }
  return VEIN_OK;
}

// Where an import's update record lies: in the caller's data or the blob scratch.
struct UpdateSource {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
};

// An exported blob into the enrol record e (zero-filled, MaxReg x 1340 + 64 bytes); its
// update record, when it has one, is found but not yet taken.
uint16_t ImportBlob(VeinCoreContext* c, uint8_t* data, uint32_t len, uint8_t* e, UpdateSource* update) {
  if (len < kBlobHeaderSize) return VEIN_ERR_DATA;
  const uint8_t flags = data[kBlobFlags];
  const uint32_t stored = Rd32(data + kBlobStoredLen);
  // The payload must lie inside the input.
  if (stored > len - kBlobHeaderSize) return VEIN_ERR_DATA;
  const uint8_t sum = CheckSum8(data + kBlobHeaderSize, static_cast<uint16_t>(stored));
  if (sum != data[kBlobCheck])
    VEIN_LOG(c, "Encode %d, CheckSum %d, %d, size %d\n", flags, data[kBlobCheck], sum, stored);

  const uint8_t* payload = data + kBlobHeaderSize;
  uint32_t plen = stored;
  if (flags != 0) {
    uint32_t size = 0;
    uint8_t* work = CodecScratch(c, &size);
    if (!work || len > kBlobScratch) return VEIN_ERR_DATA;
    uint8_t* area = BlobScratch(c);
    std::memcpy(area, data, len);
    uint32_t n = 0;
    if (DecodePayload(work, size, area + kBlobHeaderSize, stored, kBlobScratch - kBlobHeaderSize, flags, &n) ==
        VEIN_ERR_DATA)
      return VEIN_ERR_DATA;
    payload = area + kBlobHeaderSize;
    plen = n;
  }
  if (plen < 4 || Rd16(payload) != kEnrolTag) {
    VEIN_LOG(c, "line %d\n", 1968);
    return VEIN_ERR_DATA;
  }
  if (payload[kHdrVersion] != kRecordVersion) return VEIN_ERR_VERSION;
  if (plen <= 16) {
    VEIN_LOG(c, "line %d\n", 1978);
    return VEIN_ERR_DATA;
  }
  const uint32_t n = data[kBlobMaxReg] < c->MaxReg ? data[kBlobMaxReg] : c->MaxReg;
  const uint32_t enrolBytes = n * kTemplateSize + kHeaderSize;
  // A module's copy carries fewer templates than its exporter's MaxReg (three in 4084
  // bytes): take what the payload holds, never read past it, and count only those.
  const uint32_t take = plen < enrolBytes ? plen : enrolBytes;
  std::memcpy(e, payload, take);
  if (plen >= enrolBytes + 2 && Rd16(payload + enrolBytes) == kUpdateTag) {
    update->bytes = payload + enrolBytes;
    update->length = plen - enrolBytes < UpdateRecordBytes(c) ? plen - enrolBytes : UpdateRecordBytes(c);
  }
  if (e[kHdrCount] > c->MaxReg) e[kHdrCount] = e[kHdrCapacity] = c->MaxReg;
  const uint32_t held = take < kHeaderSize ? 0 : (take - kHeaderSize) / kTemplateSize;
  if (e[kHdrCount] > held) e[kHdrCount] = static_cast<uint8_t>(held);
  return VEIN_OK;
}

uint16_t ImportRaw(VeinCoreContext* c, const uint8_t* data, uint32_t len, uint8_t* e, UpdateSource* update) {
  const uint32_t enrolBytes = EnrolRecordBytes(c), updateBytes = UpdateRecordBytes(c);
  if (len < enrolBytes || Rd16(data) != kEnrolTag) {
    VEIN_LOG(c, "line %d\n", 1937);
    return VEIN_ERR_DATA;
  }
  std::memcpy(e, data, enrolBytes);
  if (len >= enrolBytes + updateBytes && Rd16(data + enrolBytes) == kUpdateTag) {
    update->bytes = data + enrolBytes;
    update->length = updateBytes;
  }
  return VEIN_OK;
}

}  // namespace

uint16_t vein::CommitRecords(VeinCoreContext* c, uint32_t index, uint8_t group, uint16_t length, uint8_t* e) {
  uint8_t* u = c->UpdateBuffer;
  const uint16_t checked = CheckRecord(c, e);
  if (checked != VEIN_OK) return checked;
  if (index >= c->MaxUser) return VEIN_ERR_INVALID_ID;
  Wr32(e + kHdrUser, index);
  Wr32(u + kHdrUser, index);
  if (group != 0) e[kHdrGroup] = u[kHdrGroup] = group;
  ReapplyExOffset(c, e, c->MaxReg);
  if (Rd16(u) == kUpdateTag) ReapplyExOffset(c, u, c->MaxUpdate);
  if (StoreMode(c)) {
    StorageWrite(c, e, UserOffset(c, index), static_cast<uint16_t>(EnrolRecordBytes(c)));
    if (length != kVeinKeepUpdates) {
      const uint16_t ubytes = static_cast<uint16_t>(UpdateRecordBytes(c));
      if (Rd16(u) == kUpdateTag) {
        StorageWrite(c, u, UpdateOffset(c, index), ubytes);
      } else {
        StorageRead(c, u, UpdateOffset(c, index), kHeaderSize);
        if (Rd16(u) == kUpdateTag) {
          std::memset(u, 0, ubytes);
          StorageWrite(c, u, UpdateOffset(c, index), ubytes);
        }
        u[kHdrCount] = 0;
      }
    }
  } else if (e != c->OpenEnrol) {
    std::memcpy(c->OpenEnrol, e, EnrolRecordBytes(c));  // the one user of RAM mode
  }
  if (EnrolCount(c, index) == 0) ++c->EnrolledUsers;
  SetEnrolCount(c, index, e[kHdrCount]);
  SetUpdateCount(c, index, u[kHdrCount]);
  return VEIN_OK;
}

uint16_t VeinCore_AddTemplate(VeinCoreContext* ctx, uint32_t index, uint8_t group, uint8_t* chara, uint16_t length) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  // A characteristic that does not import leaves the open enrolment as it was.
  if (chara) {
    const uint16_t r = VeinCore_SetChara(c, chara, length);
    if (r != VEIN_OK) return r;
  }
  uint8_t* h = OpenEnrolment(c);
  const bool continues = Rd16(h) == kEnrolTag && Rd32(h + kHdrUser) == index && h[kHdrCount] <= c->MaxReg &&
                         h[kHdrWidth] == c->FeatureWidth && h[kHdrHeight] == c->FeatureHeight;
  if (!continues) {
    std::memset(h, 0, kVeinOpenEnrolSize);
    StampHeader(h, kEnrolTag, c->MaxReg, index, c->FeatureWidth, c->FeatureHeight);
    h[kHdrGroup] = group;
    h[kHdrCount] = 0;
  }
  if (h[kHdrCount] >= c->MaxReg) return VEIN_ERR_USER_FULL;
  BuildTemplate(c, h + kHeaderSize + kTemplateSize * h[kHdrCount], c->ProbeImage);
  ++h[kHdrCount];
  SealHeader(h);
  return VEIN_OK;
}

uint16_t VeinCore_SaveEnrollData(VeinCoreContext* ctx, uint32_t index, uint8_t group, uint8_t* data,
                                 uint16_t length) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!data) {
    // Only captures made for this user since the last commit are stored; anything else
    // would store another finger, or nothing new, as this user's.
    uint8_t* e = OpenEnrolment(c);
    if (Rd16(e) != kEnrolTag || Rd32(e + kHdrUser) != index || e[kHdrCount] == 0) return VEIN_ERR_NO_TEMPLATE;
    if (index >= c->MaxUser) return VEIN_ERR_INVALID_ID;
    e[kHdrGroup] = group;
    // A new enrolment starts without the learned templates of the one it replaces.
    if (StoreMode(c) && length != kVeinKeepUpdates) Wr16(c->UpdateBuffer, 0);
    const uint16_t r = CommitRecords(c, index, group, length, e);
    if (r == VEIN_OK) std::memset(e, 0, kVeinOpenEnrolSize);
    return r;
  }
  uint32_t len = length;
  if (len >= 2 && data[0] == '3' && data[1] == 'u')
    len = static_cast<uint32_t>(VeinBase64Decode(reinterpret_cast<const char*>(data), data, static_cast<int32_t>(len)));
  else if (len >= 2 && data[0] == 'D' && data[1] == 'E')
    len = static_cast<uint32_t>(VeinHexDecode(reinterpret_cast<char*>(data), data, static_cast<int32_t>(len)));
  // The import is taken apart in a scratch record: a refused one changes nothing, and the
  // open enrolment stays as it was either way.
  uint8_t* e = RecordScratch(c);
  if (!e) return VEIN_ERR_FAIL;
  std::memset(e, 0, EnrolRecordBytes(c));
  UpdateSource update;
  uint16_t r;
  if (len >= 4 && Rd32(data) == kBlobTag) {
    r = ImportBlob(c, data, len, e, &update);
  } else if (len >= 4 && Rd32(data) == 0xDEEDDEEDu) {
    VEIN_LOG(c, "line %d\n", 1937);
    r = VEIN_ERR_DATA;
  } else {
    r = ImportRaw(c, data, len, e, &update);
  }
  if (r == VEIN_OK) r = CheckRecord(c, e);
  if (r != VEIN_OK) return r;
  if (index >= c->MaxUser) return VEIN_ERR_INVALID_ID;
  std::memset(c->UpdateBuffer, 0, UpdateRecordBytes(c));
  if (update.bytes) {
    std::memcpy(c->UpdateBuffer, update.bytes, update.length);
    if (c->UpdateBuffer[kHdrCount] > c->ActiveUpdate)
      c->UpdateBuffer[kHdrCount] = c->UpdateBuffer[kHdrCapacity] = c->ActiveUpdate;
  }
  return CommitRecords(c, index, group, length, e);
}

uint16_t VeinCore_StoreProbe(VeinCoreContext* ctx, uint32_t index, uint8_t group) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_INVALID_ID;
  uint8_t* e = RecordScratch(c);
  if (!e) return VEIN_ERR_FAIL;
  std::memset(e, 0, EnrolRecordBytes(c));
  StampHeader(e, kEnrolTag, c->MaxReg, index, c->FeatureWidth, c->FeatureHeight);
  e[kHdrGroup] = group;
  BuildTemplate(c, e + kHeaderSize, c->ProbeImage);
  e[kHdrCount] = 1;
  SealHeader(e);
  if (StoreMode(c)) Wr16(c->UpdateBuffer, 0);
  return CommitRecords(c, index, group, 0, e);
}

uint16_t VeinCore_ReopenEnrollment(VeinCoreContext* ctx, uint32_t index) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (index >= c->MaxUser) return VEIN_ERR_INVALID_ID;
  uint8_t* s = RecordScratch(c);
  if (!s) return VEIN_ERR_FAIL;
  ReadEnrolRecord(c, index, s);
  if (!IsEnrolled(s, c->MaxReg)) return VEIN_ERR_NO_TEMPLATE;
  uint8_t* e = OpenEnrolment(c);
  std::memset(e, 0, kVeinOpenEnrolSize);
  std::memcpy(e, s, EnrolRecordBytes(c));
  Wr32(e + kHdrUser, index);
  return VEIN_OK;
}

uint16_t VeinCore_GetEnrollData(VeinCoreContext* ctx, uint32_t index, uint8_t* out, uint8_t flags) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!out) return 0;
  const bool withUpdates = out[0] == 0x99;
  // The payload is built where it goes, behind the header in the output: the enrol record
  // is read straight into it, past the open enrolment.
  uint8_t* payload = out + kBlobHeaderSize;
  uint32_t raw = EnrolRecordBytes(c);
  if (StoreMode(c) && index >= c->MaxUser) return 0;
  ReadEnrolRecord(c, index, payload);
  if (StoreMode(c))
    StorageRead(c, c->UpdateBuffer, UpdateOffset(c, index), static_cast<uint16_t>(UpdateRecordBytes(c)));
  if (Rd16(payload) != kEnrolTag || payload[kHdrCount] == 0) return 0;
  if (Rd16(c->UpdateBuffer) == kUpdateTag && (!StoreMode(c) || withUpdates)) {
    std::memcpy(payload + raw, c->UpdateBuffer, UpdateRecordBytes(c));
    raw += UpdateRecordBytes(c);
  }
  const uint8_t count = payload[kHdrCount], group = payload[kHdrGroup];  // before the packing
  uint32_t stored = raw;
  if (flags != 0) {
    uint32_t size = 0;
    uint8_t* work = CodecScratch(c, &size);
    if (!work) return 0;
    uint32_t full = 0;
    if (EncodePayload(work, size, payload, raw, EncodePayloadBound(raw, flags), flags, &full) == 0) return 0;
    stored = full;
  }
  std::memset(out, 0, kBlobHeaderSize);
  Wr32(out, kBlobTag);
  out[kBlobVersion] = kRecordVersion;
  out[kBlobHeaderLen] = kBlobHeaderSize;
  out[kBlobFlags] = flags;
  Wr32(out + kBlobRawLen, raw);
  Wr32(out + kBlobStoredLen, stored);
  Wr32(out + kBlobUser, index);
  out[kBlobMaxReg] = c->MaxReg;
  out[kBlobCount] = count;
  out[kBlobGroup] = group;
  out[kBlobCheck] = CheckSum8(payload, stored);
  return static_cast<uint16_t>(kBlobHeaderSize + stored);
}

uint16_t VeinCore_ExportCharas(VeinCoreContext* ctx, const uint8_t* blob, uint16_t length, uint8_t* out,
                               uint32_t* charaLength) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!blob) return VEIN_ERR_FAIL;
  if (length < kBlobHeaderSize || Rd32(blob) != kBlobTag) return VEIN_ERR_DATA;
  const uint32_t stored = Rd32(blob + kBlobStoredLen);
  uint32_t size = 0;
  uint8_t* work = CodecScratch(c, &size);
  // The blob is unpacked in the context's scratch, which bounds its length.
  if (stored > length - kBlobHeaderSize || !work || length > kBlobScratch) return VEIN_ERR_DATA;
  uint8_t* area = BlobScratch(c);
  std::memcpy(area, blob, length);
  uint32_t plen = 0;
  if (DecodePayload(work, size, area + kBlobHeaderSize, stored, kBlobScratch - kBlobHeaderSize, blob[kBlobFlags],
                    &plen) == VEIN_ERR_DATA)
    return VEIN_ERR_DATA;
  const uint8_t* payload = area + kBlobHeaderSize;
  if (plen < kHeaderSize) return VEIN_ERR_DATA;
  if (payload[kHdrVersion] != kRecordVersion) return VEIN_ERR_VERSION;
  // Only characteristics the payload holds are copied, at most one record's worth.
  const uint32_t count = payload[kHdrCount];
  if (count > kVeinMaxReg || (count > 0 && kHeaderSize + kTemplateSize * (count - 1) + kCharaSize > plen))
    return VEIN_ERR_DATA;
  for (uint32_t k = 0; k < count; ++k)
    std::memcpy(out + kCharaSize * k, payload + kHeaderSize + kTemplateSize * k, kCharaSize);
  if (charaLength) *charaLength = kCharaSize;
  return VEIN_OK;
}
