// DevCommand: the one request and one reply that every device call is built on.
#include <cstring>

#include "library/device_calls/device_calls.h"

int DevCommand(int addr, int cmd, const uint8_t* data, int len, uint8_t* reply, DeviceHandle* h) {
  uint8_t area[16] = {0};
  if (data && len > 0) std::memcpy(area, data, static_cast<size_t>(len > 16 ? 16 : len));
  int r = NQ_SendPacket(addr, cmd, 0, len, area, h);
  if (r != 0) return r;
  uint8_t pack[kPackSize];
  r = NQ_RecvPacket(addr, pack, h);
  if (r != 0) return r;
  std::memcpy(reply, pack + 6, kPackDataSize);
  return 0;
}
