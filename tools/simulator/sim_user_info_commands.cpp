// User records of the simulated module: 48-byte records read and written in blocks.
#include <algorithm>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
constexpr size_t kUserRecord = 48;
constexpr uint16_t kMaxUsersPerTransfer = 100;

// first is a 1-based user id and n a little-endian count at offset 4. The range is checked against
// maxUsers before the count, so first 0 fails with 6 even when n is 0. The written bytes are split
// into 48-byte records: first 5 with n 2 expects 96 bytes and fills records 5 and 6.
void WriteUsers(Module& m, const Packet& p) {
  uint32_t first = GetU32(p.data);
  uint16_t n = GetU16(p.data + 4);
  if (first == 0 || first + n - 1 > m.maxUsers) return m.Fail(6);
  if (n == 0 || n > kMaxUsersPerTransfer) return m.Fail(5);
  WriteTarget t;
  t.size = static_cast<uint32_t>(n * kUserRecord);
  t.data.assign(t.size, 0);
  t.done = [first, n](Module& mod, const std::vector<uint8_t>& d) {
    for (uint16_t i = 0; i < n; ++i)
      mod.userInfo[first + i].assign(d.begin() + static_cast<long>(i * kUserRecord),
                                     d.begin() + static_cast<long>((i + 1) * kUserRecord));
  };
  m.SetWriteTarget(0x52, std::move(t));
  m.Reply(0);
}

void ReadUsers(Module& m, const Packet& p) {
  uint32_t first = GetU32(p.data);
  uint16_t n = GetU16(p.data + 4);
  if (first == 0) return m.Fail(6);
  if (n == 0 || n > kMaxUsersPerTransfer) return m.Fail(5);
  // Users without a record read as zeros.
  std::vector<uint8_t> out(n * kUserRecord, 0);
  for (uint16_t i = 0; i < n; ++i) {
    auto it = m.userInfo.find(first + i);
    if (it != m.userInfo.end()) std::copy(it->second.begin(), it->second.end(), out.begin() + i * kUserRecord);
  }
  // announced adds userInfoExtraBytes to the record bytes. The read source is zero-padded up to
  // that length, and the two-byte reply carries its low 16 bits: n 3 with no extra gives 144.
  size_t announced = out.size() + static_cast<size_t>(m.userInfoExtraBytes);
  out.resize(std::max(out.size(), announced), 0);
  m.SetReadSource(0x51, out);
  uint8_t b[2] = {static_cast<uint8_t>(announced), static_cast<uint8_t>(announced >> 8)};
  m.Reply(0, b, 2);
}

}  // namespace

void InstallUserInfoCommands(Module& m) {
  m.SetHandler(0x51, ReadUsers);
  m.SetHandler(0x52, WriteUsers);
}

}  // namespace sim
