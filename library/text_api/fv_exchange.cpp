// The reply and finger-state exchanges that the FV_ device calls share.
#include <cstring>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "platform/clock.h"

int RecvReplyInfo(uint8_t* out16, DeviceHandle* rec) {
  uint8_t pack[kPackSize] = {0};
  int r = NQ_RecvPacket(rec->devAddress, pack, rec);
  if (r != 0) return FvCode(r);
  if (out16) std::memcpy(out16, pack + 6, kPackDataSize);
  return pack[5] > kPackDataSize ? static_cast<int>(kPackDataSize) : pack[5];
}

int FvExchange(DeviceHandle* rec, int cmd, const uint8_t* data, int len, uint8_t* reply16) {
  uint8_t area[kPackDataSize] = {0};
  if (len > kPackDataSize) len = kPackDataSize;
  if (data && len > 0) std::memcpy(area, data, static_cast<size_t>(len));
  int r = NQ_SendPacket(rec->devAddress, cmd, 0, len < 0 ? 0 : len, area, rec);
  if (r != 0) return FvCode(r);
  r = RecvReplyInfo(reply16, rec);
  return r < 0 ? r : 0;
}

int FvReplyCode(const uint8_t* reply16) {
  if (reply16[0] == NQ_STATUS_OK) return 0;
  return reply16[1] ? -static_cast<int>(reply16[1]) : -static_cast<int>(NQ_ERR_FAIL);
}

int WaitFingerState(DeviceHandle* rec, int timeoutMs, int wanted) {
  if (timeoutMs < 50) return 0;
  // Polls 50 ms apart until the time-out has passed: the replies' own time counts, so the
  // wait ends within the time-out (and the reply in flight).
  const uint32_t start = PlatTickMs();
  for (;;) {
    int state = NQ_GetFingerStatus(rec->devAddress, rec);
    if (state == wanted) return 0;
    if (state < 0) return NQ_ERR_FAIL;
    const uint32_t elapsed = PlatTickMs() - start;
    if (elapsed >= static_cast<uint32_t>(timeoutMs)) return NQ_ERR_TIMEOUT;
    const uint32_t left = static_cast<uint32_t>(timeoutMs) - elapsed;
    PlatSleepMs(left < 50 ? left : 50);
  }
}
