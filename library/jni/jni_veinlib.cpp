// Java natives of the host vein library: libraries, templates, user texts and matching.
#include <algorithm>
#include <cstring>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"

using namespace kjni;

namespace {
// Template texts travel in 40960-byte areas (raised to what the calls can write); a template
// given in is at most 40959 characters.
constexpr size_t kTemplateIn = 40960;
constexpr size_t kTemplateArea = std::max<size_t>(kTemplateIn, KESTRUM_TEMPLATE_TEXT_SIZE);
// A user text handed back by the library.
constexpr size_t kUserTextRoom = KESTRUM_USER_INFO_TEXT_SIZE;

// The information bytes of the template calls: a text of 1 to 254 bytes, else an empty text.
std::string InfoText(const Bytes& info, jlong length) {
  int n = Low32(length);
  if (info.null() || n < 1 || n > 254 || n > info.size()) return std::string();
  return std::string(info.chars(), strnlen(info.chars(), static_cast<size_t>(n)));
}

// A template copied into the area that the call rewrites; false when it does not fit.
bool CopyTemplate(Area& area, const Text& temp) {
  if (temp.null() || static_cast<size_t>(temp.size()) > kTemplateIn - 1) return false;
  std::memcpy(area.get(), temp.get(), static_cast<size_t>(temp.size()));
  return true;
}
}  // namespace

KESTRUM_JNI(jlong, FVCreateVeinLib)(JNIEnv*, jobject, jlong capacity) {
  return HandleResult(FV_CreateVeinLib(Low32(capacity)));
}

KESTRUM_JNI(jlong, FVDestroyVeinLib)(JNIEnv*, jobject, jlong h) { return Result(FV_DestroyVeinLib(Low32(h))); }

KESTRUM_JNI(jlong, FVGetNullID)(JNIEnv*, jobject, jlong h) { return Result(FV_GetNullID(Low32(h))); }

KESTRUM_JNI(jlong, FVGetUserNum)(JNIEnv*, jobject, jlong h) { return Result(FV_GetUserNum(Low32(h))); }

KESTRUM_JNI(jlong, FVCleanVeinTemp)(JNIEnv*, jobject, jlong h, jlong id) {
  return Result(FV_CleanVeinTemp(Low32(h), Low32(id)));
}

KESTRUM_JNI(jlong, FVImportVeinTemp)(JNIEnv* env, jobject, jlong h, jlong id, jstring temp) {
  Text t(env, temp);
  return Result(FV_ImportVeinTemp(Low32(h), Low32(id), t.get(), nullptr));
}

KESTRUM_JNI(jstring, FVExportVeinTemp)(JNIEnv* env, jobject, jlong h, jlong id) {
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_ExportVeinTemp(Low32(h), Low32(id), area.get());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVSetUserInfo)(JNIEnv* env, jobject, jlong h, jlong id, jbyteArray info, jlong length) {
  Bytes b(env, info);
  if (b.null()) return -1;
  int n = Low32(length);
  if (n < 1 || n > 255 || n > b.size()) return -2;
  std::string text(b.chars(), static_cast<size_t>(n));
  return Result(FV_SetUserInfo(Low32(h), Low32(id), text.c_str()));
}

KESTRUM_JNI(jlong, FVGetUserInfo)(JNIEnv* env, jobject, jlong h, jlong id, jbyteArray text) {
  Bytes b(env, text);
  if (b.null()) return -1;
  OutArea area(b, kUserTextRoom);
  if (!area.ok()) return -18;
  int r = FV_GetUserInfo(Low32(h), Low32(id), area.chars());
  if (!area.Deliver()) return -18;
  return Result(r);
}

KESTRUM_JNI(jlong, FVGetTempUserInfo)(JNIEnv* env, jobject, jstring temp, jbyteArray text) {
  Text t(env, temp);
  Bytes b(env, text);
  if (t.null() || b.null()) return -1;
  OutArea area(b, kUserTextRoom);
  if (!area.ok()) return -18;
  int r = FV_GetTempUserInfo(t.get(), area.chars());
  if (!area.Deliver()) return -18;
  return Result(r);
}

KESTRUM_JNI(jstring, FVSetTempUserInfo)(JNIEnv* env, jobject, jstring temp, jbyteArray info, jlong length) {
  Text t(env, temp);
  Bytes b(env, info);
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  if (!CopyTemplate(area, t)) return NumberText(env, -1);
  std::string text = InfoText(b, length);
  // Without information there is nothing to set (the call would refuse the empty text and
  // leave the area as it is): the area, the template as given, is the result.
  if (text.empty()) return NewString(env, area.get(), area.size());
  int r = FV_SetTempUserInfo(area.get(), text.c_str());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVSearchUser)(JNIEnv* env, jobject, jlong h, jstring chara, jlong security) {
  Text c(env, chara);
  return Result(FV_SearchUser(Low32(h), c.get(), Low32(security), nullptr));
}

KESTRUM_JNI(jstring, FVVerifyUser)(JNIEnv* env, jobject, jstring temp, jstring chara, jlong level) {
  Text t(env, temp), c(env, chara);
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_VerifyUser(t.get(), c.get(), Low32(level), area.get(), nullptr);
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVCreateVeinTemp)(JNIEnv* env, jobject, jstring c1, jstring c2, jstring c3, jbyteArray info,
                              jlong length) {
  Text a(env, c1), b(env, c2), c(env, c3);
  Bytes i(env, info);
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  std::string text = InfoText(i, length);
  int r = FV_CreateVeinTemp(a.get(), b.get(), c.get(), area.get(), text.c_str());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVAddCharaToTemp)(JNIEnv* env, jobject, jstring temp, jstring chara, jbyteArray info, jlong length) {
  Text t(env, temp), c(env, chara);
  Bytes i(env, info);
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  if (!CopyTemplate(area, t)) return NumberText(env, -1);
  std::string text = InfoText(i, length);
  int r = FV_AddCharaToTemp(area.get(), c.get(), text.c_str());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVCharaMatch)(JNIEnv* env, jobject, jstring c1, jstring c2, jlong score) {
  Text a(env, c1), b(env, c2);
  return Result(FV_CharaMatch(a.get(), b.get(), Low32(score)));
}

KESTRUM_JNI(jlong, FVVeinImgMatch)(JNIEnv* env, jobject, jstring image1, jstring image2, jlong level) {
  Text a(env, image1), b(env, image2);
  if (a.null() || b.null()) return -1;
  return Result(FV_VeinImgMatch(a.get(), b.get(), Low32(level)));
}

// Template-to-template matching is not offered to Java: the native answers -1 whatever it is given.
KESTRUM_JNI(jlong, FVTempMatch)(JNIEnv*, jobject, jstring, jstring, jlong) { return -1; }
