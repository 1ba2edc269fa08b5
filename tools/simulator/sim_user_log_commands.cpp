// User records and the access log of the simulated module: 48-byte user records read and
// written in blocks, and the log search by time window.
#include <algorithm>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
constexpr size_t kUserRecord = 48;
constexpr size_t kLogRecord = 32;
constexpr uint16_t kMaxUsersPerTransfer = 100;

// Little-endian: bytes 34 12 give 0x1234.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void WriteUsers(Module& m, const Packet& p) {
  uint32_t first = GetU32(p.data);
  uint16_t n = GetU16(p.data + 4);
  // first 0, or a block reaching past maxUsers, fails with 6 before n is checked. The write target
  // then takes n 48-byte records, stored by user id from first onward.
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
  // The reply's two bytes are the low 16 bits of the record bytes plus userInfoExtraBytes; the
  // read source is zero-padded up to that length.
  size_t announced = out.size() + static_cast<size_t>(m.userInfoExtraBytes);
  out.resize(std::max(out.size(), announced), 0);
  m.SetReadSource(0x51, out);
  uint8_t b[2] = {static_cast<uint8_t>(announced), static_cast<uint8_t>(announced >> 8)};
  m.Reply(0, b, 2);
}

// Packed time of a window bound (year - 2000, month, day, hour, minute, second); 0 for none.
uint32_t PackedBound(const uint8_t* b) {
  // A year byte of 0 means an open bound. From the top down, the fields take 6, 4, 5, 5, 6 and 6
  // bits, so for in-range fields a later time packs to a larger value: bytes 1 2 3 4 5 6 give
  // (1<<26)|(2<<22)|(3<<17)|(4<<12)|(5<<6)|6.
  if (b[0] == 0) return 0;
  return (static_cast<uint32_t>(b[0]) << 26) | (static_cast<uint32_t>(b[1] & 0x0F) << 22) |
         (static_cast<uint32_t>(b[2] & 0x1F) << 17) | (static_cast<uint32_t>(b[3] & 0x1F) << 12) |
         (static_cast<uint32_t>(b[4] & 0x3F) << 6) | (b[5] & 0x3Fu);
}

void SearchLog(Module& m, const Packet& p) {
  // Each log record holds its packed time at offset 8. Both bounds are inclusive, and a 0 bound is
  // skipped. Each matching record contributes its first 32 bytes, and the reply gives the byte
  // count then the record count: three matches give 96 and 3.
  uint32_t from = PackedBound(p.data);
  uint32_t to = PackedBound(p.data + 6);
  std::vector<uint8_t> found;
  uint32_t count = 0;
  for (const std::vector<uint8_t>& r : m.accessLog) {
    uint32_t t = GetU32(r.data() + 8);
    if ((from && t < from) || (to && t > to)) continue;
    found.insert(found.end(), r.begin(), r.begin() + kLogRecord);
    ++count;
  }
  m.SetReadSource(0x33, found);
  uint8_t b[8];
  PutU32(b, static_cast<uint32_t>(found.size()));
  PutU32(b + 4, count);
  m.Reply(0, b, 8);
}
}  // namespace

void InstallUserLogCommands(Module& m) {
  m.SetHandler(0x51, ReadUsers);
  m.SetHandler(0x52, WriteUsers);
  m.SetHandler(0x33, SearchLog);
}

}  // namespace sim
