// The test form of the USB mass-storage pass-through: simulated CD-ROM drives whose vendor
// requests go to a module (0x87 identity, 0x86 bytes to the module, 0x85 bytes back).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb_passthrough.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_stream.h"

namespace sim {

// One request as the host made it.
struct UsbRequestLog {
  std::string drive;
  uint8_t op = 0;
  bool dataIn = false;
  uint32_t length = 0;
  int timeoutSec = 0;
  int result = 0;
};

class UsbSimBackend : public UsbPassBackend {
 public:
  // A drive named name; identity is what CDB 0x87 returns. A drive without a module answers
  // only the identity request. cdrom false makes a removable disk.
  void AddDrive(const std::string& name, const std::string& identity, Module* module, bool cdrom = true);
  std::vector<UsbRequestLog> Log();
  void ClearLog();

  std::vector<UsbPassNode> List() override;
  UsbPassDevice* Open(const std::string& name) override;

  struct Drive {
    std::string name;
    std::string identity;
    Module* module = nullptr;
    bool cdrom = true;
    OutputQueue out;
  };

 private:
  friend class UsbSimDevice;
  void Record(const UsbRequestLog& r);
  std::mutex mu_;
  std::vector<std::unique_ptr<Drive>> drives_;
  std::vector<UsbRequestLog> log_;
};

}  // namespace sim
