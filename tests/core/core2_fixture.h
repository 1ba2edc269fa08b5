// Shared fixture of the store, matching, enrolment, search and learning tests: a context
// block, a template store in memory behind the two callbacks (which a test can make fail
// and whose writes it can watch), a log capture and hand-made vein features.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "tests/core/core2_fingers.h"
#include "tests/core/log_capture.h"

namespace core2 {

inline std::vector<std::string>& Log() { return corelog::Lines(); }
inline constexpr auto CaptureLog = &corelog::Capture;
inline bool Logged(const std::string& line) {
  return std::find(Log().begin(), Log().end(), line) != Log().end();
}
inline bool LoggedPrefix(const std::string& prefix) {
  for (const auto& l : Log())
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

struct Write {
  uint32_t offset;
  uint16_t length;
};

// The template store: a flat byte array behind the callbacks.
struct MemStore {
  std::vector<uint8_t> bytes;
  bool deadReads = false;   // reads deliver zeros
  bool dropWrites = false;  // writes are lost
  std::vector<Write> writes;
  std::vector<uint32_t> readOffsets;
  uint64_t bytesRead = 0;
};
inline void StoreRead(void* ud, uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  s->bytesRead += len;
  s->readOffsets.push_back(off);
  if (s->deadReads || static_cast<size_t>(off) + len > s->bytes.size()) {
    std::memset(buf, 0, len);
    return;
  }
  std::memcpy(buf, s->bytes.data() + off, len);
}
inline void StoreWrite(void* ud, const uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  s->writes.push_back({off, len});
  if (s->dropWrites || static_cast<size_t>(off) + len > s->bytes.size()) return;
  std::memcpy(s->bytes.data() + off, buf, len);
}

// One context block with its store.
struct Core {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[kVeinContextSize]()};
  MemStore store;
  VeinCoreContext* c() { return reinterpret_cast<VeinCoreContext*>(mem.get()); }

  // withStore false: no callbacks (the library's one-user RAM mode).
  uint16_t Init(uint32_t maxUser, uint8_t maxReg = 6, uint8_t maxUpdate = 6, bool withStore = true) {
    MaxRegCap = 6;
    VeinCoreConfig h{kVeinConfigTag, maxUser, 0x100, maxReg, maxUpdate, 0, &store};
    std::memcpy(mem.get(), &h, sizeof h);
    store.bytes.assign(static_cast<size_t>(maxUser) * ((maxReg + maxUpdate) * 1340u + 128u), 0);
    uint32_t size = kVeinContextSize;
    return VeinCore_Init(c(), &size, withStore ? StoreRead : nullptr, withStore ? StoreWrite : nullptr, CaptureLog);
  }
  ~Core() { VeinCore_Release(c()); }
  uint32_t Slot() { return VeinCore_UserSlotSize(c()); }
  uint8_t* User(uint32_t index) { return store.bytes.data() + static_cast<size_t>(index) * Slot(); }
};

inline void SetProbe(VeinCoreContext* c, const Feature& f) { std::memcpy(c->ProbeImage, f.data(), f.size()); }

// Enrols a finger as user index `index` with `captures` captures (no same-finger gate).
inline uint16_t EnrolFinger(VeinCoreContext* c, uint32_t index, uint32_t finger, int captures, uint8_t group = 0) {
  Finger f(finger);
  for (int k = 0; k < captures; ++k) {
    SetProbe(c, f.Capture((k % 3) - 1, (k % 2), finger * 100 + k));
    const uint16_t r = VeinCore_AddTemplate(c, index, group, nullptr, 0);
    if (r != VEIN_OK) return r;
  }
  return VeinCore_SaveEnrollData(c, index, group, nullptr, 0);
}

inline VeinSearch Record(uint32_t userId = 0, uint32_t rangeEnd = 0) {
  VeinSearch r{};
  r.UserId = userId;
  r.Depart = 0xFF;
  r.Admin = 0xFF;
  r.RangeEnd = rangeEnd;
  return r;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  static const char* kHex = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

inline std::string ToBase64(const uint8_t* p, size_t n) {
  static const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = (p[i] << 16) | ((i + 1 < n ? p[i + 1] : 0) << 8) | (i + 2 < n ? p[i + 2] : 0);
    s += kB64[(v >> 18) & 63];
    s += kB64[(v >> 12) & 63];
    s += i + 1 < n ? kB64[(v >> 6) & 63] : '=';
    s += i + 2 < n ? kB64[v & 63] : '=';
  }
  return s;
}

}  // namespace core2
