#include "demo/device_request.h"

int SendRequest(int cmd, const uint8_t* data, int len, uint8_t* pack, int addr) {
  if (addr < 0) addr = DevAddr();
  if (NQ_SendPacket(addr, cmd, 0, len, data, g_hDevice) != 0) return kSendFailed;
  if (!pack) return kRequestOk;
  if (NQ_RecvPacket(addr, pack, g_hDevice) != 0) return kRecvFailed;
  return kRequestOk;
}
