// A user's VeinUserInfo record and UserExtraData.
#include <cstring>

#include "core/records.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

using vein::Rd32;
using vein::Wr32;

namespace {

// VeinUserInfo fields.
constexpr uint32_t kDepart = 2, kAdmin = 3, kPassword = 4, kUid = 10, kWorkNo = 20, kCardNo = 24, kTimeStamp = 28,
                   kName = 32;
// Six BCD bytes hold up to 12 password digits and ten hold up to 20 uid digits; Digits sizes its
// text buffer from the larger.
constexpr int kPasswordBytes = 6, kUidBytes = 10;
// Only the low two bits of the admin byte are read or written, so a set keeps the byte's other six
// bits as stored.
constexpr uint8_t kAdminBits = 0x03;

// Library ids count from 1 and core indices from 0, so id 1 reaches index 0.
uint32_t IndexOf(int id) { return static_cast<uint32_t>(id - 1); }

// BCD digits as a terminated text: BcdToDigits ends the text only at a 0xF nibble.
void Digits(const uint8_t* bcd, int bytes, char* out) {
  // The buffer starts zero-filled with one byte beyond 2 x bytes digits, so the strlen below
  // always finds a terminator, and out needs at most 2 x bytes + 1 bytes (13 for a password).
  char text[2 * kUidBytes + 1] = {};
  BcdToDigits(bcd, text, bytes);
  std::memcpy(out, text, std::strlen(text) + 1);
}

}  // namespace

int NQ_GetUserInfo(VeinLibHandle* h, int id, unsigned char* admin, unsigned char* depart, int* cardNo, int* workNo,
                   char* password, char* name, char* uid, int* timeStamp) {
  if (!h) return NQ_ERR_FAIL;
  uint8_t info[vein::kUserInfoSize];
  // The whole record is read before any field is taken, and a nonzero core code is handed back
  // unchanged with no output written.
  const uint16_t r = VeinCore_GetUserInfo(h->CoreContext, IndexOf(id), info);
  if (r != 0) return r;
  if (admin) *admin = info[kAdmin] & kAdminBits;
  if (depart) *depart = info[kDepart];
  if (cardNo) *cardNo = static_cast<int>(Rd32(info + kCardNo));
  if (workNo) *workNo = static_cast<int>(Rd32(info + kWorkNo));
  if (timeStamp) *timeStamp = static_cast<int>(Rd32(info + kTimeStamp));
  if (password) Digits(info + kPassword, kPasswordBytes, password);
  if (uid) Digits(info + kUid, kUidBytes, uid);
  if (name) {
    // A stored name may fill all 16 bytes without a terminator: at most 15 characters out.
    const size_t n = strnlen(reinterpret_cast<const char*>(info + kName), kVeinLibNameSize - 1);
    std::memcpy(name, info + kName, n);
    name[n] = 0;
  }
  return 0;
}

int NQ_SetUserInfo(VeinLibHandle* h, int id, unsigned char* admin, unsigned char* depart, int* cardNo, int* workNo,
                   const char* password, const char* name, const char* uid, int* timeStamp) {
  if (!h) return NQ_ERR_FAIL;
  uint8_t info[vein::kUserInfoSize];
  // The stored record is read first, so every field passed as null keeps its stored value through
  // the rewrite below.
  const uint16_t r = VeinCore_GetUserInfo(h->CoreContext, IndexOf(id), info);
  if (r != 0) return r;
  // Each write stamps the record's first two bytes with kUserInfoTag, whatever the read held
  // there.
  vein::Wr16(info, vein::kUserInfoTag);
  // Example: a stored 0xF5 with *admin 2 gives (0xF5 & 0xFC) | 2 = 0xF6.
  if (admin) info[kAdmin] = static_cast<uint8_t>((info[kAdmin] & ~kAdminBits) | (*admin & kAdminBits));
  if (depart) info[kDepart] = *depart;
  if (cardNo) Wr32(info + kCardNo, static_cast<uint32_t>(*cardNo));
  if (workNo) Wr32(info + kWorkNo, static_cast<uint32_t>(*workNo));
  if (timeStamp) Wr32(info + kTimeStamp, static_cast<uint32_t>(*timeStamp));
  if (password) DigitsToBcd(password, info + kPassword, kPasswordBytes);
  if (uid) DigitsToBcd(uid, info + kUid, kUidBytes);
  if (name) {
    // Cut to 15 characters so that the field keeps its terminator.
    std::memset(info + kName, 0, kVeinLibNameSize);
    // The memset above clears all 16 bytes, so a shorter name, such as "Li" over a longer old
    // name, leaves no old bytes behind it.
    std::memcpy(info + kName, name, strnlen(name, kVeinLibNameSize - 1));
  }
  VeinCore_SetUserInfo(h->CoreContext, IndexOf(id), info);
  return 0;
}

int GetUserExtraData(VeinLibHandle* h, int id, unsigned char* out, int count) {
  // count may be 0..88, and only the first count bytes of the user's 88 are copied out.
  if (!h || !out || count < 0 || uint32_t(count) > kVeinLibExtraSize) return NQ_ERR_PARAM;
  uint8_t extra[kVeinLibExtraSize];
  const uint16_t r = VeinCore_GetUserExtraData(h->CoreContext, IndexOf(id), extra);
  if (r != 0) return r;
  std::memcpy(out, extra, static_cast<size_t>(count));
  return 0;
}

// The 88 bytes get the data followed by zeros, so that a shorter text stays terminated.
int SetUserExtraData(VeinLibHandle* h, int id, const unsigned char* data, int count) {
  if (!h || !data || count < 0 || uint32_t(count) > kVeinLibExtraSize) return NQ_ERR_PARAM;
  uint8_t extra[kVeinLibExtraSize] = {};
  std::memcpy(extra, data, static_cast<size_t>(count));
  VeinCore_SetUserExtraData(h->CoreContext, IndexOf(id), extra);
  return 0;
}
