// Text-API vein calls without a library handle: each works on user 1 of a temporary
// one-user library that it destroys before it returns. Also FV_WriteDevTemp, which merges
// a user text into a template on its way to a module.
#include <cstring>
#include <memory>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/text_api/text_api.h"
#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// A one-user library for the length of one call.
struct TempLib {
  VeinLibHandle* h = nullptr;
  int code = 0;
  TempLib() { code = NQ_CreateVein(&h, 1); }
  ~TempLib() {
    if (h) NQ_DestroyVein(h);
  }
  TempLib(const TempLib&) = delete;
  TempLib& operator=(const TempLib&) = delete;
  bool ok() const { return code == 0 && h; }
};

unsigned char* Bytes(const char* text) { return reinterpret_cast<unsigned char*>(const_cast<char*>(text)); }

// A template or characteristic text as the library takes it: its length, or minus 5 for
// a text longer than any template.
int InputLength(const char* text) {
  const size_t n = std::strlen(text);
  return n > static_cast<size_t>(kVeinLibCharaBuffer) ? -static_cast<int>(NQ_ERR_PARAM) : static_cast<int>(n);
}

// Stores a template text as user 1: 0 or minus the code.
int StoreTemplate(VeinLibHandle* lib, const char* tpl) {
  const int n = InputLength(tpl);
  if (n < 0) return n;
  return FvCode(NQ_SaveEnrollData(lib, 1, 0, Bytes(tpl), static_cast<unsigned short>(n)));
}

// User 1's template as Base64 into out: its length, or minus the code. *bytes gets the
// template's byte length.
int ExportBase64(VeinLibHandle* lib, char* out, int* bytes = nullptr) {
  std::vector<uint8_t> blob(kFvTemplateArea, 0);
  int length = 0;
  const int r = NQ_GetEnrollData(lib, 1, blob.data(), &length);
  if (r != 0) {
    WriteDebugLog("NQ_GetEnrollData ret %d\n", r);
    return FvCode(r);
  }
  if (bytes) *bytes = length;
  return out ? EncodeBase64(blob.data(), out, length) : length;
}

// Adds a characteristic text to user 1's enrolment: 0 or minus the code.
int EnrolText(VeinLibHandle* lib, const char* chara) {
  const int n = InputLength(chara);
  if (n < 0) return n;
  return FvCode(NQ_Enroll(lib, 1, Bytes(chara), n, 0, nullptr));
}

int Commit(VeinLibHandle* lib) {
  const int r = NQ_SaveEnrollData(lib, 1, 0, nullptr, 0);
  if (r != 0) WriteDebugLog("NQ_SaveEnrollData ret %d\n", r);
  return FvCode(r);
}
}  // namespace

int MatchCharaPiece(uint8_t* chara, int length, VeinLibHandle* lib) {
  const uint16_t r = VeinCore_SetChara(lib->CoreContext, chara, static_cast<uint16_t>(length));
  if (r != 0) {
    WriteDebugLog("NQ_SetChara %d, %d\n", r, length);
    return 0;
  }
  lib->SearchRecord = VeinSearch{};
  lib->SearchRecord.UserId = 0;
  lib->SearchRecord.Depart = 255;
  lib->SearchRecord.Admin = 255;
  return VeinCore_Search(lib->CoreContext, &lib->SearchRecord) > 0 ? 1 : 0;
}

int FV_GetTempUserInfo(const char* tpl, char* out) {
  if (!tpl || !out) return -1;
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  const int r = StoreTemplate(lib.h, tpl);
  if (r != 0) return r;
  return FormatLibUserInfo(out, lib.h, 1);
}

int FV_SetTempUserInfo(char* tpl, const char* userText) {
  if (!tpl || !userText) return -1;
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  int r = StoreTemplate(lib.h, tpl);
  if (r != 0) return r;
  r = SetLibUserInfo(lib.h, userText, 1);
  if (r != 0) return r;
  return ExportBase64(lib.h, tpl);
}

int FV_CreateVeinTemp(const char* c1, const char* c2, const char* c3, char* out, const char* userText) {
  if ((!c1 && !c2 && !c3) || !out) return -1;
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  for (const char* c : {c1, c2, c3}) {
    if (!c || !*c) continue;
    const int r = EnrolText(lib.h, c);
    if (r != 0) return r;
  }
  const int r = Commit(lib.h);
  if (r != 0) return r;
  if (userText) SetLibUserInfo(lib.h, userText, 1);
  return ExportBase64(lib.h, out);
}

