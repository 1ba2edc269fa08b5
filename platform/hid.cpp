/*
 * Provides the default HID backend on top of hidapi and lets another backend be installed in its
 * place.
 */
#include "platform/hid.h"

#include <hidapi.h>

namespace {
class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* d) : d_(d) {}
  // Owns the handle and closes it when deleted.
  ~HidapiDevice() override { hid_close(d_); }
  // Both return hidapi's values unchanged: bytes transferred, or -1 on failure.
  int SendFeature(const uint8_t* report, size_t len) override { return hid_send_feature_report(d_, report, len); }
  int GetFeature(uint8_t* report, size_t len) override { return hid_get_feature_report(d_, report, len); }

 private:
  hid_device* d_;
};

class HidapiBackend : public HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> out;
    if (!Init()) return out;
    // Vendor and product 0 list every device; a null path is stored as an empty string.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* i = list; i; i = i->next)
      out.push_back(HidDeviceInfo{i->path ? i->path : "", i->vendor_id, i->product_id});
    hid_free_enumeration(list);
    return out;
  }
  HidDevice* Open(const std::string& path) override {
    if (!Init()) return nullptr;
    hid_device* d = hid_open_path(path.c_str());
    // The caller owns the returned device; null when init or opening fails.
    return d ? new HidapiDevice(d) : nullptr;
  }

 private:
  // hid_init is retried on later calls until it succeeds once.
  bool Init() {
    if (!ready_) ready_ = hid_init() == 0;
    return ready_;
  }
  bool ready_ = false;
};

HidapiBackend g_hidapi;
HidBackend* g_backend = nullptr;
}  // namespace

// The installed backend if any, else hidapi; PlatSetHidBackend(nullptr) returns to hidapi.
HidBackend* PlatHidBackend() { return g_backend ? g_backend : &g_hidapi; }

void PlatSetHidBackend(HidBackend* backend) { g_backend = backend; }
