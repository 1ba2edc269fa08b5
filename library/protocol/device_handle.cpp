// Device records, the busy flag and the packet calls that own the link.
#include <cstdlib>
#include <cstring>

#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// The static default record, used by every call that receives a null handle.
DeviceHandle g_defaultRecord;
}  // namespace

// Every null-handle call shares this one record, with its link and its busy flag.
DeviceHandle* NQP_SelectHandle(DeviceHandle* h) { return h ? h : &g_defaultRecord; }

// calloc zeroes the record, so a new handle starts with no link and not busy.
DeviceHandle* NQP_NewHandle() { return static_cast<DeviceHandle*>(std::calloc(1, sizeof(DeviceHandle))); }

void NQP_FreeHandle(DeviceHandle* h) {
  // The static default record is never freed.
  if (h && h != &g_defaultRecord) std::free(h);
}

// Zeroes every field, the link and the busy flag included.
void NQP_ClearHandle(DeviceHandle* h) {
  if (h) std::memset(h, 0, sizeof *h);
}

int NQP_TryAcquire(DeviceHandle* h) {
  int32_t expected = 0;
  // Compare-exchange from 0 to 1: of concurrent callers, only one gets 0; the others get 1.
  return __atomic_compare_exchange_n(&h->busy, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ? 0 : 1;
}

void NQP_Release(DeviceHandle* h) { __atomic_store_n(&h->busy, 0, __ATOMIC_RELEASE); }

namespace {
// Entry rule of the calls that own the link: 2 closed, 1 busy, 0 owned.
int Enter(DeviceHandle** h) {
  *h = NQP_SelectHandle(*h);
  if (!(*h)->link) return NQ_ERR_NOT_OPEN;
  // A busy record fails at once, without trying the exchange.
  if (__atomic_load_n(&(*h)->busy, __ATOMIC_ACQUIRE) > 0) return NQ_ERR_FAIL;
  return NQP_TryAcquire(*h) == 0 ? NQ_OK : NQ_ERR_FAIL;
}
}  // namespace

// The selected record is written back through h, and that record is the one the caller must
// release.
int NQP_EnterLink(DeviceHandle** h) { return Enter(h); }

int NQ_SendPacket(int addr, int cmd, int reserved, int len, const unsigned char* data, DeviceHandle* h) {
  (void)reserved;
  int e = Enter(&h);
  if (e) return e;
  int r = 1;
  // Up to three tries, stopping at the first 0.
  for (int i = 0; i < 3 && r != 0; ++i) r = NQP_SendPacket(h, addr, cmd, data, len);
  // Sets the reply time-out that NQ_RecvPacket uses later, even when every send failed.
  h->replyTimeout = NqReplyTimeoutMs(static_cast<uint8_t>(cmd));
  if (NQP_SlowUsbModule(h) && NqNeedsSettingsPause(static_cast<uint8_t>(cmd))) PlatSleepMs(300);
  NQP_Release(h);
  return r;
}

int NQ_RecvPacket(int addr, unsigned char* pack, DeviceHandle* h) {
  int e = Enter(&h);
  if (e) return e;
  if (NQP_SlowUsbModule(h)) PlatSleepMs(2);
  uint8_t buf[kPackSize] = {0};
  int n = LinkRecv(h, buf, kPackSize, h->replyTimeout);
  int r;
  if (n <= 0) {
    // No bytes or a receive error reports NQ_ERR_NOT_OPEN.
    r = NQ_ERR_NOT_OPEN;
  } else if (NQP_CheckPacket(addr, buf, nullptr, nullptr) < 0) {
    r = NQ_ERR_DATA;  // after a short read the missing bytes count as zero
  } else {
    // pack must hold kPackSize bytes.
    if (pack) std::memcpy(pack, buf, kPackSize);
    r = NQ_OK;
  }
  NQP_Release(h);
  return r;
}

// Reads raw link bytes under the busy flag, with no packet check.
int RecvRaw(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs) {
  int e = Enter(&h);
  if (e) return e;
  int r = LinkRecv(h, buf, len, timeoutMs);
  NQP_Release(h);
  return r;
}

int NQ_SetCallBack(DeviceHandle* h, ProgressCallBack cb) {
  // Sets the callback without taking the busy flag.
  NQP_SelectHandle(h)->progress = cb;
  return 0;
}

int NQ_CloseDev(int addr, DeviceHandle* h) {
  (void)addr;
  DeviceHandle* rec = NQP_SelectHandle(h);
  if (!rec->link) return NQ_ERR_FAIL;
  NQP_CloseLink(rec);
  // Only a caller-supplied handle is freed; the default record stays.
  if (h) NQP_FreeHandle(h);
  return 0;
}

int GetLinkSocket(DeviceHandle* h) {
  DeviceHandle* rec = NQP_SelectHandle(h);
  // A socket is returned only for a TCP link with both link and ops set, otherwise -1.
  return rec->linkKind == kLinkTcp && rec->link && rec->ops ? rec->ops->socket(rec->link) : -1;
}
