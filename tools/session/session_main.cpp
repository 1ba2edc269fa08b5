// kestrum-session: a short scripted session through the library's C calls against a module:
// connect, the finger state, a block write and read back, a generated finger enrolled and
// verified in the PC vein library with its template moved to the module and back,
// disconnect, close.
//   kestrum-session tcp HOST PORT
//   kestrum-session serial PORT [BAUD-INDEX]
//   kestrum-session usb|hid [ADDRESS] [--simulate]
// With --simulate the USB or HID module is the simulator, played in this process.
// kestrum-session --help lists the arguments.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "tools/common/cli.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_usb_backend.h"
#include "tools/veingen/veingen.h"

namespace {
// Prints each block the library reports while main writes flash, where NQ_SetCallBack registers
// it; it returns 0 every time.
int OnProgress(int total, int block) {
  std::printf("  progress: block %d of %d written\n", block, total);
  return 0;
}

// An unpacked image container of a generated finger capture.
std::vector<unsigned char> Capture(uint32_t finger, uint32_t index) {
  veingen::GreyImage img = veingen::RenderFinger(finger, index);
  // The container is a 32-byte header followed by the pixels, all header bytes zero except those
  // set below.
  std::vector<unsigned char> c(32 + img.pixels.size(), 0);
  c[0] = c[1] = c[2] = c[3] = 0x88;
  // Width and height go in low byte first, so a width of 300 (0x012C) is stored as 0x2C at byte 12
  // and 0x01 at byte 13.
  c[12] = static_cast<unsigned char>(img.width);
  c[13] = static_cast<unsigned char>(img.width >> 8);
  c[14] = static_cast<unsigned char>(img.height);
  c[15] = static_cast<unsigned char>(img.height >> 8);
  std::copy(img.pixels.begin(), img.pixels.end(), c.begin() + 32);
  return c;
}

int VerifyCapture(VeinLibHandle* lib, int id, uint32_t finger, uint32_t index) {
  std::vector<unsigned char> c = Capture(finger, index);
  // id is passed by address: 0 asks for a 1:N search, and on success NQ_Verify leaves the matched
  // id in it.
  int r = NQ_Verify(lib, &id, c.data(), static_cast<int>(c.size()), 0, nullptr);
  // For example r == 0 with id left at 1 returns 1, r == 1 returns 0, and r == 5 returns -5.
  return r == 0 ? id : r == 1 ? 0 : -r;  // 0: no match, negative: the failure code
}

// Enrols finger 7 as user 1 on the PC, verifies it, moves its template to the module and
// back into a second library, and verifies it there.
bool VeinSteps(DeviceHandle* h) {
  VeinLibHandle* lib = nullptr;
  if (NQ_CreateVein(&lib, 10) != 0) return false;
  // Three captures of finger 7, indices 0 to 2, are enrolled as user 1; any nonzero result ends
  // the steps.
  for (uint32_t k = 0; k < 3; ++k) {
    std::vector<unsigned char> c = Capture(7, k);
    short quality = 0;
    int r = NQ_Enroll(lib, 1, c.data(), static_cast<int>(c.size()), 1, &quality);
    std::printf("PC enrol of user 1, capture %u -> %d (quality %d)\n", k + 1, r, quality);
    if (r != 0) return false;
  }
  // With no buffer (nullptr, 0) this commits what was enrolled; the same call with bytes imports a
  // template, as done for the second library below.
  int r = NQ_SaveEnrollData(lib, 1, 0, nullptr, 0);
  std::printf("PC commit -> %d\n", r);
  // Capture indices 5, 6 and 9 differ from the enrolled 0 to 2, so each match is made on a newly
  // rendered image rather than a repeat.
  std::printf("PC 1:1 of user 1 with a new capture -> matched id %d\n", VerifyCapture(lib, 1, 7, 5));
  std::printf("PC 1:N with a new capture -> matched id %d\n", VerifyCapture(lib, 0, 7, 6));
  // Finger 8 was never enrolled, so the expected result here is 0.
  std::printf("PC 1:N with another finger -> matched id %d (0: no match)\n", VerifyCapture(lib, 0, 8, 0));

  std::vector<unsigned char> blob(EnrollBlobMax()), moduleForm(EnrollBlobMax()), back(EnrollBlobMax(), 0);
  int len = 0;
  // len receives the size of the PC library's blob, and n the size of its module form after
  // decoding; both are only printed.
  NQ_GetEnrollData(lib, 1, blob.data(), &len);
  int n = NQ_DecodeEnrollData(blob.data(), moduleForm.data());
  // Only a failed write to the module ends the steps early; the earlier verify results are printed
  // but decide nothing.
  r = NQ_WriteDevEnrollData(0, 1, moduleForm.data(), h);
  std::printf("template of user 1 (%d bytes, %d in the module's form) written to the module -> %d\n", len, n, r);
  if (r != 0) return false;
  int size = 0;
  r = NQ_ReadDevEnrollData(0, 1, back.data(), &size, h);
  std::printf("template of user 1 read back from the module -> %d, %d bytes\n", r, size);
  VeinLibHandle* other = nullptr;
  NQ_CreateVein(&other, 10);
  // The bytes read back from the module are imported into a fresh library, so the final verify
  // tests the template that made the round trip.
  r = NQ_SaveEnrollData(other, 1, 0, back.data(), static_cast<unsigned short>(size));
  int id = VerifyCapture(other, 1, 7, 9);
  std::printf("second PC library: import -> %d, 1:1 of user 1 -> matched id %d\n", r, id);
  NQ_DestroyVein(other);
  NQ_DestroyVein(lib);
  // Success needs both the import to return 0 and the 1:1 verify in the second library to report
  // user 1.
  return r == 0 && id == 1;
}

// The simulated USB or HID module of --simulate.
struct InProcessModule {
  sim::Module module;
  sim::UsbSimBackend usb;
  sim::HidSimBackend hid;
  // Both backends are installed for either kind, so the other kind finds nothing to connect to.
  void Attach(const std::string& kind, int addr) {
    // Address 0 becomes 1, so for example addr 0 gives module address 1 and the drive text "NQ01
    // SIM CD-ROM".
    module.address = static_cast<uint8_t>(addr ? addr : 1);
    char id[8];
    std::snprintf(id, sizeof id, "NQ%02d", module.address);
    if (kind == "usb") {
      usb.AddDrive("/dev/sg0", std::string(id) + " SIM CD-ROM", &module);
      PlatSetUsbPassBackend(&usb);
      PlatSetHidBackend(&hid);  // no HID devices
    } else {
      // The address is ORed into the low byte of the product number, so address 5 gives 0x7605.
      hid.AddDevice("/dev/hidraw0", 0x200D, static_cast<uint16_t>(0x7600 | module.address), &module);
      PlatSetUsbPassBackend(&usb);  // no drives
      PlatSetHidBackend(&hid);
    }
  }
};
}  // namespace

