// kestrum-session: a short scripted session through the library's C calls against a module:
// connect, the finger state, a block write and read back, a generated finger enrolled and
// verified in the PC vein library with its template moved to the module and back,
// disconnect, close.
//   kestrum-session tcp HOST PORT
//   kestrum-session serial PORT [BAUD-INDEX]
//   kestrum-session usb|hid [ADDRESS] [--simulate]
// With --simulate the USB or HID module is the simulator, played in this process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/commands/device_commands.h"
#include "library/link/link.h"
#include "library/protocol/commands.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_usb_backend.h"
#include "tools/veingen/veingen.h"

namespace {
int OnProgress(int total, int block) {
  std::printf("  progress: block %d of %d written\n", block, total);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kestrum-session tcp HOST PORT\n"
               "       kestrum-session serial PORT [BAUD-INDEX]\n"
               "       kestrum-session usb|hid [ADDRESS] [--simulate]\n");
  return 2;
}

// An unpacked image container of a generated finger capture.
std::vector<unsigned char> Capture(uint32_t finger, uint32_t index) {
  veingen::GreyImage img = veingen::RenderFinger(finger, index);
  std::vector<unsigned char> c(32 + img.pixels.size(), 0);
  c[0] = c[1] = c[2] = c[3] = 0x88;
  c[12] = static_cast<unsigned char>(img.width);
  c[13] = static_cast<unsigned char>(img.width >> 8);
  c[14] = static_cast<unsigned char>(img.height);
  c[15] = static_cast<unsigned char>(img.height >> 8);
  std::copy(img.pixels.begin(), img.pixels.end(), c.begin() + 32);
  return c;
}

int VerifyCapture(VeinLibHandle* lib, int id, uint32_t finger, uint32_t index) {
  std::vector<unsigned char> c = Capture(finger, index);
  int r = NQ_Verify(lib, &id, c.data(), static_cast<int>(c.size()), 0, nullptr);
  return r == 0 ? id : r == 1 ? 0 : -r;  // 0: no match, negative: the failure code
}

// Enrols finger 7 as user 1 on the PC, verifies it, moves its template to the module and
// back into a second library, and verifies it there.
bool VeinSteps(DeviceHandle* h) {
  VeinLibHandle* lib = nullptr;
  if (NQ_CreateVein(&lib, 10) != 0) return false;
  for (uint32_t k = 0; k < 3; ++k) {
    std::vector<unsigned char> c = Capture(7, k);
    short quality = 0;
    int r = NQ_Enroll(lib, 1, c.data(), static_cast<int>(c.size()), 1, &quality);
    std::printf("PC enrol of user 1, capture %u -> %d (quality %d)\n", k + 1, r, quality);
    if (r != 0) return false;
  }
  int r = NQ_SaveEnrollData(lib, 1, 0, nullptr, 0);
  std::printf("PC commit -> %d\n", r);
  std::printf("PC 1:1 of user 1 with a new capture -> matched id %d\n", VerifyCapture(lib, 1, 7, 5));
  std::printf("PC 1:N with a new capture -> matched id %d\n", VerifyCapture(lib, 0, 7, 6));
  std::printf("PC 1:N with another finger -> matched id %d (0: no match)\n", VerifyCapture(lib, 0, 8, 0));

  std::vector<unsigned char> blob(EnrollBlobMax()), moduleForm(EnrollBlobMax()), back(EnrollBlobMax(), 0);
  int len = 0;
  NQ_GetEnrollData(lib, 1, blob.data(), &len);
  int n = NQ_DecodeEnrollData(blob.data(), moduleForm.data());
  r = NQ_WriteDevEnrollData(0, 1, moduleForm.data(), h);
  std::printf("template of user 1 (%d bytes, %d in the module's form) written to the module -> %d\n", len, n, r);
  if (r != 0) return false;
  int size = 0;
  r = NQ_ReadDevEnrollData(0, 1, back.data(), &size, h);
  std::printf("template of user 1 read back from the module -> %d, %d bytes\n", r, size);
  VeinLibHandle* other = nullptr;
  NQ_CreateVein(&other, 10);
  r = NQ_SaveEnrollData(other, 1, 0, back.data(), static_cast<unsigned short>(size));
  int id = VerifyCapture(other, 1, 7, 9);
  std::printf("second PC library: import -> %d, 1:1 of user 1 -> matched id %d\n", r, id);
  NQ_DestroyVein(other);
  NQ_DestroyVein(lib);
  return r == 0 && id == 1;
}

