// Data commands of the simulated module: enrol data checked for the module's packed form
// (AES only), flash ranges, firmware upgrades, resources and the characteristic the module
// computes from images of the placed finger.
#include <algorithm>
#include <cstring>

#include "core/vein_core.h"
#include "tools/simulator/sim_module.h"
#include "tools/veingen/veingen.h"

namespace sim {

namespace {
constexpr uint32_t kMaxTransfer = 16u << 20;
constexpr uint32_t kRawFirmware = 0x12345678u;

// What a module accepts as enrol data: an EnrollDataHeader blob whose payload is packed
// with AES only and whose sum and lengths agree.
uint8_t CheckEnrollBlob(Module& m, const std::vector<uint8_t>& b) {
  if (!m.checkEnrollData) return 0;
  if (b.size() < 32 || GetU32(b.data()) != 0xEDDEEDDEu || b[5] != 32 || b[6] != 1) return 3;
  if (GetU32(b.data() + 12) + 32u != b.size()) return 3;
  if (static_cast<uint8_t>(ByteSum(b.data() + 32, b.size() - 32)) != b[7]) return 3;
  return 0;
}

void WriteEnroll(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  uint32_t size = GetU32(p.data + 4);
  if (id == 0 || id > m.maxUsers) return m.Fail(6);
  if (size == 0 || size > 65536) return m.Fail(3);
  WriteTarget t;
  t.size = size;
  t.data.assign(size, 0);
  t.check = CheckEnrollBlob;
  t.done = [id](Module& mod, const std::vector<uint8_t>& data) {
    mod.enrollData[id] = data;
    User& u = mod.users[id];
    if (u.templates == 0) u.templates = 1;
    RestoreUserFromBlob(mod, id, data);
  };
  m.SetWriteTarget(0x23, std::move(t));
  m.Reply(0);
}

bool FlashRange(Module& m, const Packet& p, uint32_t* off, uint32_t* len) {
  *off = GetU32(p.data);
  *len = GetU32(p.data + 4);
  return *len > 0 && *off <= m.flash.size() && *len <= m.flash.size() - *off;
}

void ReadFlash(Module& m, const Packet& p) {
  uint32_t off, len;
  if (!FlashRange(m, p, &off, &len)) return m.Fail(5);
  m.SetReadSource(0x29, std::vector<uint8_t>(m.flash.begin() + off, m.flash.begin() + off + len));
  m.Reply(0);
}

void WriteFlash(Module& m, const Packet& p) {
  uint32_t off, len;
  if (!FlashRange(m, p, &off, &len)) return m.Fail(5);
  WriteTarget t;
  t.size = len;
  t.data.assign(len, 0);
  t.done = [off](Module& mod, const std::vector<uint8_t>& d) { std::copy(d.begin(), d.end(), mod.flash.begin() + off); };
  m.SetWriteTarget(0x2A, std::move(t));
  m.Reply(0);
}

// An image fits a module when it is the raw form of its device type.
uint8_t CheckFirmware(Module& m, const std::vector<uint8_t>& img) {
  if (img.size() < 4) return 3;
  uint32_t first = GetU32(img.data());
  bool fits = m.devType == 4 ? (first >> 24) == 0x20 : first == kRawFirmware;
  return fits ? 0 : 3;
}

void Upgrade(Module& m, const Packet& p) {
  uint32_t size = GetU32(p.data);
  if (size == 0 || size > kMaxTransfer || GetU32(p.data + 4) != size) return m.Fail(5);
  WriteTarget t;
  t.size = size;
  t.data.assign(size, 0);
  t.check = CheckFirmware;
  t.done = [](Module& mod, const std::vector<uint8_t>& d) {
    mod.firmware = d;
    ++mod.upgrades;
  };
  m.SetWriteTarget(0x27, std::move(t));
  m.Reply(0);
}

void DownloadRes(Module& m, const Packet& p) {
  uint32_t size = GetU32(p.data);
  if (size == 0 || size > kMaxTransfer) return m.Fail(5);
  WriteTarget t;
  t.size = size;
  t.data.assign(size, 0);
  t.done = [](Module& mod, const std::vector<uint8_t>& d) { mod.resources.push_back(d); };
  m.SetWriteTarget(0x2D, std::move(t));
  m.Reply(0);
}

}  // namespace

std::vector<uint8_t> ComputeChara(uint32_t finger, uint32_t capture) {
  // The module's own algorithm: the vein core on a context of its own.
  static VeinCoreContext* ctx = [] {
    auto* c = static_cast<VeinCoreContext*>(std::calloc(1, sizeof(VeinCoreContext)));
    VeinCoreConfig cfg{kVeinConfigTag, 1, 0x100, 6, 6, 0, nullptr};
    std::memcpy(c, &cfg, sizeof cfg);
    uint32_t size = sizeof(VeinCoreContext);
    VeinCore_Init(c, &size, nullptr, nullptr, nullptr);
    return c;
  }();
  veingen::GreyImage img = veingen::RenderFinger(finger, capture);
  int16_t quality = 0;
  if (VeinCore_ImageToFeature(ctx, img.pixels.data(), static_cast<uint16_t>(img.width),
                              static_cast<uint16_t>(img.height), &quality) != 0)
    return {};
  std::vector<uint8_t> out(EncodePayloadBound(kVeinCharaSize, PACK_AES) + 64);
  uint16_t n = VeinCore_GetChara(ctx, out.data(), PACK_AES);
  if (n == 0 || n > out.size()) return {};
  out.resize(n);
  return out;
}

void InstallDataCommands(Module& m) {
  m.SetHandler(0x23, WriteEnroll);
  m.SetHandler(0x27, Upgrade);
  m.SetHandler(0x29, ReadFlash);
  m.SetHandler(0x2A, WriteFlash);
  m.SetHandler(0x2D, DownloadRes);
}

}  // namespace sim
