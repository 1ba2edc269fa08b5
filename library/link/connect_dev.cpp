// NQ_ConnectDev: a module on a serial port, or on USB (mass-storage pass-through, then HID),
// with the fallback that recognises a fingerprint module.
#include <cstdio>
#include <cstring>

#include "library/fingerprint/sy_package.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"

namespace {
// Bytes 14 and 15 of the record choose the name prefix when both are at least "0" and not
// both "0"; else "NQ".
void NamePrefix(const unsigned char* devInfo, char prefix[3]) {
  prefix[0] = 'N';
  prefix[1] = 'Q';
  prefix[2] = 0;
  unsigned char a = devInfo[14], b = devInfo[15];
  if (a >= '0' && b >= '0' && !(a == '0' && b == '0')) {
    prefix[0] = static_cast<char>(a);
    prefix[1] = static_cast<char>(b);
  }
}

// Any acknowledgement of the take-image instruction marks a fingerprint module.
bool ProbeFingerprintModule(DeviceHandle* rec) {
  const uint8_t takeImage = 0x01;
  return SY_Command(rec, &takeImage, 1, nullptr, 500) >= 0;
}
}  // namespace

int NQ_ConnectDev(int port, int baudIndex, int addr, unsigned char* devInfo, int pwdLen, DeviceHandle** out) {
  if (!devInfo) return NQ_ERR_PARAM;
  const bool probe = addr >= 200;
  if (probe) addr = 0;
  WriteDebugLog("%s, %s\n", __DATE__, __TIME__);
  char prefix[3];
  NamePrefix(devInfo, prefix);

  DeviceHandle* rec = out ? NQP_NewHandle() : NQP_SelectHandle(nullptr);
  if (!rec) return NQ_ERR_MEMORY;
  // The default record may still hold a link from an earlier connect: close it, not leak it.
  if (!out) NQP_CloseLink(rec);
  NQP_ClearHandle(rec);

  LinkObject* link = nullptr;
  if (port != 0) {
    uint32_t baud = BaudOfIndex(baudIndex);
    if (baud != 0) OpenLink(&link, kLinkSerial, port, baud, 0, nullptr);
    rec->port = static_cast<uint8_t>(port);
  } else {
    char name[8];
    if (addr != 0)
      std::snprintf(name, sizeof name, "%s%02d", prefix, addr & 0xFF);
    else
      std::snprintf(name, sizeof name, "%s", prefix);
    if (OpenLink(&link, kLinkUsb, 0, 0, addr, name) != 0) OpenLink(&link, kLinkHid, 0, 0, addr, prefix);
    rec->port = static_cast<uint8_t>(addr);
  }

  int r;
  if (!link) {
    r = NQ_ERR_FAIL;
  } else {
    AttachLink(rec, link);
    r = probe ? -1 : NQP_Connect(rec, addr, devInfo, pwdLen);
    if (r != 0 && ProbeFingerprintModule(rec)) {
      std::memcpy(devInfo, "SYNO-FP", 8);
      devInfo[14] = kDevTypeFingerprint;
      r = 0;
    }
  }
  if (r == 0) {
    std::memcpy(rec->devInfo, devInfo, 16);
    rec->devInfo[15] = 0;
    rec->replyTimeout = NQ_TIMEOUT_AFTER_CONNECT;
    rec->devType = devInfo[14];
    if (out) *out = rec;
    return 0;
  }
  if (link) CloseLink(link);
  NQP_ClearHandle(rec);
  if (out) {
    NQP_FreeHandle(rec);
    *out = nullptr;
  }
  WriteDebugLog("Connect %d\n", r);
  return r;
}
