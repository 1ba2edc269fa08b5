// Java natives of the network calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "library/jni/jni_args.h"
#include "library/jni/jni_wrapped.h"
#include "library/net/net.h"

using namespace kjni;

namespace {
// A received message: command as hex digits, a serial number of up to 255 bytes, and data
// as Base64, hex or an image text; the library writes nothing past these rooms.
constexpr size_t kCmdRoom = 64;
constexpr size_t kSnRoom = KESTRUM_NET_SN_MAX;
constexpr size_t kDataRoom = 1 << 20;
static_assert(kCmdRoom >= KESTRUM_NET_CMD_MAX && kDataRoom >= KESTRUM_NET_DATA_MAX, "rooms of a received message");
constexpr size_t kTemplateArea = std::max<size_t>(40960, KESTRUM_TEMPLATE_TEXT_SIZE);
}  // namespace

KESTRUM_JNI(jlong, FVSocketServerInit)(JNIEnv* env, jobject, jlong port, jstring text) {
  Text t(env, text);
  return HandleResult(FV_SocketServerInit(Low32(port), t.get()));
}

KESTRUM_JNI(jlong, FVSocketAccept)(JNIEnv*, jobject, jlong listen) {
  // Java gets no information text: without an area the accept leaves a first net packet
  // waiting, so the next FVSocketRecvPack delivers it.
  return Result(FV_SocketAccept(Low32(listen), nullptr));
}

KESTRUM_JNI(jlong, FVSocketClose)(JNIEnv*, jobject, jlong s) { return Result(FV_SocketClose(Low32(s))); }

KESTRUM_JNI(jlong, FVSocketRecvPack)(JNIEnv* env, jobject, jlong s, jbyteArray cmd, jbyteArray sn, jbyteArray data) {
  Bytes c(env, cmd), n(env, sn), d(env, data);
  OutArea ca(c, kCmdRoom), na(n, kSnRoom), da(d, kDataRoom);
  if (!ca.ok() || !na.ok() || !da.ok()) return -18;
  int r = FV_SocketRecvPack(Low32(s), c.null() ? nullptr : ca.chars(), n.null() ? nullptr : na.chars(),
                            d.null() ? nullptr : da.chars());
  // Every area that fits is delivered, whatever the others do.
  const bool cmdFits = c.null() || ca.Deliver();
  const bool snFits = n.null() || na.Deliver();
  const bool dataFits = d.null() || da.Deliver();
  return cmdFits && snFits && dataFits ? Result(r) : -18;
}

KESTRUM_JNI(jlong, FVSocketSendPack)(JNIEnv* env, jobject, jlong s, jlong cmd, jstring data) {
  const int sock = Low32(s);
  // WebSocket text frames are UTF-8 (RFC 6455); net-packet and HTTP peers get the library's
  // code page.
  Text d(env, data, GetSocketKind(sock) == kKindWebSocket ? CodePage::kUtf8 : CodePage::kLibrary);
  return Result(FV_SocketSendPack(sock, Low32(cmd), d.get()));
}

KESTRUM_JNI(jlong, FVSocketConnect)(JNIEnv* env, jobject, jstring host, jlong port) {
  Text h(env, host);
  return Result(FV_SocketConnect(h.get(), Low32(port)));
}

KESTRUM_JNI(jlong, FVNetPackParse)(JNIEnv* env, jobject, jbyteArray packet, jlong length, jbyteArray cmd,
                            jbyteArray sn, jbyteArray data) {
  Bytes p(env, packet), c(env, cmd), n(env, sn), d(env, data);
  int len = Low32(length);
  // The parser reads len bytes of the packet (and writes one of them).
  if (p.null() || len < 0 || len > p.size()) return -1;
  OutArea ca(c, kCmdRoom), na(n, kSnRoom), da(d, 2 * static_cast<size_t>(len) + kDataRoom);
  if (!ca.ok() || !na.ok() || !da.ok()) return -18;
  int r = FV_NetPackParse(p.chars(), len, c.null() ? nullptr : ca.chars(), n.null() ? nullptr : na.chars(),
                          d.null() ? nullptr : da.chars());
  // Every area that fits is delivered, whatever the others do.
  const bool cmdFits = c.null() || ca.Deliver();
  const bool snFits = n.null() || na.Deliver();
  const bool dataFits = d.null() || da.Deliver();
  return cmdFits && snFits && dataFits ? Result(r) : -18;
}

KESTRUM_JNI(jstring, FVGetTempFormNet)(JNIEnv* env, jobject, jlong h) {
  Area area(kTemplateArea);
  if (!area.ok()) return NumberText(env, -18);
  int r = FV_GetTempFormNet(Low32(h), area.get());
  return TextResult(env, r, area.get(), area.size());
}
