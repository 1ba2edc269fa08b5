/*
 * Bridges vendor SCSI requests on simulated drives to simulated modules and logs them. The backend
 * owns each Drive through a unique_ptr, so the Drive pointer held by a device stays valid as more
 * drives are added. A device feeds 0x86 payloads to its drive's module, queues the module's
 * outputs, and hands them out on 0x85 polls. Every request passes through Record, which shares the
 * backend mutex with the drive list.
 */
#include "tools/simulator/sim_usb_backend.h"

#include <cstring>

namespace sim {

class UsbSimDevice : public UsbPassDevice {
 public:
  UsbSimDevice(UsbSimBackend* b, UsbSimBackend::Drive* d) : b_(b), d_(d) {}
  // result stays -1 for any other op, a null buffer, the wrong direction, or a drive without a
  // module. The identity is zero-padded or cut to len: a 16-byte identity read with len 32 returns
  // 32 bytes, the last 16 of them zero.
  int Request(const uint8_t* cdb, bool dataIn, uint8_t* buf, uint32_t len, int timeoutSec) override {
    UsbRequestLog r{d_->name, cdb[0], dataIn, len, timeoutSec, -1};
    if (cdb[0] == 0x87 && dataIn && buf) {
      std::memset(buf, 0, len);
      std::memcpy(buf, d_->identity.data(), std::min<size_t>(len, d_->identity.size()));
      r.result = static_cast<int>(len);
    } else if (cdb[0] == 0x86 && !dataIn && buf && d_->module) {
      std::vector<Output> out;
      d_->module->Feed(buf, len, &out);
      d_->out.Push(out);
      r.result = static_cast<int>(len);
    } else if (cdb[0] == 0x85 && dataIn && buf && d_->module) {
      // A drive with nothing to send fails the request after a short wait, as a device does.
      size_t n = d_->out.Pop(buf, len, 2);
      r.result = n > 0 ? static_cast<int>(n) : -1;
    }
    b_->Record(r);
    return r.result;
  }

 private:
  UsbSimBackend* b_;
  UsbSimBackend::Drive* d_;
};

void UsbSimBackend::AddDrive(const std::string& name, const std::string& identity, Module* module, bool cdrom) {
  std::lock_guard<std::mutex> g(mu_);
  auto d = std::make_unique<Drive>();
  d->name = name;
  d->identity = identity;
  d->module = module;
  d->cdrom = cdrom;
  drives_.push_back(std::move(d));
}

std::vector<UsbPassNode> UsbSimBackend::List() {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<UsbPassNode> out;
  for (auto& d : drives_) out.push_back(UsbPassNode{d->name, d->cdrom});
  return out;
}

UsbPassDevice* UsbSimBackend::Open(const std::string& name) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& d : drives_)
    if (d->name == name) return new UsbSimDevice(this, d.get());
  return nullptr;
}

void UsbSimBackend::Record(const UsbRequestLog& r) {
  // Polling receives are many; only those that moved bytes, and every other request, are kept.
  if (r.op == 0x85 && r.result < 0) return;
  std::lock_guard<std::mutex> g(mu_);
  log_.push_back(r);
}

std::vector<UsbRequestLog> UsbSimBackend::Log() {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}

void UsbSimBackend::ClearLog() {
  std::lock_guard<std::mutex> g(mu_);
  log_.clear();
}

}  // namespace sim
