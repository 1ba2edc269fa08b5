// The simulated module's access log (0x33 search, records read with data code 0x33), its
// network module (0x2C takes an AT command text, 0x2B reads a configuration by selector)
// and the guarded configuration (0x81: guard code, challenge, answer block).
#include <cstring>

#include "tools/simulator/sim_module.h"

namespace sim {

const char kConfigGuardCode[17] = "NQCFG-0x81-GUARD";

namespace {

constexpr uint8_t kLogMark = 0x77;
constexpr uint16_t kConfigTag = 0x5AC3;

uint32_t PackTime(int year, int month, int day, int hour, int minute, int second) {
  return (uint32_t(year - 2000) & 63) << 26 | (uint32_t(month) & 15) << 22 | (uint32_t(day) & 31) << 17 |
         (uint32_t(hour) & 31) << 12 | (uint32_t(minute) & 63) << 6 | (uint32_t(second) & 63);
}

// Six request bytes (year - 2000, month, day, hour, minute, second) as a packed time; all
// zero means no bound.
bool BoundOf(const uint8_t* b, uint32_t* packed) {
  bool any = false;
  for (int i = 0; i < 6; ++i) any = any || b[i] != 0;
  if (any) *packed = PackTime(2000 + b[0], b[1], b[2], b[3], b[4], b[5]);
  return any;
}

// Records between the two bounds whose event bit is in the filter (0: any event).
void SearchLog(Module& m, const Packet& p) {
  uint32_t from = 0, to = 0xFFFFFFFFu;
  BoundOf(p.data, &from);
  BoundOf(p.data + 6, &to);
  const uint32_t filter = GetU32(p.data + 12);
  std::vector<uint8_t> found;
  uint32_t count = 0;
  for (const std::vector<uint8_t>& r : m.accessLog) {
    const uint32_t t = GetU32(r.data() + 8);
    const uint8_t event = r[2] & 31;
    if (t < from || t > to) continue;
    if (filter != 0 && !(filter & (1u << event))) continue;
    found.insert(found.end(), r.begin(), r.end());
    ++count;
  }
  m.SetReadSource(0x33, std::move(found));
  uint8_t b[8] = {0};
  PutU32(b + 4, count);  // reply bytes 5-8
  m.Reply(0, b, 8);
}

void SetNetConfig(Module& m, const Packet& p) {
  const uint16_t len = GetU16(p.data);
  if (len == 0 || len > 1024) return m.Fail(5);
  WriteTarget t;
  t.size = len;
  t.data.assign(len, 0);
  t.done = [](Module& mod, const std::vector<uint8_t>& d) {
    mod.netConfigText.assign(d.begin(), d.end());
    mod.netConfig[0] = mod.netConfigText;
  };
  m.SetWriteTarget(0x2C, std::move(t));
  m.Reply(0);
}

void GetNetConfig(Module& m, const Packet& p) {
  auto it = m.netConfig.find(p.data[0]);
  if (it == m.netConfig.end() || it->second.empty()) return m.Fail(5);
  m.SetReadSource(0x2B, std::vector<uint8_t>(it->second.begin(), it->second.end()));
  uint8_t b[2];
  PutU16(b, static_cast<uint16_t>(it->second.size()));
  m.Reply(0, b, 2);
}

// The answer a host must derive from the challenge: each byte k is the challenge byte
// k mod 8 xor 0xA5, rotated left by k mod 8, plus 17 k.
void ExpectedAnswer(const uint8_t challenge[8], uint8_t answer[16]) {
  for (int k = 0; k < 16; ++k) {
    const unsigned v = challenge[k % 8] ^ 0xA5u, r = k % 8;
    answer[k] = static_cast<uint8_t>((((v << r) | (v >> (8 - r))) & 0xFF) + 17 * k);
  }
}

// Tag, challenge, answer, two zeros, six configuration bytes, two zeros.
uint8_t CheckConfigBlock(Module& m, const std::vector<uint8_t>& b) {
  uint8_t answer[16];
  ExpectedAnswer(m.configChallenge, answer);
  if (b.size() != 36 || GetU16(b.data()) != kConfigTag) return 3;
  if (std::memcmp(b.data() + 2, m.configChallenge, 8) != 0 || std::memcmp(b.data() + 10, answer, 16) != 0) return 4;
  return 0;
}

void Config(Module& m, const Packet& p) {
  if (p.length != 16 || std::memcmp(p.data, kConfigGuardCode, 16) != 0) return m.Fail(4);
  WriteTarget t;
  t.size = 36;
  t.data.assign(36, 0);
  t.check = CheckConfigBlock;
  t.done = [](Module& mod, const std::vector<uint8_t>& d) {
    std::memcpy(mod.config, d.data() + 28, 6);
    ++mod.configWrites;
  };
  m.SetWriteTarget(0x81, std::move(t));
  m.Reply(0, m.configChallenge, 8);
}

}  // namespace

std::vector<uint8_t> LogRecord(uint8_t event, uint32_t userId, int year, int month, int day, int hour, int minute,
                               int second, uint32_t cardNo, const std::string& name) {
  std::vector<uint8_t> r(32, 0);
  r[0] = kLogMark;
  r[2] = event;
  PutU32(r.data() + 4, userId);
  PutU32(r.data() + 8, PackTime(year, month, day, hour, minute, second));
  PutU32(r.data() + 12, cardNo);
  std::memcpy(r.data() + 16, name.data(), name.size() < 16 ? name.size() : 16);
  return r;
}

void InstallServiceCommands(Module& m) {
  m.SetHandler(0x33, SearchLog);
  m.SetHandler(0x2B, GetNetConfig);
  m.SetHandler(0x2C, SetNetConfig);
  m.SetHandler(0x81, Config);
  m.netConfig[1] = "MAC:02:4E:51:00:00:01,LINK:UP";
}

}  // namespace sim