int main(int argc, char** argv) {
  bool simulate = false;
  cli::Parser args("kestrum-session", "tcp HOST PORT | serial PORT [BAUD-INDEX] | usb|hid [ADDRESS]",
                   "Runs a short scripted session through the library's calls against a module.");
  args.Operand("tcp HOST PORT", "a module on the network, PORT 1 to 65535");
  args.Operand("serial PORT [BAUD-INDEX]", "serial port 1 to 32 (KESTRUM_COM<n>), baud index 0 to 7 (default 4)");
  args.Operand("usb|hid [ADDRESS]", "a USB drive or HID module, packet address 0 to 255 (default 0)");
  args.Flag("--simulate", "plays the USB or HID module in this process", &simulate);
  char ver[16] = "";
  NQ_GetComApiVer(ver);
  // A status of 0 or more means the parser has already finished (help, version or an error) and is
  // the exit code; a negative one lets the session run.
  int status = args.Parse(argc, argv, ver, 3);
  if (status >= 0) return status;
  const std::vector<std::string>& words = args.operands();
  if (words.empty()) return args.Refuse("no link named (tcp, serial, usb or hid; --help lists the usage)");
  const std::string kind = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // Defaults apply when an operand is left out: baud index 4 and packet address 0.
  int port = 0, baud = 4, addr = 0;
  if (kind == "tcp") {
    if (rest.size() != 2) return args.Refuse("tcp needs HOST and PORT");
    // IntOperand reports a value outside its range itself, and the session then exits with 2.
    if (!args.IntOperand("PORT", rest[1], 1, 65535, &port)) return 2;
  } else if (kind == "serial") {
    if (rest.empty()) return args.Refuse("serial needs PORT");
    if (!args.IntOperand("PORT", rest[0], 1, 32, &port)) return 2;
    if (rest.size() > 1 && !args.IntOperand("BAUD-INDEX", rest[1], 0, 7, &baud)) return 2;
  } else if (kind == "usb" || kind == "hid") {
    if (rest.size() > 1) return args.Refuse("unexpected argument '" + rest[1] + "' (--help lists the usage)");
    if (!rest.empty() && !args.IntOperand("ADDRESS", rest[0], 0, 255, &addr)) return 2;
  } else {
    return args.Refuse("unknown link '" + kind + "' (tcp, serial, usb or hid)");
  }
  if (simulate && kind != "usb" && kind != "hid") return args.Refuse("--simulate plays USB and HID modules only");
  std::printf("Kestrum %s\n", ver);

  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  int r;
  // The simulated module is held until main returns, so it stays attached for every call made
  // through h.
  std::unique_ptr<InProcessModule> local;
  if (kind == "tcp") {
    r = NQ_ConnectSocket(rest[0].c_str(), port, 0, info, 0, &h);
    std::printf("connect tcp %s:%d -> %d", rest[0].c_str(), port, r);
  } else if (kind == "serial") {
    r = NQ_ConnectDev(port, baud, 0, info, 0, &h);
    std::printf("connect serial port %d, baud index %d -> %d", port, baud, r);
  } else {
    if (simulate) {
      local = std::make_unique<InProcessModule>();
      local->Attach(kind, addr);
    }
    // USB and HID links take no port or baud, only the packet address.
    r = NQ_ConnectDev(0, 0, addr, info, 0, &h);
    std::printf("connect %s address %d%s -> %d", kind.c_str(), addr, simulate ? " (simulated)" : "", r);
  }
  if (r != 0) {
    // This ends the line begun by the connect message, which was printed without a newline.
    std::printf(" (not connected)\n");
    return 1;
  }
  // info was zeroed before the connect; it is printed as text, with byte 14 shown as the device
  // type.
  std::printf(", device \"%s\", type %d\n", reinterpret_cast<char*>(info), info[14]);

  int state = NQ_GetFingerStatus(0, h);
  std::printf("finger status -> %d\n", state);
  if (state < 0) return 1;

  // Write 2000 bytes into the module's flash in blocks, then read them back.
  std::vector<unsigned char> blob(2000);
  // The pattern i * 7 + 3 is cut to a byte and repeats every 256 bytes, since 7 * 256 is a
  // multiple of 256; for example i = 37 gives 262, stored as 6.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7 + 3);
  NQ_SetCallBack(h, OnProgress);
  // 2000 bytes go to offset 4096, and the progress callback reports each block as it is written.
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
  // The exit status is the result of the close; the disconnect result is only printed.
  return r;
}