int FV_AddCharaToTemp(char* tpl, const char* chara, const char* userText) {
  if (!tpl || !chara) return -1;
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  if (*tpl) {
    const int r = StoreTemplate(lib.h, tpl);
    WriteDebugLog("NQ_SaveEnrollData ret:%d\n", -r);
    if (r != 0) return r;
  }
  if (*chara) {
    // The characteristic joins the template's own captures: the stored record becomes the
    // open enrolment first (a commit stores only what the open enrolment holds).
    if (*tpl) VeinCore_ReopenEnrollment(lib.h->CoreContext, 0);
    int r = EnrolText(lib.h, chara);
    if (r != 0) return r;
    r = Commit(lib.h);
    if (r != 0) return r;
  }
  if (userText) SetLibUserInfo(lib.h, userText, 1);
  return ExportBase64(lib.h, tpl);
}

int FV_CharaMatch(const char* c1, const char* c2, int score) {
  if (!c1 || !c2) return -1;
  WriteDebugLog("FV_CharaMatch Score:%d\n", score);
  if (score < 10) score = 10;
  if (score > 255) score = 255;  // the threshold is one byte: never wrapped to a lower one
  const size_t n1 = std::strlen(c1), n2 = std::strlen(c2);
  if (n1 > static_cast<size_t>(kFvCharaTextMax) || n2 > static_cast<size_t>(kFvCharaTextMax)) return -3;
  uint8_t a[kFvCharaTextMax + 1] = {0}, b[kFvCharaTextMax + 1] = {0};
  std::memcpy(a, c1, n1);
  std::memcpy(b, c2, n2);
  int la = static_cast<int>(n1), lb = static_cast<int>(n2);
  NormalizeVeinData(a, &la);
  NormalizeVeinData(b, &lb);
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  const uint16_t r =
      VeinCore_CharaMatch(lib.h->CoreContext, a, b, static_cast<uint16_t>(la), static_cast<uint8_t>(score));
  return r == 0 ? 0 : -static_cast<int>(r);
}

int FV_TempMatch(const char* tplA, const char* tplB, int security) {
  if (!tplA || !tplB) return -1;
  WriteDebugLog("FV_TempMatch lTh:%d\n", security);
  TempLib lib;
  if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
  const int na = InputLength(tplA);
  std::vector<uint8_t> pieces(20000, 0);
  int length = 0;
  if (na < 0 || NQ_ExportCharaData(lib.h, Bytes(tplA), static_cast<unsigned short>(na), pieces.data(), &length) != 0 ||
      length < 1)
    return -3;
  NQ_SetSecurity(lib.h, security);
  StoreTemplate(lib.h, tplB);
  int matches = 0;
  for (int i = 0; i < 3 && static_cast<size_t>(i + 1) * static_cast<size_t>(length) <= pieces.size(); ++i)
    matches += MatchCharaPiece(pieces.data() + i * length, length, lib.h);
  return matches > 0 ? matches : -1;
}

int FV_WriteDevTemp(int handle, int userId, const char* tpl, const char* userText) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || userId <= 0 || !tpl) return -1;
  int length = InputLength(tpl);
  if (length < 0) return length;
  std::vector<uint8_t> buf(kFvTemplateArea + 1, 0);
  std::memcpy(buf.data(), tpl, static_cast<size_t>(length));
  NormalizeVeinData(buf.data(), &length);
  if (userText) {
    TempLib lib;
    if (!lib.ok()) return FvCode(lib.code ? lib.code : NQ_ERR_MEMORY);
    const int r = FvCode(NQ_SaveEnrollData(lib.h, 1, 0, buf.data(), static_cast<unsigned short>(length)));
    if (r != 0) return r;
    SetLibUserInfo(lib.h, userText, 1);
    std::fill(buf.begin(), buf.end(), 0);
    NQ_GetEnrollData(lib.h, 1, buf.data(), &length);
  }
  // Modules keep enrol data in their own form (AES only, three templates): a template
  // the library packed is repacked into it, or the module refuses it.
  std::vector<uint8_t> module(kFvTemplateArea, 0);
  if (NQ_DecodeEnrollData(buf.data(), module.data()) <= 0) return -static_cast<int>(NQ_ERR_DATA);
  const int r = NQ_WriteDevEnrollData(rec->devAddress, userId, module.data(), rec);
  PlatSleepMs(50);
  return FvCode(r);
}
