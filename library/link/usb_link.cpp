// USB mass-storage modules: vendor SCSI requests on a CD-ROM drive. CDB 0x87 asks the
// identity text, 0x86 sends bytes, 0x85 receives them.
#include <cstring>
#include <memory>
#include <string>

#include "library/link/link_kinds.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "platform/usb_passthrough.h"

namespace {
enum : uint8_t { kCdbIdentity = 0x87, kCdbSend = 0x86, kCdbRecv = 0x85 };
enum { kIdentitySize = 512 };

int Request(UsbPassDevice* dev, uint8_t op, bool in, uint8_t* buf, uint32_t len, int timeoutSec) {
  uint8_t cdb[10] = {op, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  return dev->Request(cdb, in, buf, len, timeoutSec);
}
}  // namespace

int QueryUsbIdentity(UsbPassDevice* dev, const char* name) {
  if (!dev || !name) return 0;
  uint8_t text[kIdentitySize + 1] = {0};
  int n = Request(dev, kCdbIdentity, true, text, kIdentitySize, 2);
  if (n < 0) return 0;
  text[n < kIdentitySize ? n : kIdentitySize] = 0;
  const char* id = reinterpret_cast<const char*>(text);
  WriteDebugLog("USB DEV:%s\n", id);
  size_t idLen = std::strlen(id);
  size_t cmp = std::min(std::strlen(name), idLen);
  // An empty identity names no module at all.
  if (idLen > 0 && std::strncmp(id, name, cmp) == 0) return 1;
  WriteDebugLog("UNDEF DEV:%s\n", id);
  return 0;
}

int CountUsbDevices(const char* prefix) {
  int count = 0;
  UsbPassBackend* b = PlatUsbPassBackend();
  for (const UsbPassNode& node : b->List()) {
    std::unique_ptr<UsbPassDevice> dev(b->Open(node.name));
    if (dev && QueryUsbIdentity(dev.get(), prefix)) ++count;
  }
  return count;
}

int UsbOpen(LinkObject* link, const char* name) {
  UsbPassBackend* b = PlatUsbPassBackend();
  // Removable disks are counted by discovery but only CD-ROM drives are opened.
  for (const UsbPassNode& node : b->List()) {
    if (!node.cdrom) continue;
    std::unique_ptr<UsbPassDevice> dev(b->Open(node.name));
    if (dev && QueryUsbIdentity(dev.get(), name)) {
      link->usb = dev.release();
      return 0;
    }
  }
  return -1;
}

int UsbSend(LinkObject* link, const uint8_t* bytes, int len) {
  int n = Request(link->usb, kCdbSend, false, const_cast<uint8_t*>(bytes), static_cast<uint32_t>(len), 1);
  return n < 0 ? 0 : len;
}

int UsbRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs) {
  // A one-byte receive asks the module for two; the second byte stays here.
  uint8_t pair[2] = {0, 0};
  uint8_t* area = len == 1 ? pair : buf;
  const uint32_t want = len == 1 ? 2u : static_cast<uint32_t>(len);
  const int limit = timeoutMs > 2000 ? timeoutMs : 2000;
  const int seconds = limit / 1000 > 2 ? limit / 1000 : 2;
  const uint32_t start = PlatTickMs();
  for (;;) {
    int n = Request(link->usb, kCdbRecv, true, area, want, seconds);
    if (n >= 0) {
      if (n > len) n = len;
      if (len == 1 && n > 0) buf[0] = pair[0];
      return n;
    }
    if (PlatTickMs() - start >= static_cast<uint32_t>(limit)) {
      WriteDebugLog("TIMEOUT %d\n", timeoutMs);
      return -1;
    }
  }
}
