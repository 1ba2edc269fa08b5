// The host vein library on library handles of the text API: create, configure, counters,
// user texts, templates in and out, deletion and the 1:N search.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"

namespace {
// Per-user store bytes less 128, divided by the template size; FV_ConfigVeinLib caps registered
// plus update templates at this count.
constexpr int kMaxTemplatesPerUser = static_cast<int>((kVeinLibStoreBytesPerUser - 128) / kVeinTemplateSize);  // 12

// The "EX_INFO:" part of a user text: from the key up to the next ";" or the end.
bool ExInfoPart(const char* text, std::string* part) {
  // Only the first occurrence counts and the part keeps the key: in NAME:a;EX_INFO:x,y;Z it is
  // EX_INFO:x,y, and with no later ; it runs to the end.
  const char* p = std::strstr(text, "EX_INFO:");
  if (!p) return false;
  const char* end = std::strchr(p, ';');
  part->assign(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
  return true;
}

// A template text's length as the library calls take it; -5 when it cannot be one.
int TextLength(const char* text) {
  const size_t n = std::strlen(text);
  // A text exactly kVeinLibCharaBuffer long still passes.
  return n > static_cast<size_t>(kVeinLibCharaBuffer) ? -static_cast<int>(NQ_ERR_PARAM) : static_cast<int>(n);
}
}  // namespace

int SetLibUserInfo(VeinLibHandle* lib, const char* text, int userId) {
  if (!text || !*text) return -1;
  // Without such a part the user's extra data is not written by this call, and the extra-data
  // result never affects the return value.
  std::string ex;
  // A part longer than the 88 bytes of extra data is not stored.
  if (ExInfoPart(text, &ex) && ex.size() <= static_cast<size_t>(kFvExInfoMax))
    SetUserExtraData(lib, userId, reinterpret_cast<const uint8_t*>(ex.data()), static_cast<int>(ex.size()));
  UserInfoRec rec{};
  ParseUserInfoText(&rec, text);
  // Each is cut to one byte, so an admin of 300 is stored as 44.
  unsigned char admin = static_cast<unsigned char>(rec.admin), depart = static_cast<unsigned char>(rec.depart);
  int card = rec.cardno, work = rec.workno, stamp = rec.timestamp;
  return FvCode(NQ_SetUserInfo(lib, userId, &admin, &depart, &card, &work, rec.password, rec.name, rec.uid, &stamp));
}

int FormatLibUserInfo(char* out, VeinLibHandle* lib, int userId) {
  if (!out) return -1;
  unsigned char admin = 0, depart = 0;
  int card = 0, work = 0, stamp = 0;
  char password[13] = {0}, name[16] = {0}, uid[21] = {0};
  const int r = NQ_GetUserInfo(lib, userId, &admin, &depart, &card, &work, password, name, uid, &stamp);
  // Fields a failed read half wrote are cleared, and the text is still written before the error
  // code is returned.
  if (r != 0) {
    admin = depart = 0;
    card = work = stamp = 0;
    password[0] = name[0] = uid[0] = 0;
  }
  // The extra data may fill all 88 bytes: it is read as a text of at most 88 characters.
  char extra[kFvExInfoMax + 1] = {0};
  // Kept only when the stored bytes hold the key; the part then follows the ; after TIMESTAMP.
  if (GetUserExtraData(lib, userId, reinterpret_cast<uint8_t*>(extra), kFvExInfoMax) != 0 ||
      !std::strstr(extra, "EX_INFO:"))
    extra[0] = 0;
  const int n = std::snprintf(out, kFvUserInfoTextSize,
                              "NAME:%s,ADMIN:%d,DEPART:%d,CARDNO:%u,WORKNO:%u,PASSWORD:%s,UID:%s,TIMESTAMP:%u;%s", name,
                              admin, depart, static_cast<unsigned>(card), static_cast<unsigned>(work), password, uid,
                              static_cast<unsigned>(stamp), extra);
  if (r != 0) return FvCode(r);
  // snprintf reports the length it wanted; a cut text reports the kFvUserInfoTextSize - 1 bytes
  // written.
  return n < kFvUserInfoTextSize ? n : kFvUserInfoTextSize - 1;
}

int FV_CreateVeinLib(int capacity) {
  VeinLibHandle* lib = nullptr;
  const int r = NQ_CreateVein(&lib, static_cast<unsigned>(capacity));
  if (r != 0) return FvCode(r);
  const int handle = RegisterFvHandle(lib, FvRecordKind::VeinLib);
  if (handle <= 0) NQ_DestroyVein(lib);  // a full table: the library is not kept
  return handle;
}

int FV_DestroyVeinLib(int handle) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib) return -1;
  NQ_DestroyVein(lib);
  UnregisterFvHandle(handle);
  return 0;
}

