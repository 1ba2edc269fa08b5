/*
 * Stands in for the host's HID backend. It holds a list of interfaces, each tied to a module and
 * an output queue. A device opened from it unwraps each feature report sent to it and feeds the
 * payload to the module. It queues the module's answers, and each feature report read returns up
 * to 60 queued bytes. All shared state of the backend is guarded by mu_.
 */
#include "tools/simulator/sim_hid_backend.h"

#include <cstring>

namespace sim {

class HidSimDevice : public HidDevice {
 public:
  HidSimDevice(HidSimBackend* b, HidSimBackend::Iface* i) : b_(b), i_(i) {}
  int SendFeature(const uint8_t* report, size_t len) override {
    {
      std::lock_guard<std::mutex> g(b_->mu_);
      // Logged before any check, so refused reports appear in SentReports too.
      b_->sent_.emplace_back(report, report + len);
    }
    // The module takes reports of id 1 with the marker and a payload of 1 to 60 bytes.
    if (len != 64 || report[0] != 1 || report[1] != 0x58 || report[2] == 0 || report[2] > 60) return -1;
    // An interface without a module accepts reports and discards them.
    if (i_->module) {
      std::vector<Output> out;
      i_->module->Feed(report + 4, report[2], &out);
      i_->out.Push(out);
    }
    return static_cast<int>(len);
  }
  int GetFeature(uint8_t* report, size_t len) override {
    // The caller must set the report id to 1 in byte 0 before reading.
    if (len < 64 || report[0] != 1) return -1;
    std::memset(report + 1, 0, len - 1);
    report[1] = 0x58;
    // An empty report (length 0) after a short wait when the module has nothing to send.
    report[2] = static_cast<uint8_t>(i_->out.Pop(report + 4, 60, 2));
    return 64;
  }

 private:
  HidSimBackend* b_;
  // Raw pointers are used because each Iface lives in a unique_ptr, so its address stays fixed
  // when later AddDevice calls grow the vector.
  HidSimBackend::Iface* i_;
};

void HidSimBackend::AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId, Module* module,
                              bool openable) {
  std::lock_guard<std::mutex> g(mu_);
  auto i = std::make_unique<Iface>();
  i->info = HidDeviceInfo{path, vendorId, productId};
  i->module = module;
  i->openable = openable;
  ifaces_.push_back(std::move(i));
}

std::vector<HidDeviceInfo> HidSimBackend::Enumerate() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<HidDeviceInfo> out;
  for (auto& i : ifaces_) out.push_back(i->info);
  return out;
}

HidDevice* HidSimBackend::Open(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& i : ifaces_)
    if (i->info.path == path) return i->openable ? new HidSimDevice(this, i.get()) : nullptr;
  return nullptr;
}

std::vector<std::vector<uint8_t>> HidSimBackend::SentReports() {
  std::lock_guard<std::mutex> g(mu_);
  return sent_;
}

void HidSimBackend::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  sent_.clear();
}

}  // namespace sim
