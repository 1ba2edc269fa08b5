// Enrol data in and out, users in the store, free ids and template counts.
#include <cstring>
#include <new>

#include "core/records.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

using vein::Rd32;

namespace {

// Scratch of 3 x count bytes, zero-filled, holding the caller's bytes normalised to binary.
std::unique_ptr<uint8_t[]> Normalised(const uint8_t* data, int count, int* length) {
  // With count 0 nothing is copied, the zero-filled buffer reads as an empty text, and *length
  // comes back 0.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[3 * size_t(count) + 4]());
  if (!buf) return buf;
  std::memcpy(buf.get(), data, size_t(count));
  *length = count;
  NormalizeVeinData(buf.get(), length);
  return buf;
}

// Ids are 1-based and core indices 0-based: id 5 is index 4, and id 0 becomes 0xFFFFFFFF, which
// NQ_SaveEnrollData refuses before this point.
uint32_t IndexOf(int id) { return static_cast<uint32_t>(id - 1); }

}  // namespace

int NQ_GetEnrollData(VeinLibHandle* h, int id, unsigned char* out, int* length) {
  if (!h || !out || !length) return NQ_ERR_PARAM;
  out[0] = 0x99;  // the update record goes out too
  const uint16_t n = VeinCore_GetEnrollData(h->CoreContext, IndexOf(id), out, PACK_AES | PACK_LZMA);
  *length = n;
  return n != 0 ? 0 : NQ_ERR_FAIL;
}

// Returns the 1-based user id held in a template blob, or -1. Text input is measured with strlen
// and decoded in place, so the caller's buffer ends up holding the binary blob.
int NQ_GetEnrollUserId(void*, unsigned char* tpl) {
  if (!tpl) return -1;
  if (!BeginsWithTag32(tpl, vein::kBlobTag)) {
    int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(tpl)));
    if (len == 0) return -1;
    NormalizeVeinData(tpl, &len);
    // The decoded blob must hold its whole header before the user field is read from it.
    if (len < int(vein::kBlobHeaderSize) || Rd32(tpl) != vein::kBlobTag) return -1;
  }
  return static_cast<int>(Rd32(tpl + vein::kBlobUser) + 1);
}

int NQ_SaveEnrollData(VeinLibHandle* h, int id, unsigned char group, unsigned char* data, unsigned short count) {
  if (!h || id == 0 || count > kVeinLibCharaBuffer) return NQ_ERR_PARAM;
  // A null blob makes the core commit the template that NQ_Enroll left open for this id.
  if (!data || count == 0) return VeinCore_SaveEnrollData(h->CoreContext, IndexOf(id), group, nullptr, 0);
  int len = 0;
  auto buf = Normalised(data, count, &len);
  if (!buf) return NQ_ERR_MEMORY;
  return VeinCore_SaveEnrollData(h->CoreContext, IndexOf(id), group, buf.get(), static_cast<uint16_t>(len));
}

// Always returns 0; a null handle does nothing.
int NQ_DelEnrollData(VeinLibHandle* h, int id) {
  if (h) VeinCore_DeleteUser(h->CoreContext, IndexOf(id));
  return 0;
}

// Each output pointer may be null, and that count is then not returned.
int NQ_GetEnrollNum(VeinLibHandle* h, int* maxUsers, int* maxReg, int* users, int* templates) {
  if (!h) return NQ_ERR_PARAM;
  uint32_t nUsers = 0, nTemplates = 0, cap = 0;
  uint16_t reg = 0;
  VeinCore_CountUsers(h->CoreContext, &nUsers, &nTemplates);
  VeinCore_GetConfig(h->CoreContext, nullptr, &cap, &reg, nullptr);
  if (maxUsers) *maxUsers = static_cast<int>(cap);
  if (maxReg) *maxReg = reg;
  if (users) *users = static_cast<int>(nUsers);
  if (templates) *templates = static_cast<int>(nTemplates);
  return 0;
}

// from and to are 0-based bounds (both 0: every user): the ids searched are from + 1 .. to.
int NQ_GetEnptyID(VeinLibHandle* h, int* id, int from, int to) {
  if (!h || !id) return NQ_ERR_FAIL;
  const int32_t index = VeinCore_GetEmptyId(h->CoreContext, static_cast<uint32_t>(from), static_cast<uint32_t>(to));
  // A core index of 4 comes back as id 5.
  if (index < 0) return NQ_ERR_NO_EMPTY_ID;
  *id = index + 1;
  return 0;
}

int NQ_GetUserTempNum(VeinLibHandle* h, int id, int* count) {
  if (!h || !count) return NQ_ERR_FAIL;
  *count = VeinCore_GetUserTempNum(h->CoreContext, IndexOf(id));
  return 0;
}

int NQ_ExportCharaData(VeinLibHandle* h, unsigned char* tpl, unsigned short count, unsigned char* out,
                       int* charaLength) {
  if (!h || !out) return NQ_ERR_PARAM;
  if (!tpl) return NQ_ERR_FAIL;  // the core's code for a missing blob
  int len = 0;
  // Decodes a copy, so tpl itself stays as the caller gave it.
  auto buf = Normalised(tpl, count, &len);
  if (!buf) return NQ_ERR_MEMORY;
  uint32_t n = 0;
  const uint16_t r = VeinCore_ExportCharas(h->CoreContext, buf.get(), static_cast<uint16_t>(len), out, &n);
  // charaLength is optional and is set only when the export succeeds.
  if (r == 0 && charaLength) *charaLength = static_cast<int>(n);
  return r;
}
