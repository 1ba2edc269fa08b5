// The test form of the HID link: simulated HID interfaces whose 64-byte feature reports
// (id 1, marker 0x58, payload length, 0, payload) carry the byte stream to and from a module.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_stream.h"

namespace sim {

class HidSimBackend : public HidBackend {
 public:
  // An interface at path with its ids; openable false makes one that refuses to open.
  void AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId, Module* module,
                 bool openable = true);
  // Every feature report the host sent, as sent.
  std::vector<std::vector<uint8_t>> SentReports();
  void ClearLog();

  std::vector<HidDeviceInfo> Enumerate() override;
  HidDevice* Open(const std::string& path) override;

  struct Iface {
    HidDeviceInfo info;
    Module* module = nullptr;
    bool openable = true;
    OutputQueue out;
  };

 private:
  friend class HidSimDevice;
  std::mutex mu_;
  std::vector<std::unique_ptr<Iface>> ifaces_;
  std::vector<std::vector<uint8_t>> sent_;
};

}  // namespace sim
