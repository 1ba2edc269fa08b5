// LinkSend / LinkRecv: raw bytes over the handle's link, with the debug dumps.
#include <cstring>

#include "library/link/link.h"
#include "library/protocol/commands.h"
#include "library/util/util.h"

namespace {
// The dump of a connect packet shows its password bytes as "**" so no password reaches the log.
void DumpSent(const uint8_t* bytes, int len) {
  WriteDebugLog("SEND(HEX):");
  if (len == kPackSize && bytes[0] == 0xBB && bytes[1] == 0xAA && bytes[3] == NQ_CMD_CONNECT) {
    for (int i = 0; i < len; ++i) {
      if (i >= 6 && i < 22)
        WriteDebugLog("** ");
      else
        WriteDebugLog("%02X ", bytes[i]);
    }
    WriteDebugLog("\n");
    return;
  }
  DumpHexToLog(bytes, len);
}
}  // namespace

int LinkSend(DeviceHandle* h, const uint8_t* bytes, int len) {
  if (!h || h->link == 0 || !bytes || len <= 0) return -1;
  if (DebugLevel() > 0) DumpSent(bytes, len);
  switch (h->linkKind) {
    case kLinkTcp:
      return SocketWrite(static_cast<int>(h->link), bytes, len) == 0 ? len : 0;
    default:
      return -1;
  }
}

int LinkRecv(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs) {
  if (!h || h->link == 0 || !buf || len <= 0) return -1;
  int r = -1;
  switch (h->linkKind) {
    case kLinkTcp:
      r = SocketRead(static_cast<int>(h->link), buf, len, timeoutMs);
      break;
    default:
      break;
  }
  if (DebugLevel() > 0) {
    WriteDebugLog("RECV(HEX):");
    DumpHexToLog(buf, r > 0 ? r : 0);
  }
  return r;
}

void LinkCloseHandleLink(DeviceHandle* h) {
  if (!h || h->link == 0) return;
  if (h->linkKind == kLinkTcp) SocketCloseWait(static_cast<int>(h->link));
}
