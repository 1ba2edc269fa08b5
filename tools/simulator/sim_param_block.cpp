// A networked model: its settings, network settings included, in a 736-byte block that the
// host reads (0x2E, then block reads of code 0x2E) and writes whole (0x2F, then block
// writes of code 0x2F). A module without a block does not know these commands.
#include <cstring>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
constexpr size_t kBlockSize = 736;

void PutIp(std::vector<uint8_t>& b, size_t at, uint8_t a, uint8_t c, uint8_t d, uint8_t e) {
  b[at] = a, b[at + 1] = c, b[at + 2] = d, b[at + 3] = e;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Settings of the block that the module's classic replies show as well.
void Mirror(Module& m) {
  const std::vector<uint8_t>& b = m.paramBlock;
  m.settings.baudIndex = b[10];
  m.address = b[11] ? b[11] : m.address;
  m.settings.security = b[44];
  m.settings.fingerTimeout = b[45];
  m.settings.reenrollCheck = b[46];
  m.settings.sameFingerCheck = b[47];
  m.settings.volume = b[67];
}

void ReadBlock(Module& m, const Packet&) {
  if (m.paramBlock.empty()) return m.Fail(16);
  m.SetReadSource(0x2E, m.paramBlock);
  const uint8_t len[2] = {static_cast<uint8_t>(m.paramBlock.size()), static_cast<uint8_t>(m.paramBlock.size() >> 8)};
  m.Reply(0, len, 2);
}

void WriteBlock(Module& m, const Packet& p) {
  if (m.paramBlock.empty()) return m.Fail(16);
  const uint32_t size = p.data[0] | (p.data[1] << 8);
  if (size != kBlockSize) return m.Fail(5);
  WriteTarget t;
  t.size = size;
  t.data.assign(size, 0);
  t.check = [](Module&, const std::vector<uint8_t>& d) -> uint8_t { return d[0] == 0x00 && d[1] == 0xD7 ? 0 : 3; };
  t.done = [](Module& mod, const std::vector<uint8_t>& d) {
    mod.paramBlock = d;
    ++mod.paramBlockWrites;
    Mirror(mod);
  };
  m.SetWriteTarget(0x2F, std::move(t));
  m.Reply(0);
}
}  // namespace

void MakeNetworked(Module& m) {
  std::vector<uint8_t> b(kBlockSize, 0);
  for (size_t i = 200; i < 660; ++i) b[i] = static_cast<uint8_t>(i * 7);  // reserved bytes a host must keep
  b[0] = 0x00;
  b[1] = 0xD7;
  b[10] = 4;
  b[11] = m.address;
  std::memcpy(&b[12], "NQ-NET", 6);
  b[44] = 2, b[45] = 10, b[46] = 1, b[47] = 1, b[48] = 0;
  b[55] = 3, b[60] = 1, b[61] = 5, b[67] = 8;
  PutIp(b, 80, 0xE8, 0x03, 0, 0);  // 1000 card users
  PutIp(b, 84, 0x88, 0x13, 0, 0);  // 5000 memory-card users
  b[152] = 1, b[153] = 0;
  Put16(b, 154, 5005);
  PutIp(b, 156, 192, 168, 1, 88);
  PutIp(b, 160, 192, 168, 1, 1);
  Put16(b, 180, 8080);
  PutIp(b, 184, 192, 168, 1, 10);
  b[188] = 2, b[189] = 1;
  Put16(b, 190, 6006);
  PutIp(b, 192, 10, 0, 0, 5);
  PutIp(b, 196, 10, 0, 0, 1);
  std::memcpy(&b[660], "V3.1.07X", 8);  // byte 667 is not shown
  std::memcpy(&b[676], "NET-2026-12-15-Z", 16);
  PutIp(b, 724, 12, 0, 0, 0);
  PutIp(b, 728, 34, 0, 0, 0);
  m.paramBlock = b;
  m.serialNumber = "NQNET-SIM-001A";  // character 13 'A' marks a networked model
  Mirror(m);
}

void InstallParamBlockCommands(Module& m) {
  m.SetHandler(0x2E, ReadBlock);
  m.SetHandler(0x2F, WriteBlock);
}

}  // namespace sim
