// Java natives of the hex and Base64 codecs.
#include <algorithm>
#include <cstring>
#include <string>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"

using namespace kjni;

KESTRUM_JNI(jlong, FVAsciiToHex)(JNIEnv* env, jobject, jstring hex, jbyteArray out) {
  Text h(env, hex);
  Bytes o(env, out);
  if (h.null() || o.null()) return -1;
  // Two digits a byte, an odd last digit paired with 0.
  OutArea area(o, static_cast<size_t>(h.size()) / 2 + 2);
  if (!area.ok()) return -18;
  int r = FV_AsciiToHex(h.get(), area.data());
  if (!area.Deliver()) return -18;
  return Result(r);
}

KESTRUM_JNI(jstring, FVHexToAscii)(JNIEnv* env, jobject, jbyteArray data, jlong length) {
  Bytes d(env, data);
  int n = Low32(length);
  if (d.null() || n <= 0 || n > d.size()) return nullptr;
  Area area(2 * static_cast<size_t>(n) + 64);
  if (!area.ok()) return nullptr;
  FV_HexToAscii(d.data(), n, area.get());
  if (area.get()[0] == 0) return nullptr;
  return NewString(env, area.get(), area.size());
}

KESTRUM_JNI(jlong, FVDecodeBase64)(JNIEnv* env, jobject, jstring text, jbyteArray out) {
  Text t(env, text);
  Bytes o(env, out);
  if (t.null() || o.null()) return -1;
  // Three bytes for every four characters, and the zero byte written behind them.
  OutArea area(o, 3 * (static_cast<size_t>(t.size()) / 4 + 1) + 1);
  if (!area.ok()) return -18;
  int r = DecodeBase64(t.get(), area.data(), t.size());
  if (!area.Deliver()) return -18;
  return Result(r);
}

KESTRUM_JNI(jstring, FVEncodeBase64)(JNIEnv* env, jobject, jbyteArray data, jlong length) {
  Bytes d(env, data);
  int n = Low32(length);
  if (d.null() || n <= 0 || n > d.size()) return nullptr;
  // EncodeBase64 writes the text and four zero bytes behind it.
  Area area(Base64Room(static_cast<size_t>(n)));
  if (!area.ok()) return nullptr;
  EncodeBase64(d.data(), area.get(), n);
  if (area.get()[0] == 0) return nullptr;
  return NewString(env, area.get(), area.size());
}
