/*
 * Wraps one request to the module behind g_pMainDlg's open link, and turns each library failure
 * code into the failure message followed by that code on the status line.
 */
#include "demo/device_request.h"

#include <cstring>

#include "demo/lumora_dlg.h"

int DevAddr() { return g_pMainDlg->m_nDevAddr & 0xFF; }

DeviceHandle* Device() { return g_pMainDlg->m_hDevice; }

std::string FailureText(int code) {
  const std::string fail = g_pMainDlg ? g_pMainDlg->Msg(MSG_FAIL) : std::string();
  return fail + " (" + std::to_string(code) + ")";
}

bool LinkEnded(int code, uint64_t askedTick) {
  const uint64_t kAtOnce = 10000;  // 1 s in ticks of 100 us
  // Only a not-open code that comes back within 10000 ticks of asking counts as the link ending.
  // The same code after a longer wait is left to the caller as an ordinary wait.
  return code == NQ_ERR_NOT_OPEN && GetTick100us() - askedTick < kAtOnce;
}

int SendRequest(int cmd, const uint8_t* data, int len, uint8_t* pack, int addr) {
  if (addr < 0) addr = DevAddr();
  // The packet carries all 16 data bytes: the request's, then zeros.
  uint8_t bytes[kPacketDataBytes] = {0};
  if (data && len > 0) std::memcpy(bytes, data, static_cast<size_t>(len < kPacketDataBytes ? len : kPacketDataBytes));
  int r = NQ_SendPacket(addr, cmd, 0, len, bytes, Device());
  if (r != 0) {
    ShowFailure(r);
    return kSendFailed;
  }
  if (!pack) return kRequestOk;
  r = NQ_RecvPacket(addr, pack, Device());
  if (r != 0) {
    ShowFailure(r);
    return kRecvFailed;
  }
  return kRequestOk;
}