// The simulated USB or HID module of --simulate.
struct InProcessModule {
  sim::Module module;
  sim::UsbSimBackend usb;
  sim::HidSimBackend hid;
  void Attach(const std::string& kind, int addr) {
    module.address = static_cast<uint8_t>(addr ? addr : 1);
    char id[8];
    std::snprintf(id, sizeof id, "NQ%02d", module.address);
    if (kind == "usb") {
      usb.AddDrive("/dev/sg0", std::string(id) + " SIM CD-ROM", &module);
      PlatSetUsbPassBackend(&usb);
      PlatSetHidBackend(&hid);  // no HID devices
    } else {
      hid.AddDevice("/dev/hidraw0", 0x200D, static_cast<uint16_t>(0x7600 | module.address), &module);
      PlatSetUsbPassBackend(&usb);  // no drives
      PlatSetHidBackend(&hid);
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string kind = argv[1];
  bool simulate = false;
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0)
      simulate = true;
    else
      args.push_back(argv[i]);
  }
  char ver[16];
  NQ_GetComApiVer(ver);
  std::printf("Kestrum %s\n", ver);

  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  int r;
  std::unique_ptr<InProcessModule> local;
  if (kind == "tcp" && args.size() == 2) {
    r = NQ_ConnectSocket(args[0].c_str(), std::atoi(args[1].c_str()), 0, info, 0, &h);
    std::printf("connect tcp %s:%s -> %d", args[0].c_str(), args[1].c_str(), r);
  } else if (kind == "serial" && !args.empty()) {
    int port = std::atoi(args[0].c_str());
    int baud = args.size() > 1 ? std::atoi(args[1].c_str()) : 4;
    r = NQ_ConnectDev(port, baud, 0, info, 0, &h);
    std::printf("connect serial port %d, baud index %d -> %d", port, baud, r);
  } else if (kind == "usb" || kind == "hid") {
    int addr = args.empty() ? 0 : std::atoi(args[0].c_str());
    if (simulate) {
      local = std::make_unique<InProcessModule>();
      local->Attach(kind, addr);
    }
    r = NQ_ConnectDev(0, 0, addr, info, 0, &h);
    std::printf("connect %s address %d%s -> %d", kind.c_str(), addr, simulate ? " (simulated)" : "", r);
  } else {
    return Usage();
  }
  if (r != 0) {
    std::printf(" (not connected)\n");
    return 1;
  }
  std::printf(", device \"%s\", type %d\n", reinterpret_cast<char*>(info), info[14]);

  int state = NQ_GetFingerStatus(0, h);
  std::printf("finger status -> %d\n", state);
  if (state < 0) return 1;

  // Write 2000 bytes into the module's flash in blocks, then read them back.
  std::vector<unsigned char> blob(2000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7 + 3);
  NQ_SetCallBack(h, OnProgress);
  r = NQ_WriteDevFlashData(0, blob.data(), 4096, static_cast<int>(blob.size()), h);
  std::printf("flash write of %zu bytes at 4096 -> %d\n", blob.size(), r);
  if (r != 0) return 1;
  std::vector<unsigned char> back(blob.size());
  r = NQ_ReadDevFlashData(0, back.data(), 4096, static_cast<int>(back.size()), h);
  std::printf("flash read back in blocks -> %d, %s\n", r, back == blob ? "identical" : "DIFFERENT");
  if (r != 0 || back != blob) return 1;

  if (!VeinSteps(h)) return 1;

  r = NQ_Disconnect(0, h);
  std::printf("disconnect -> %d\n", r);
  r = NQ_CloseDev(0, h);
  std::printf("close -> %d\n", r);
  return r;
}
