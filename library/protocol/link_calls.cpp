// LinkSend / LinkRecv: raw bytes over the handle's link through its kind's table, with the
// debug dumps.
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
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

}  // namespace

int LinkSend(DeviceHandle* h, const uint8_t* bytes, int len) {
  if (!h || !h->link || !h->ops || !bytes || len <= 0) return -1;
  if (DebugLevel() > 0) DumpSent(bytes, len);
  return h->ops->send(h->link, bytes, len);
}

int LinkRecv(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs) {
  if (!h || !h->link || !h->ops || !buf || len <= 0) return -1;
  int r = h->ops->recv(h->link, buf, len, timeoutMs);
  if (DebugLevel() > 0) {
    WriteDebugLog("RECV(HEX):");
    DumpHexToLog(buf, r > 0 ? r : 0);
  }
  return r;
}

void NQP_CloseLink(DeviceHandle* h) {
  if (!h || !h->link) return;
  if (h->ops) h->ops->close(h->link);
  h->link = nullptr;
}
