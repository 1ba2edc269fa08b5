// LinkSend / LinkRecv: raw bytes over the handle's link, with the debug dumps.
#include <cstring>

#include "library/link/link_kinds.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"

namespace {
// Packets that carry a password: the device password of connect, the new and the checked
// password, and a fingerprint module's password commands.
bool CarriesPassword(const uint8_t* b, int len, int* from, int* to) {
  if (len == kPackSize && b[0] == 0xBB && b[1] == 0xAA &&
      (b[3] == NQ_CMD_CONNECT || b[3] == NQ_CMD_SET_PASSWORD || b[3] == NQ_CMD_CHECK_PASSWORD)) {
    *from = 6;
    *to = 22;
    return true;
  }
  // EF 01, address, type 1, length, instruction 0x12 (set) or 0x13 (verify), password, sum.
  if (len >= 12 && b[0] == 0xEF && b[1] == 0x01 && b[6] == 1 && (b[9] == 0x12 || b[9] == 0x13)) {
    *from = 10;
    *to = len - 2;
    return true;
  }
  return false;
}

// The dump of a packet that carries a password shows those bytes as "**".
void DumpSent(const uint8_t* bytes, int len) {
  WriteDebugLog("SEND(HEX):");
  int from = 0, to = 0;
  if (!CarriesPassword(bytes, len, &from, &to)) return DumpHexToLog(bytes, len);
  for (int i = 0; i < len; ++i) {
    if (i >= from && i < to)
      WriteDebugLog("** ");
    else
      WriteDebugLog("%02X ", bytes[i]);
  }
  WriteDebugLog("\n");
}

LinkObject* ObjectOf(DeviceHandle* h) { return reinterpret_cast<LinkObject*>(h->link); }
}  // namespace

int LinkSend(DeviceHandle* h, const uint8_t* bytes, int len) {
  if (!h || h->link == 0 || !bytes || len <= 0) return -1;
  if (DebugLevel() > 0) DumpSent(bytes, len);
  switch (h->linkKind) {
    case kLinkSerial: return SerialSend(ObjectOf(h), bytes, len);
    case kLinkUsb: return UsbSend(ObjectOf(h), bytes, len);
    case kLinkHid: return HidSend(ObjectOf(h), bytes, len);
    case kLinkTcp: return SocketWrite(static_cast<int>(h->link), bytes, len) == 0 ? len : 0;
    default: return -1;
  }
}

int LinkRecv(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs) {
  if (!h || h->link == 0 || !buf || len <= 0) return -1;
  int r = -1;
  switch (h->linkKind) {
    case kLinkSerial: r = SerialRecv(ObjectOf(h), buf, len, timeoutMs); break;
    case kLinkUsb: r = UsbRecv(ObjectOf(h), buf, len, timeoutMs); break;
    case kLinkHid: r = HidRecv(ObjectOf(h), buf, len, timeoutMs); break;
    case kLinkTcp: r = SocketRead(static_cast<int>(h->link), buf, len, timeoutMs); break;
    default: break;
  }
  if (DebugLevel() > 0) {
    WriteDebugLog("RECV(HEX):");
    DumpHexToLog(buf, r > 0 ? r : 0);
  }
  return r;
}

void LinkCloseHandleLink(DeviceHandle* h) {
  if (!h || h->link == 0) return;
  if (h->linkKind == kLinkTcp)
    SocketCloseWait(static_cast<int>(h->link));
  else
    CloseLink(ObjectOf(h));
}
