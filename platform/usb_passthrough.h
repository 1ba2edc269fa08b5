// USB mass-storage pass-through: one vendor SCSI request (10-byte CDB) per transfer, on
// Linux through SG_IO on the SCSI generic nodes. The backend is injectable so that tests
// hand every CDB and data buffer to the module simulator.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct UsbPassNode {
  std::string name;  // node to open (/dev/sg0 ...)
  bool cdrom;        // a CD-ROM drive; otherwise a removable disk
};

class UsbPassDevice {
 public:
  virtual ~UsbPassDevice() = default;
  // One request: cdb[10], data in (device to host) or out, buf of len bytes, time-out in
  // seconds. Returns the data length transferred, or -1 when the request failed.
  virtual int Request(const uint8_t* cdb, bool dataIn, uint8_t* buf, uint32_t len, int timeoutSec) = 0;
};

class UsbPassBackend {
 public:
  virtual ~UsbPassBackend() = default;
  // CD-ROM and removable nodes, in name order.
  virtual std::vector<UsbPassNode> List() = 0;
  // Open a node for reading and writing; null when it does not open. The caller deletes it.
  virtual UsbPassDevice* Open(const std::string& name) = 0;
};

// The installed backend: SG_IO unless a test installed its own.
UsbPassBackend* PlatUsbPassBackend();
// Install a backend (null restores SG_IO). The caller keeps ownership.
void PlatSetUsbPassBackend(UsbPassBackend* backend);
