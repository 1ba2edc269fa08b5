#include "demo/device_request.h"

#include <cstring>

int SendRequest(int cmd, const uint8_t* data, int len, uint8_t* pack, int addr) {
  if (addr < 0) addr = DevAddr();
  // The packet carries all 16 data bytes: the request's, then zeros.
  uint8_t bytes[kPacketDataBytes] = {0};
  if (data && len > 0) std::memcpy(bytes, data, static_cast<size_t>(len < kPacketDataBytes ? len : kPacketDataBytes));
  if (NQ_SendPacket(addr, cmd, 0, len, bytes, g_hDevice) != 0) return kSendFailed;
  if (!pack) return kRequestOk;
  if (NQ_RecvPacket(addr, pack, g_hDevice) != 0) return kRecvFailed;
  return kRequestOk;
}
