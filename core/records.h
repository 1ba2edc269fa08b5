// Byte layouts of the vein core's records: the characteristic, the stored template, the
// enrol and update record header, the user record and the exported enrol blob header.
// All fields are little-endian whatever the host; they are read and written field by
// field through the helpers below.
#pragma once
#include <cstdint>
#include <cstring>

namespace vein {

// VeinChara: one packed feature with its header.
constexpr uint16_t kCharaTag = 0xBDBD;
constexpr uint32_t kCharaSize = 1096;
constexpr uint32_t kCharaBitsSize = 1080;
constexpr uint32_t kCharaBitsOffset = 16;
constexpr uint8_t kRecordVersion = 2;
// Characteristic header offsets.
constexpr uint32_t kCharaCheck = 2, kCharaVersion = 3, kCharaTotal = 4, kCharaBitBytes = 6, kCharaWidth = 8,
                   kCharaHeight = 9, kCharaExX = 10, kCharaExY = 11, kCharaStep = 12, kCharaFlags = 13;

// VeinTempRecord: a characteristic followed by the statistics part.
constexpr uint32_t kTemplateSize = 1340;
constexpr uint16_t kStatsTag = 0xEDED;
constexpr uint32_t kStatsPart = 1096;       // template offset of the statistics part
constexpr uint32_t kStatsPartSize = 244;
constexpr uint32_t kStatsSize = 236;
constexpr uint32_t kStatsSlots = 118;
constexpr uint32_t kStatsOffset = 1104;     // template offset of stat[0]
constexpr uint32_t kStatsCheckFrom = 1100;  // the statistics sum covers bytes 1100..1339
constexpr uint32_t kExtraOffset = 1296;     // UserExtraData half in templates 0 and 1
constexpr uint32_t kExtraHalf = 44;
constexpr uint32_t kExtraSize = 88;

// Record header of VeinSaveData_t (enrol) and VeinUpdateData (update).
constexpr uint32_t kHeaderSize = 64;
constexpr uint16_t kEnrolTag = 0xDD64;
constexpr uint16_t kUpdateTag = 0xEE64;
constexpr uint32_t kHdrCheck = 2, kHdrVersion = 3, kHdrLength = 4, kHdrCapacity = 5, kHdrTemplateSize = 6,
                   kHdrUser = 8, kHdrGroup = 12, kHdrCount = 13, kHdrWidth = 14, kHdrHeight = 15, kHdrUserInfo = 16;
constexpr uint32_t kHdrCardNo = 40;  // CARDNO of the VeinUserInfo inside the header

// VeinUserInfo (48 bytes).
constexpr uint16_t kUserInfoTag = 0xABA0;
constexpr uint32_t kUserInfoSize = 48;
constexpr uint32_t kUiDepart = 2, kUiAdmin = 3, kUiPassword = 4, kUiCardNo = 24;

// EnrollDataHeader (32 bytes) of an exported enrol blob.
constexpr uint32_t kBlobTag = 0xEDDEEDDE;
constexpr uint32_t kBlobHeaderSize = 32;
constexpr uint32_t kBlobVersion = 4, kBlobHeaderLen = 5, kBlobFlags = 6, kBlobCheck = 7, kBlobRawLen = 8,
                   kBlobStoredLen = 12, kBlobUser = 16, kBlobMaxReg = 20, kBlobCount = 21, kBlobGroup = 22;

inline uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Wr16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Feature image (one byte a pixel, bit 0 used) to bits, row by row from the top, eight
// pixels a byte, the leftmost pixel in the most significant bit; and back (bytes 0/1).
void PackBits(const uint8_t* image, uint8_t* bits, int width, int height);
void UnpackBits(const uint8_t* bits, uint8_t* image, int width, int height);
// The table form, on every machine (for the equivalence tests).
void UnpackBitsTable(const uint8_t* bits, uint8_t* image, int width, int height);
// The form UnpackBits runs at the active kernel level; and every form this machine runs,
// the table first, for the equivalence tests.
struct UnpackForm {
  const char* name;
  void (*fn)(const uint8_t* bits, uint8_t* image, int width, int height);
};
UnpackForm UnpackBitsForm();
int UnpackBitsForms(UnpackForm* out, int room);

// Six BCD bytes (high nibble first, 0xF ends) to a 32-bit number, wrapping.
uint32_t BcdToNumber(const uint8_t* bcd, int count);

// Stamps the enrol or update header fields that every writer sets.
void StampHeader(uint8_t* header, uint16_t tag, uint8_t capacity, uint32_t user, uint8_t width, uint8_t height);
// Header sum: CheckSum8 of bytes 4..63 into byte 2.
void SealHeader(uint8_t* header);
// Characteristic sum (bytes 4..1095) into byte 2, statistics sum (1100..1339) into 1098.
void SealChara(uint8_t* chara);
void SealStats(uint8_t* tpl);

// A user is enrolled when its header has the enrol tag and a count 1..maxReg.
inline bool IsEnrolled(const uint8_t* header, uint32_t maxReg) {
  return Rd16(header) == kEnrolTag && header[kHdrCount] >= 1 && header[kHdrCount] <= maxReg;
}

}  // namespace vein
