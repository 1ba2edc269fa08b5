// Connection, finger status and reading the enrol-data store by block transfers.
#include <algorithm>
#include <cstring>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
void Connect(Module& m, const Packet& p) {
  int n = p.length;
  if (n < 8 || n > 16 || static_cast<size_t>(n) != m.password.size() ||
      std::memcmp(p.data, m.password.data(), static_cast<size_t>(n)) != 0)
    return m.Fail(4);
  // Reply bytes 1..14 carry the device text, byte 15 the device type.
  uint8_t info[15] = {0};
  std::memcpy(info, m.devInfo.data(), std::min<size_t>(m.devInfo.size(), 13));
  info[14] = m.devType;
  m.Reply(0, info, 15);
}

void ReadEnroll(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  auto it = m.enrollData.find(id);
  if (id == 0) return m.Fail(6);
  if (it == m.enrollData.end()) return m.Fail(7);
  m.SetReadSource(0x22, it->second);
  uint8_t size[4];
  PutU32(size, static_cast<uint32_t>(it->second.size()));
  m.Reply(0, size, 4);
}

}  // namespace

void InstallBaseCommands(Module& m) {
  m.SetHandler(0x01, Connect);
  m.SetHandler(0x02, [](Module& mod, const Packet&) { mod.Reply(0); });
  m.SetHandler(0x10, [](Module& mod, const Packet&) {
    uint8_t s = static_cast<uint8_t>(mod.fingerState);
    mod.Reply(0, &s, 1);
  });
  m.SetHandler(0x22, ReadEnroll);
}

}  // namespace sim
