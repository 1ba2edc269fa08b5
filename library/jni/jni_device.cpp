// Java natives of the device calls: connection, raw packets, sounds and lights, users,
// templates, log, flash, firmware, parameters and fingerprint-module commands.
#include <algorithm>
#include <cstring>
#include <string>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"

using namespace kjni;

namespace {
// Result areas of the String natives: the Java class's sizes, raised to what the wrapped
// call can write (a characteristic or a template in Base64 is longer than its area).
constexpr size_t kReplyArea = std::max<size_t>(2000, FV_RECV_HEX_SIZE);
constexpr size_t kCharaArea = std::max<size_t>(2000, FV_CHARA_BASE64_SIZE);
constexpr size_t kParamArea = std::max<size_t>(2000, KESTRUM_DEVPARAM_TEXT_SIZE);
constexpr size_t kTemplateArea = std::max<size_t>(20000, FV_TEMPLATE_BASE64_SIZE);
// Fingerprint-module commands move up to two 73728-byte image areas through the buffer.
constexpr size_t kSynoRoom = 2 * 73728 + 4096;
}  // namespace

KESTRUM_JNI(jlong, FVSetDebug)(JNIEnv*, jobject, jlong on) { return Result(FV_SetDebug(Low32(on))); }

KESTRUM_JNI(jlong, FVCloseDev)(JNIEnv*, jobject, jlong h) { return Result(FV_CloseDev(Low32(h))); }

KESTRUM_JNI(jlong, FVPlayDevSound)(JNIEnv*, jobject, jlong h, jlong sound) {
  return Result(FV_PlayDevSound(Low32(h), Low32(sound)));
}

KESTRUM_JNI(jlong, FVCtrlDevLed)(JNIEnv*, jobject, jlong h, jlong mode, jlong v1, jlong v2, jlong v3) {
  return Result(FV_CtrlDevLed(Low32(h), Low32(mode), Low32(v1), Low32(v2), Low32(v3)));
}

KESTRUM_JNI(jlong, FVCheckFinger)(JNIEnv*, jobject, jlong h) { return Result(FV_CheckFinger(Low32(h))); }

KESTRUM_JNI(jlong, FVDeleteDevTemp)(JNIEnv*, jobject, jlong h, jlong id) {
  return Result(FV_DeleteDevTemp(Low32(h), Low32(id)));
}

KESTRUM_JNI(jlong, FVGetDevHandleSocket)(JNIEnv*, jobject, jlong h) {
  return Result(FV_GetDevHandleSocket(Low32(h)));
}

KESTRUM_JNI(jlong, FVConnectDev)(JNIEnv* env, jobject, jstring type, jstring password) {
  Text t(env, type), p(env, password);
  return HandleResult(FV_ConnectDev(t.get(), p.get()));
}

KESTRUM_JNI(jlong, FVSetDevAddr)(JNIEnv* env, jobject, jlong h, jlong address, jstring password) {
  Text p(env, password);
  return Result(FV_SetDevAddr(Low32(h), Low32(address), p.get()));
}

KESTRUM_JNI(jlong, FVSendCmdPacket)(JNIEnv* env, jobject, jlong h, jlong cmd, jstring data) {
  Text d(env, data);
  return Result(FV_SendCmdPacket(Low32(h), Low32(cmd), d.get()));
}

KESTRUM_JNI(jstring, FVRecvCmdPacket)(JNIEnv* env, jobject, jlong h, jlong timeout) {
  Area area(kReplyArea);
  if (!area.ok()) return nullptr;
  int r = FV_RecvCmdPacket(Low32(h), area.get(), Low32(timeout));
  return r > 0 ? NewString(env, area.get(), area.size()) : nullptr;
}

KESTRUM_JNI(jlong, FVRecvUartData)(JNIEnv* env, jobject, jlong h, jbyteArray buffer, jlong length, jlong timeout) {
  Bytes b(env, buffer);
  int n = Low32(length);
  // The receive takes up to length bytes: never more than the array holds.
  if (!b.null() && (n < 0 || n > b.size())) return -1;
  return Result(FV_RecvUartData(Low32(h), b.data(), n, Low32(timeout)));
}

