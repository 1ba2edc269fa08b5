// The USB and HID framing of the link layer: SCSI pass-through replies (a reported count
// and the bytes of a receive, the identity text) and HID feature reports (id, marker,
// payload length, payload), from devices whose answers are the fuzz input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/link/link_kinds.h"
#include "platform/hid.h"
#include "platform/usb_passthrough.h"
#include "tests/fuzz/fuzz_link_feed.h"

namespace {

class FuzzUsb : public UsbPassDevice {
 public:
  explicit FuzzUsb(fuzz::Reader* r) : r_(r) {}
  int Request(const uint8_t*, bool dataIn, uint8_t* buf, uint32_t len, int) override {
    if (!r_->Left()) return 0;  // nothing more: an empty answer, never a wait
    const uint8_t how = r_->U8();
    if (how == 0xFF) return -1;  // a failed request
    if (!dataIn) return static_cast<int>(len);
    // The count the drive reports may differ from the bytes it delivered.
    const uint32_t reported = r_->U16() % (len + 64);
    const uint32_t n = reported < len ? reported : len;
    for (uint32_t i = 0; i < n; ++i) buf[i] = r_->U8();
    return static_cast<int>(reported);
  }

 private:
  fuzz::Reader* r_;
};

class FuzzHid : public HidDevice {
 public:
  explicit FuzzHid(fuzz::Reader* r) : r_(r) {}
  int SendFeature(const uint8_t*, size_t len) override { return r_->U8() == 0xFF ? -1 : static_cast<int>(len); }
  int GetFeature(uint8_t* report, size_t len) override {
    if (!r_->Left()) return -1;
    const int ret = static_cast<int>(r_->U8() % (len + 1));
    for (size_t i = 1; i < len; ++i) report[i] = r_->U8();
    return ret;
  }

 private:
  fuzz::Reader* r_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  fuzz::Reader r(data + 2, size - 2);
  FuzzUsb usb(&r);
  FuzzHid hid(&r);
  LinkObject link{};
  link.bufferSize = 4096;
  link.fd = -1;
  DeviceHandle h{};
  std::vector<uint8_t> buf(size_t(data[1]) * 5 + 1);
  if (data[0] & 1) {
    // HID: raw receives and sends within no waiting time.
    link.kind = kLinkHid;
    link.hid = &hid;
    AttachLink(&h, &link);
    LinkRecv(&h, buf.data(), static_cast<int>(buf.size()), 0);
    LinkSend(&h, buf.data(), static_cast<int>(buf.size()));
    LinkRecv(&h, buf.data(), 1, 0);
  } else {
    link.kind = kLinkUsb;
    link.usb = &usb;
    AttachLink(&h, &link);
    QueryUsbIdentity(&usb, data[1] & 1 ? "NQ01" : "");
    LinkRecv(&h, buf.data(), 1, 0);
    // The transport's calls over the drive.
    fuzz::RunDeviceCall(data[0] >> 1, data[1], &h);
  }
  return 0;
}
