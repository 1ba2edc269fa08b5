// HID feature reports, on Linux through hidapi (hidraw). The backend is injectable so
// that tests hand every report to the module simulator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HidDeviceInfo {
  std::string path;
  uint16_t vendorId;
  uint16_t productId;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Send one feature report (byte 0 the report id); the bytes sent, or -1.
  virtual int SendFeature(const uint8_t* report, size_t len) = 0;
  // Read one feature report whose id is in report[0]; the bytes read (id included), or -1.
  virtual int GetFeature(uint8_t* report, size_t len) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Open an interface by path; null when it does not open. The caller deletes it.
  virtual HidDevice* Open(const std::string& path) = 0;
};

// The installed backend: hidapi unless a test installed its own.
HidBackend* PlatHidBackend();
// Install a backend (null restores hidapi). The caller keeps ownership.
void PlatSetHidBackend(HidBackend* backend);
