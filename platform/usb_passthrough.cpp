/*
 * Finds the SCSI generic nodes of CD-ROM drives and removable disks through sysfs and sends
 * ten-byte CDBs to them with the SG_IO ioctl. The backend's List scans /sys/class/scsi_generic,
 * and Open checks the driver version and wraps the descriptor in an SgDevice, which owns it and
 * closes it when deleted. PlatUsbPassBackend answers the backend a test installed, or else the
 * static SG_IO one.
 */
#include "platform/usb_passthrough.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// First line of a small sysfs file, or "".
std::string ReadLine(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return std::string();
  char buf[64] = {0};
  // A failed read leaves an empty line; the trailing newline and spaces are then cut, so that the
  // value compares with "1".
  if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
  std::fclose(f);
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A removable block device behind /sys/class/scsi_generic/sgN/device.
bool IsRemovable(const std::string& dev) {
  DIR* d = opendir((dev + "/block").c_str());
  if (!d) return false;
  bool removable = false;
  // Only the first entry of the block folder that does not start with a dot is consulted.
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    removable = ReadLine(dev + "/block/" + e->d_name + "/removable") == "1";
    break;
  }
  closedir(d);
  return removable;
}

class SgDevice : public UsbPassDevice {
 public:
  explicit SgDevice(int fd) : fd_(fd) {}
  ~SgDevice() override { close(fd_); }
  int Request(const uint8_t* cdb, bool dataIn, uint8_t* buf, uint32_t len, int timeoutSec) override {
    uint8_t cmd[10];
    // Exactly ten bytes are copied, so the caller's cdb must hold ten.
    for (int i = 0; i < 10; ++i) cmd[i] = cdb[i];
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = sizeof cmd;
    io.cmdp = cmd;
    // Without a sense buffer, the details of a check condition are lost and any failure shows only
    // as -1.
    io.mx_sb_len = 0;  // no sense data
    io.dxfer_direction = len == 0 ? SG_DXFER_NONE : (dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV);
    io.dxfer_len = len;
    io.dxferp = buf;
    // SG_IO counts in milliseconds; a time-out of zero or less becomes one second.
    io.timeout = static_cast<unsigned>(timeoutSec > 0 ? timeoutSec : 1) * 1000u;
    if (ioctl(fd_, SG_IO, &io) != 0) return -1;
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK) return -1;  // check condition, host or driver error
    // resid is the part of len that was not moved: len 512 with resid 12 gives 500.
    int n = static_cast<int>(len) - io.resid;
    return n < 0 ? 0 : n;
  }

 private:
  int fd_;
};

class SgBackend : public UsbPassBackend {
 public:
  std::vector<UsbPassNode> List() override {
    std::vector<std::pair<int, UsbPassNode>> found;
    const std::string base = "/sys/class/scsi_generic";
    DIR* d = opendir(base.c_str());
    if (!d) return {};
    while (dirent* e = readdir(d)) {
      int n;
      // Only entries named "sg" followed by a number are taken; ".", ".." and anything else are
      // skipped.
      if (std::sscanf(e->d_name, "sg%d", &n) != 1) continue;
      std::string dev = base + "/" + e->d_name + "/device";
      std::string type = ReadLine(dev + "/type");
      // SCSI peripheral type 5 is a CD/DVD drive and type 0 a direct-access disk, which is listed
      // only when removable.
      bool cdrom = type == "5";
      if (!cdrom && !(type == "0" && IsRemovable(dev))) continue;
      found.push_back({n, UsbPassNode{std::string("/dev/") + e->d_name, cdrom}});
    }
    closedir(d);
    // Sorting by number puts sg2 before sg10, which neither readdir order nor string order
    // ensures.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbPassNode> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
  }
  UsbPassDevice* Open(const std::string& name) override {
    int fd = open(name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int version = 0;
    // The sg_io_hdr interface of SG_IO needs version 3 of the sg driver, reported as 30000 or
    // more.
    if (ioctl(fd, SG_GET_VERSION_NUM, &version) != 0 || version < 30000) {
      close(fd);
      return nullptr;
    }
    return new SgDevice(fd);
  }
};

// The default backend lives for the whole program; g_backend stays null until a test installs its
// own.
SgBackend g_sg;
UsbPassBackend* g_backend = nullptr;
}  // namespace

UsbPassBackend* PlatUsbPassBackend() { return g_backend ? g_backend : &g_sg; }

void PlatSetUsbPassBackend(UsbPassBackend* backend) { g_backend = backend; }