KESTRUM_JNI(jstring, FVGetDevParam)(JNIEnv* env, jobject, jlong h) {
  Area area(kParamArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetDevParam(Low32(h), area.get());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVSetDevParam)(JNIEnv* env, jobject, jlong h, jstring params) {
  Text p(env, params);
  return Result(FV_SetDevParam(Low32(h), p.get()));
}

KESTRUM_JNI(jstring, FVGetVeinChara)(JNIEnv* env, jobject, jlong h, jlong timeout) {
  Area area(kCharaArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetVeinChara(Low32(h), area.get(), Low32(timeout));
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jstring, FVReadDevTemp)(JNIEnv* env, jobject, jlong h, jlong id) {
  // Empty on entry, so the enrolled (not the learned) template is read.
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_ReadDevTemp(Low32(h), Low32(id), area.get());
  return TextResult(env, r, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVWriteDevTemp)(JNIEnv* env, jobject, jlong h, jlong id, jstring temp) {
  Text t(env, temp);
  return Result(FV_WriteDevTemp(Low32(h), Low32(id), t.get(), nullptr));
}

KESTRUM_JNI(jlong, FVGetDevDebugInfo)(JNIEnv* env, jobject, jlong h, jstring path) {
  Text p(env, path);
  // An empty text would select a caller buffer, which a Java String cannot be.
  if (p.null() || p.size() == 0) return -1;
  return Result(FV_GetDevDebugInfo(Low32(h), const_cast<char*>(p.get())));
}

KESTRUM_JNI(jlong, FVUpgrade)(JNIEnv* env, jobject, jlong h, jstring file) {
  Text f(env, file);
  return Result(FV_Upgrade(Low32(h), f.get()));
}

KESTRUM_JNI(jlong, FVReadDevLog)(JNIEnv* env, jobject, jlong h, jstring from, jstring to, jbyteArray text) {
  Text f(env, from), t(env, to);
  Bytes out(env, text);
  if (out.null()) return Result(FV_ReadDevLog(Low32(h), f.get(), t.get(), nullptr));
  // The call writes one line per record and does not know the array's size: ask for the
  // record count first and give it room for that many lines (and a few that may arrive).
  int count = FV_ReadDevLog(Low32(h), f.get(), t.get(), nullptr);
  if (count <= 0) return Result(count);
  OutArea area(out, (static_cast<size_t>(count) + 64) * FV_LOG_LINE_MAX);
  if (!area.ok()) return -18;
  int r = FV_ReadDevLog(Low32(h), f.get(), t.get(), area.chars());
  if (!area.Deliver()) return -18;
  return Result(r);
}

KESTRUM_JNI(jlong, FVWriteDevUserInfo)(JNIEnv* env, jobject, jlong h, jlong first, jlong count, jbyteArray text,
                                jlong length) {
  Bytes b(env, text);
  if (b.null()) return -1;
  int n = Low32(length);
  if (n < 0 || n > b.size()) return -1;
  std::string copy(b.chars(), static_cast<size_t>(n));
  return Result(FV_WriteDevUserInfo(Low32(h), Low32(first), Low32(count), copy.c_str()));
}

KESTRUM_JNI(jlong, FVReadDevUserInfo)(JNIEnv* env, jobject, jlong h, jlong first, jlong count, jbyteArray text) {
  Bytes b(env, text);
  if (b.null()) return -1;
  int n = Low32(count);
  // One line per user read, never more than the count asked for.
  size_t lines = n > 0 ? static_cast<size_t>(n) : 0;
  if (lines > FV_MAX_USER_COUNT) return -1;
  OutArea area(b, lines * FV_USER_LINE_MAX + 1);
  if (!area.ok()) return -18;
  int r = FV_ReadDevUserInfo(Low32(h), Low32(first), n, area.chars());
  if (!area.Deliver()) return -18;
  if (r > 0) r = static_cast<int>(strnlen(b.chars(), static_cast<size_t>(b.size())));
  return Result(r);
}

KESTRUM_JNI(jlong, FVReadDevFlashData)(JNIEnv* env, jobject, jlong h, jbyteArray buffer, jlong offset, jlong length) {
  Bytes b(env, buffer);
  if (b.null()) return -1;
  int n = Low32(length);
  if (n < 0 || n > b.size()) return -1;
  return Result(FV_ReadDevFlashData(Low32(h), b.data(), Low32(offset), n));
}

KESTRUM_JNI(jlong, FVWriteDevFlashData)(JNIEnv* env, jobject, jlong h, jbyteArray buffer, jlong offset, jlong length) {
  Bytes b(env, buffer);
  if (b.null()) return -1;
  int n = Low32(length);
  if (n < 0 || n > b.size()) return -1;
  return Result(FV_WriteDevFlashData(Low32(h), b.data(), Low32(offset), n));
}

KESTRUM_JNI(jlong, FPSynoCmd)(JNIEnv* env, jobject, jlong h, jstring cmd, jbyteArray buffer) {
  Text c(env, cmd);
  if (c.null()) return -1;
  Bytes b(env, buffer);
  if (b.null()) return Result(FP_SynoCmd(Low32(h), c.get(), nullptr));
  OutArea area(b, kSynoRoom);
  if (!area.ok()) return -18;
  int r = FP_SynoCmd(Low32(h), c.get(), area.chars());
  if (!area.Deliver()) return -18;
  return Result(r);
}
