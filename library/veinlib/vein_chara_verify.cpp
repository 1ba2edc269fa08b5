// Matching two characteristics or a template and a characteristic, and the learned
// template such a match leaves behind.
#include <cstdint>
#include <cstring>
#include <new>

#include "core/records.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"

using vein::Rd16;
using vein::Rd32;

namespace {

// The learned template of a match on a temporary library (null handle), kept until the
// next such call since the library itself is released before the call returns.
uint8_t g_tempLearn[kVeinLibCharaBuffer];

constexpr uint32_t kAesCharaSize = 1116;  // an AES-packed VeinChara

bool IsTemplate(const uint8_t* p) {
  const uint32_t v = Rd32(p);
  return v == vein::kBlobTag || v == kZipTag || v == 0xDEEDDEEDu || v == 0x1199EEAAu;
}

struct Library {
  VeinLibHandle* h = nullptr;
  bool temporary = false;
  ~Library() {
    if (temporary) NQ_DestroyVein(h);
  }
};

// Imports chara1 as user 1 of the library: a template is stored, a characteristic becomes
// user 1's one template.
int StoreUserOne(VeinLibHandle* h, uint8_t* data, int length) {
  NQ_DelEnrollData(h, 1);
  if (IsTemplate(data)) {
    const int r = NQ_SaveEnrollData(h, 1, 0, data, static_cast<unsigned short>(length));
    if (r != 0) WriteDebugLog("NQ_SaveEnrollData ret %d\n", r);
    // What user 1 holds now is logged after a refused save as well.
    int cardNo = 0, templates = 0;
    char name[kVeinLibNameSize] = {};
    NQ_GetUserInfo(h, 1, nullptr, nullptr, &cardNo, nullptr, nullptr, name, nullptr, nullptr);
    NQ_GetUserTempNum(h, 1, &templates);
    WriteDebugLog("CardNo:0x%X, Name:%s, TempNum:%d\n", static_cast<unsigned>(cardNo), name, templates);
    return r;
  }
  // Stored as user 1 straight away: a caller's open enrolment stays as it was.
  const int r = LoadVeinInput(h, data, length, VeinInputCall::Enroll, nullptr);
  if (r != 0) return r;
  return VeinCore_StoreProbe(h->CoreContext, 0, 0);
}

// The matched user's enrol data, as binary or as Base64 text, into out (kVeinLibCharaBuffer
// bytes). Returns its length, 0 when it cannot be exported or does not fit.
int LearnedTemplate(VeinLibHandle* h, bool binary, uint8_t* out) {
  VeinCoreContext* c = h->CoreContext;
  const uint32_t raw = 2 * vein::kHeaderSize + (uint32_t(c->MaxReg) + c->MaxUpdate) * vein::kTemplateSize;
  const uint32_t room = vein::kBlobHeaderSize + EncodePayloadBound(raw, PACK_AES | PACK_LZMA);
  const uint32_t size = room > uint32_t(kVeinLibCharaBuffer) ? room : uint32_t(kVeinLibCharaBuffer);
  std::unique_ptr<uint8_t[]> blob(new (std::nothrow) uint8_t[size]());
  if (!blob) return 0;
  int length = 0;
  if (NQ_GetEnrollData(h, 1, blob.get(), &length) != 0) return 0;
  if (binary) {
    if (length > kVeinLibCharaBuffer) return 0;
    std::memset(out, 0, kVeinLibCharaBuffer);
    std::memcpy(out, blob.get(), size_t(length));
    return length;
  }
  if ((length + 2) / 3 * 4 + 4 > kVeinLibCharaBuffer) return 0;  // EncodeBase64 ends with 4 zeros
  std::memset(out, 0, kVeinLibCharaBuffer);
  return EncodeBase64(blob.get(), reinterpret_cast<char*>(out), length);
}

}  // namespace

unsigned char* NQ_CharaVerify(VeinLibHandle* h, unsigned char* chara1, int count1, unsigned char* chara2, int count2) {
  WriteDebugLog("hHandle 0x%X, 0x%X, %d, 0x%X, %d\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(chara1)), count1,
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(chara2)), count2);
  Library lib;
  lib.h = h;
  if (!h) {
    if (NQ_CreateVein(&lib.h, 1) != 0) return nullptr;
    lib.temporary = true;
  }
  NQ_SetThScore(lib.h, 60, 76);
  if (!chara2 || count1 <= 0 || !chara1 || count1 > kVeinLibCharaBuffer) return nullptr;
  const bool binaryIn = count1 >= 4 && Rd32(chara1) == vein::kBlobTag;

  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[kVeinLibCharaBuffer + 4]());
  if (!data) return nullptr;
  std::memcpy(data.get(), chara1, size_t(count1));
  int length = count1;
  NormalizeVeinData(data.get(), &length);
  if (StoreUserOne(lib.h, data.get(), length) != 0) return nullptr;

  int id = 1;
  const int r = NQ_Verify(lib.h, &id, chara2, count2, 0, nullptr);
  const VeinSearch& s = lib.h->SearchRecord;
  WriteDebugLog("NQ_Verify ret %d, [%d,%d,%d]\n", r, s.Mode, s.CustomScore, s.CustomOverlap);
  if (r != 0) return nullptr;
  WriteDebugLog("NQ_Verify success\n");

  // LearnBuffer changes only when the learned template fits it.
  uint8_t* out = lib.temporary ? g_tempLearn : lib.h->LearnBuffer;
  std::unique_ptr<uint8_t[]> learned(new (std::nothrow) uint8_t[kVeinLibCharaBuffer]);
  if (!learned) return nullptr;
  const int n = LearnedTemplate(lib.h, binaryIn, learned.get());
  if (n <= 0) return nullptr;
  std::memcpy(out, learned.get(), kVeinLibCharaBuffer);
  if (!lib.temporary) lib.h->LearnLength = n;
  return out;
}

int NQ_GetCharaVerifyLearn(VeinLibHandle* h, unsigned char* out) {
  if (!h || !out) return 0;
  const int n = h->LearnLength < 0 ? 0 : (h->LearnLength > kVeinLibCharaBuffer ? kVeinLibCharaBuffer : h->LearnLength);
  std::memcpy(out, h->LearnBuffer, size_t(n));
  return n;
}

int NQ_SameFingerCheck(unsigned char* chara1, unsigned char* chara2) {
  if (!chara1 || !chara2) return NQ_ERR_PARAM;
  // Both are read as AES-packed characteristics of 1116 bytes; a plain one holds only
  // 1096, so each is copied (zero-padded) first, which also keeps the text decoding off
  // the caller's buffers.
  uint8_t a[kAesCharaSize] = {}, b[kAesCharaSize] = {};
  std::memcpy(a, chara1, Rd16(chara1) == vein::kCharaTag ? vein::kCharaSize : kAesCharaSize);
  std::memcpy(b, chara2, Rd16(chara2) == vein::kCharaTag ? vein::kCharaSize : kAesCharaSize);
  VeinLibHandle* h = nullptr;
  if (NQ_CreateVein(&h, 1) != 0) return NQ_ERR_MEMORY;
  const int r = VeinCore_CharaMatch(h->CoreContext, a, b, kAesCharaSize, 60);
  NQ_DestroyVein(h);
  return r;
}
