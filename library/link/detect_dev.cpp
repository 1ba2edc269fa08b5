// NQ_DetectDev: counts the attached USB mass-storage and HID modules of the prefix "NQ".
#include <memory>

#include "library/link/link.h"
#include "library/util/util.h"
#include "platform/hid.h"

namespace {
int CountHidDevices(const char* prefix) {
  uint16_t vid;
  uint8_t high;
  HidFamily(prefix, &vid, &high);
  int count = 0;
  HidBackend* b = PlatHidBackend();
  for (const HidDeviceInfo& d : b->Enumerate()) {
    std::unique_ptr<HidDevice> dev(b->Open(d.path));
    if (!dev) continue;  // an interface that cannot be opened is skipped
    WriteDebugLog("VendorID 0x%X, ProductID 0x%X\n", d.vendorId, d.productId);
    if (d.vendorId == vid && (d.productId >> 8) == high) ++count;
  }
  return count;
}
}  // namespace

int NQ_DetectDev(int* usbCount, int* hidCount) {
  int usb = CountUsbDevices("NQ");
  int hid = CountHidDevices("NQ");
  if (usbCount) *usbCount = usb;
  if (hidCount) *hidCount = hid;
  return usb + hid;
}
