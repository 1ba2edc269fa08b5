// kestrum-session: a short scripted session through the library's C calls against a module:
// connect, the finger state, a block write and read back, disconnect, close.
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
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_usb_backend.h"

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

  r = NQ_Disconnect(0, h);
  std::printf("disconnect -> %d\n", r);
  r = NQ_CloseDev(0, h);
  std::printf("close -> %d\n", r);
  return r;
}
