// The module's command set beyond the base: settings, users and counts, the capture
// commands with their progress replies, device texts, password, clock and restart.
#include <algorithm>
#include <cstring>
#include <set>

#include "tools/simulator/sim_module.h"

namespace sim {

namespace {
// Progress statuses, sent before the final status of a capture command.
enum : uint8_t { kWaitFinger = 0x20, kCaptured = 0x21 };
// Failure codes, sent through Fail or as the byte after status 1 in Answer.
enum : uint8_t {
  kErrParam = 5, kErrInvalidId = 6, kErrNoTemplate = 7, kErrUserFull = 8, kErrDuplicate = 10,
  kErrTimeout = 11, kErrVerify = 12, kErrNoEmptyId = 13, kErrPassword = 4,
};

// A reply to packet p after a pause: status, then up to 15 bytes.
void Answer(Module& m, const Packet& p, uint8_t status, const uint8_t* bytes, int n, int delayMs) {
  // The reply carries the request's command, so the progress replies and the final one all answer
  // the same request.
  Packet q;
  q.address = m.address;
  q.command = p.command;
  q.data[0] = status;
  n = std::min(n, 15);
  if (bytes && n > 0) std::memcpy(q.data + 1, bytes, static_cast<size_t>(n));
  // The length counts the status byte plus the clamped data, so n = 4 gives 5, n = 20 gives 16 and
  // a negative n gives 1.
  q.length = static_cast<uint8_t>(1 + std::max(n, 0));
  m.ReplyRaw(q, delayMs);
}

void Ok(Module& m) { m.Reply(0); }

// Every user the module knows: enrolled by capture or stored by a template write.
std::set<uint32_t> UserIds(const Module& m) {
  std::set<uint32_t> ids;
  // A template write adds its id to both maps, and the set counts such an id once.
  for (const auto& u : m.users) ids.insert(u.first);
  for (const auto& e : m.enrollData) ids.insert(e.first);
  return ids;
}

bool ValidId(const Module& m, uint32_t id) { return id >= 1 && id <= m.maxUsers; }

// Handler of a one-byte setting with an upper bound.
Handler SetByte(uint8_t Settings::*field, uint8_t max) {
  return [field, max](Module& m, const Packet& p) {
    // An empty packet or a value above max fails with kErrParam; for example security with 6
    // fails, since its bound is 5.
    if (p.length < 1 || p.data[0] > max) return m.Fail(kErrParam);
    m.settings.*field = p.data[0];
    Ok(m);
  };
}

void GetParam(Module& m, const Packet&) {
  const Settings& s = m.settings;
  // Bytes left unset, such as byte 9, stay 0.
  uint8_t b[15] = {0};
  b[0] = s.fwMajor;
  b[1] = s.fwMinor;
  b[2] = m.address;
  b[3] = s.baudIndex;
  b[4] = s.security;
  b[5] = s.fingerTimeout;
  b[6] = s.reenrollCheck;
  b[7] = s.sameFingerCheck;
  b[8] = s.usbMode;
  b[10] = s.volume;
  m.Reply(0, b, 15);
}

void SetDevId(Module& m, const Packet& p) {
  // Address 0 is refused, along with an empty packet.
  if (p.length < 1 || p.data[0] == 0) return m.Fail(kErrParam);
  Ok(m);  // answered from the old address; the new one holds from the next request
  m.address = p.data[0];
}

void SetPassword(Module& m, const Packet& p) {
  // The accepted password length of 8 to 16 bytes matches what Connect compares against.
  if (p.length < 8 || p.length > 16) return m.Fail(kErrParam);
  m.password.assign(reinterpret_cast<const char*>(p.data), p.length);
  Ok(m);
}

void CheckPassword(Module& m, const Packet& p) {
  bool right = p.length == m.password.size() && std::memcmp(p.data, m.password.data(), p.length) == 0;
  if (!right) return m.Fail(kErrPassword);
  Ok(m);
}

void GetSn(Module& m, const Packet&) {
  m.Reply(0, reinterpret_cast<const uint8_t*>(m.serialNumber.data()), static_cast<int>(m.serialNumber.size()));
}

void DelUser(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  // An id out of range fails with kErrInvalidId before an unknown one fails with kErrNoTemplate.
  if (!ValidId(m, id)) return m.Fail(kErrInvalidId);
  if (!UserIds(m).count(id)) return m.Fail(kErrNoTemplate);
  m.users.erase(id);
  m.enrollData.erase(id);
  Ok(m);
}

void DelAll(Module& m, const Packet&) {
  m.users.clear();
  m.enrollData.clear();
  Ok(m);
}

void GetEmptyId(Module& m, const Packet&) {
  std::set<uint32_t> ids = UserIds(m);
  // Returns the lowest free id; with users 1, 2 and 4 it replies 3, and when every id up to
  // maxUsers is taken it fails.
  for (uint32_t id = 1; id <= m.maxUsers; ++id) {
    if (ids.count(id)) continue;
    uint8_t b[4];
    PutU32(b, id);
    return m.Reply(0, b, 4);
  }
  m.Fail(kErrNoEmptyId);
}

void GetUserNum(Module& m, const Packet&) {
  std::set<uint32_t> ids = UserIds(m);
  uint32_t templates = 0;
  for (uint32_t id : ids) {
    auto u = m.users.find(id);
    // An id with no entry in users counts as one template; for example user 1 with 3 templates
    // plus id 5 stored only as enrol data gives 2 users and 4 templates.
    templates += u != m.users.end() ? static_cast<uint32_t>(u->second.templates) : 1u;
  }
  // Reply layout: user count, template count and maxUsers as four bytes each, then the per-user
  // limit in byte 12.
  uint8_t b[13] = {0};
  PutU32(b, static_cast<uint32_t>(ids.size()));
  PutU32(b + 4, templates);
  PutU32(b + 8, m.maxUsers);
  b[12] = m.maxTempPerUser;
  m.Reply(0, b, 13);
}

void GetUserTempNum(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  if (!ValidId(m, id)) return m.Fail(kErrInvalidId);
  auto u = m.users.find(id);
  // A valid id that nobody holds gets 0 rather than a failure.
  uint8_t n = u != m.users.end() ? static_cast<uint8_t>(u->second.templates) : (m.enrollData.count(id) ? 1 : 0);
  m.Reply(0, &n, 1);
}

// One placement: "place finger" (again when not the first), then "captured". False when no
// finger comes: the capture then ends with the time-out code.
bool Capture(Module& m, const Packet& p, bool again) {
  uint8_t b = again ? 1 : 0;
  Answer(m, p, kWaitFinger, &b, 1, m.captureStepMs);
  // placedFinger 0 stands for no finger; each of these replies is sent after captureStepMs.
  if (m.placedFinger == 0) {
    uint8_t c = kErrTimeout;
    Answer(m, p, 1, &c, 1, m.captureStepMs);
    return false;
  }
  Answer(m, p, kCaptured, nullptr, 0, m.captureStepMs);
  return true;
}

// A failure code set by a test ends the capture instead of its result.
bool InjectedFailure(Module& m, const Packet& p) {
  if (m.captureFailCode == 0) return false;
  uint8_t c = m.captureFailCode;
  // Cleared first, so an injected code fails only the next capture.
  m.captureFailCode = 0;
  Answer(m, p, 1, &c, 1, m.captureStepMs);
  return true;
}

void Enroll(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  // Byte 5 gives the number of placements, with 0 treated as 1.
  int captures = std::max<int>(1, p.data[5]);
  if (!ValidId(m, id)) return m.Fail(kErrInvalidId);
  auto found = m.users.find(id);
  int templates = found != m.users.end() ? found->second.templates : 0;
  // The limit is checked before any placement, so a full user gets status 1 with kErrUserFull and
  // its template count at once, with no delay.
  if (templates + 1 > m.maxTempPerUser) {
    uint8_t b[2] = {kErrUserFull, static_cast<uint8_t>(templates)};  // and the templates the user holds
    return Answer(m, p, 1, b, 2, 0);
  }
  for (int i = 0; i < captures; ++i)
    if (!Capture(m, p, i > 0)) return;
  if (InjectedFailure(m, p)) return;
  if (m.settings.reenrollCheck) {
    for (const auto& u : m.users)
      if (u.first != id && u.second.templates > 0 && u.second.finger == m.placedFinger) {
        uint8_t c = kErrDuplicate;
        return Answer(m, p, 1, &c, 1, m.captureStepMs);
      }
  }
  // operator[] creates the user on its first enrolment; the finger is replaced by this placement.
  User& u = m.users[id];
  u.finger = m.placedFinger;
  u.templates = templates + 1;
  uint8_t b[4];
  PutU32(b, id);
  Answer(m, p, 0, b, 4, m.captureStepMs);
}

void Verify(Module& m, const Packet& p) {
  uint32_t id = GetU32(p.data);
  if (id != 0 && !ValidId(m, id)) return m.Fail(kErrInvalidId);
  // count is checked before operator[], so an unknown id is never inserted.
  if (id != 0 && (!m.users.count(id) || m.users[id].templates == 0)) return m.Fail(kErrNoTemplate);
  if (!Capture(m, p, false) || InjectedFailure(m, p)) return;
  uint32_t match = 0;
  for (const auto& u : m.users)
    if (u.second.templates > 0 && u.second.finger == m.placedFinger && (id == 0 || u.first == id)) match = u.first;
  if (match == 0) {
    uint8_t c = kErrVerify;
    return Answer(m, p, 1, &c, 1, m.captureStepMs);
  }
  uint8_t b[4];
  PutU32(b, match);
  Answer(m, p, 0, b, 4, m.captureStepMs);
}

void GetChara(Module& m, const Packet& p) {
  if (!Capture(m, p, false) || InjectedFailure(m, p)) return;
  // A characteristic set by a test, or the one computed from this capture of the finger.
  std::vector<uint8_t> chara = m.chara.empty() ? ComputeChara(m.placedFinger, m.imageCapture++) : m.chara;
  if (chara.empty()) {
    uint8_t c = 17;
    return Answer(m, p, 1, &c, 1, m.captureStepMs);
  }
  // The bytes are served by later reads under command 0x28; the reply gives their size low byte
  // first, so 1030 bytes go out as 0x06 and 0x04.
  m.SetReadSource(0x28, chara);
  uint8_t b[2] = {static_cast<uint8_t>(chara.size()), static_cast<uint8_t>(chara.size() >> 8)};
  Answer(m, p, 0, b, 2, m.captureStepMs);
}

void GetDebugInfo(Module& m, const Packet&) {
  std::vector<uint8_t> text(m.debugInfo.begin(), m.debugInfo.end());
  m.SetReadSource(0x26, text);
  uint8_t b[4];
  PutU32(b, static_cast<uint32_t>(text.size()));
  m.Reply(0, b, 4);
}

void SetDevName(Module& m, const Packet& p) {
  size_t n = std::min<size_t>(p.length, 15);
  // At most 15 bytes are kept, cut at the first zero byte; for example "ABC" followed by zeros
  // gives "ABC".
  m.devName.assign(reinterpret_cast<const char*>(p.data), strnlen(reinterpret_cast<const char*>(p.data), n));
  Ok(m);
}

void GetDateTime(Module& m, const Packet&) { m.Reply(0, m.clock, 7); }

void SetDateTime(Module& m, const Packet& p) {
  if (p.length < 6 || p.data[1] < 1 || p.data[1] > 12) return m.Fail(kErrParam);
  // A 6-byte request leaves byte 6 of the clock as it was.
  std::memcpy(m.clock, p.data, std::min<size_t>(p.length, 7));
  Ok(m);
}
}  // namespace

void InstallCommandSet(Module& m) {
  m.SetHandler(0x03, GetParam);
  m.SetHandler(0x04, [](Module& mod, const Packet&) {
    // Only the settings return to their defaults; the address, users and password stay.
    mod.settings = Settings{};
    Ok(mod);
  });
  m.SetHandler(0x05, SetDevId);
  m.SetHandler(0x06, SetByte(&Settings::baudIndex, 7));
  m.SetHandler(0x07, SetByte(&Settings::security, 5));
  m.SetHandler(0x08, SetByte(&Settings::fingerTimeout, 255));
  m.SetHandler(0x09, SetByte(&Settings::reenrollCheck, 1));
  m.SetHandler(0x0A, SetPassword);
  m.SetHandler(0x0B, CheckPassword);
  m.SetHandler(0x0C, [](Module& mod, const Packet&) {
    // A restart only raises the counter.
    ++mod.resets;
    Ok(mod);
  });
  m.SetHandler(0x0D, SetByte(&Settings::sameFingerCheck, 1));
  m.SetHandler(0x0E, SetByte(&Settings::usbMode, 1));
  m.SetHandler(0x0F, GetSn);
  m.SetHandler(0x11, DelUser);
  m.SetHandler(0x12, DelAll);
  m.SetHandler(0x13, GetEmptyId);
  m.SetHandler(0x14, GetUserNum);
  m.SetHandler(0x15, GetUserTempNum);
  m.SetHandler(0x16, Enroll);
  m.SetHandler(0x17, Verify);
  m.SetHandler(0x26, GetDebugInfo);
  m.SetHandler(0x28, GetChara);
  m.SetHandler(0x34, SetDevName);
  m.SetHandler(0x35, GetDateTime);
  m.SetHandler(0x36, SetDateTime);
  m.SetHandler(0x3B, [](Module& mod, const Packet&) { Ok(mod); });
  m.SetHandler(0x4B, [](Module& mod, const Packet& p) {
    // Only sub-code 6 changes the volume; any other code is still answered with success.
    if (p.data[0] == 6) mod.settings.volume = p.data[1];
    Ok(mod);
  });
}

}  // namespace sim