int FV_ConfigVeinLib(int handle, const char* config) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || !config) return -1;
  // A key that is absent leaves its value at 0.
  long width = 0, height = 0, offset = 0, chara = 0, study = 0;
  FvKeyInt(config, "EX_WIDTH:", &width);
  FvKeyInt(config, "EX_HEIGHT:", &height);
  FvKeyInt(config, "EX_OFFSET:", &offset);
  FvKeyInt(config, "MAX_CHARA_NUM:", &chara);
  FvKeyInt(config, "MAX_STUDY_NUM:", &study);
  if (width > 68 || height > 36 || offset >= 5 || chara > 6 || study >= 13) return -1;
  // Negative values would reach the core as large bytes.
  if (width < 0 || height < 0 || offset < 0 || chara < 0 || study < 0) return -1;
  // Offset 0 skips this check: width 40, height 20, offset 4 gives 5*10 = 50 and passes, while 68,
  // 36, 4 gives 9*17 = 153 and returns NQ_ERR_PARAM, a positive code unlike the -1 above.
  if (offset > 0 && (height / offset) * (width / offset) > 117) return NQ_ERR_PARAM;
  // Each user's slot of the store holds 12 templates: more would run into the next user's.
  const VeinCoreContext* c = lib->CoreContext;
  // A zero count stands for the core's current value: chara 4 with study 8 gives 12 and passes,
  // chara 6 with study 8 gives 14 and is refused.
  const long reg = chara ? chara : c->MaxReg, update = study ? study : c->MaxUpdate;
  if (reg + update > kMaxTemplatesPerUser) return -1;
  VeinCore_SetConfig(lib->CoreContext, static_cast<uint8_t>(chara), static_cast<uint8_t>(study),
                     static_cast<uint8_t>(study));
  NQ_SetExOffset(lib, static_cast<int>(width), static_cast<int>(height), static_cast<int>(offset));
  return 0;
}

int FV_GetNullID(int handle) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib) return -1;
  int id = 0;
  const int r = NQ_GetEnptyID(lib, &id, 0, 0);
  return r != 0 ? FvCode(r) : id;
}

int FV_GetUserNum(int handle) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib) return -1;
  int users = 0;
  const int r = NQ_GetEnrollNum(lib, nullptr, nullptr, &users, nullptr);
  return r != 0 ? FvCode(r) : users;
}

int FV_SetUserInfo(int handle, int userId, const char* userText) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  // User ids start at 1.
  if (!lib || userId <= 0 || !userText || !*userText) return -1;
  return SetLibUserInfo(lib, userText, userId);
}

int FV_GetUserInfo(int handle, int userId, char* out) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || userId <= 0 || !out) return -1;
  return FormatLibUserInfo(out, lib, userId);
}

int FV_ImportVeinTemp(int handle, int userId, const char* tpl, const char* userText) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || userId < 1 || !tpl) return -1;
  long size = 0;
  int length;
  // A nonzero TEMP_SIZE: in the user text sets the length; otherwise the template is measured as a
  // text.
  if (userText && FvKeyInt(userText, "TEMP_SIZE:", &size) && size != 0) {
    // A raw template may hold zero bytes, so its length comes with it.
    if (size < 0 || size > kVeinLibCharaBuffer) return -static_cast<int>(NQ_ERR_PARAM);
    length = static_cast<int>(size);
  } else {
    length = TextLength(tpl);
    if (length < 0) return length;
  }
  const int r = NQ_SaveEnrollData(lib, userId, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(tpl)),
                                  static_cast<unsigned short>(length));
  if (r != 0) return FvCode(r);
  // Applied only after the template is stored; its result does not change the 0 returned.
  if (userText) FV_SetUserInfo(handle, userId, userText);
  return 0;
}

int FV_ExportVeinTemp(int handle, int userId, char* out) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || userId <= 0 || !out) return -1;
  std::vector<uint8_t> blob(kFvTemplateArea, 0);
  int length = 0;
  const int r = NQ_GetEnrollData(lib, userId, blob.data(), &length);
  if (r != 0) return FvCode(r);
  return EncodeBase64(blob.data(), out, length);
}

int FV_CleanVeinTemp(int handle, int userId) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || userId < 0) return -1;
  // Id 0 deletes every id from 1 to the capacity, ignoring each result; a failed capacity query
  // deletes nothing and still returns 0.
  if (userId > 0) return FvCode(NQ_DelEnrollData(lib, userId));
  int capacity = 0;
  NQ_GetEnrollNum(lib, &capacity, nullptr, nullptr, nullptr);
  for (int id = 1; id <= capacity; ++id) NQ_DelEnrollData(lib, id);
  return 0;
}

int FV_SearchUser(int handle, const char* chara, int security, char* infoOut) {
  VeinLibHandle* lib = FindFvVeinLib(handle);
  if (!lib || !chara) return -1;
  // A level outside 1..5, such as 0 or 7, becomes 2; it is set on the library and stays for later
  // calls on the handle.
  if (security < 1 || security > 5) security = 2;
  NQ_SetSecurity(lib, security);
  int id = 0;
  const int r = NQ_Verify(lib, &id, reinterpret_cast<unsigned char*>(const_cast<char*>(chara)),
                          static_cast<int>(std::strlen(chara)), 0, nullptr);
  if (r != 0) return FvCode(r);
  // The matched id is returned whatever the info lookup gives.
  if (infoOut) FV_GetUserInfo(handle, id, infoOut);
  return id;
}
