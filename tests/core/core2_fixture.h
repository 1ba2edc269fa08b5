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

namespace core2 {

inline std::vector<std::string>& Log() {
  static std::vector<std::string> lines;
  return lines;
}
inline int CaptureLog(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Log().emplace_back(buf);
  return 0;
}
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

constexpr int kW = 120, kH = 72;
using Feature = std::vector<uint8_t>;  // 120 x 72 bytes, 0 or 1

// A finger: vein curves in a world larger than the feature, so that captures can be
// cropped at small shifts. Deterministic per finger id.
struct Finger {
  static constexpr int kWorldW = kW + 16, kWorldH = kH + 16;
  std::vector<uint8_t> world;
  explicit Finger(uint32_t id) : world(kWorldW * kWorldH, 0) {
    std::mt19937 rng(0x5eed0000u + id * 7919u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int veins = 5 + static_cast<int>(rng() % 3);
    for (int v = 0; v < veins; ++v) {
      // A curve running mostly along the finger (the rows), with a slow drift.
      double y = 8 + u(rng) * (kWorldH - 16);
      double slope = (u(rng) - 0.5) * 0.8;
      const double bend = (u(rng) - 0.5) * 0.03;
      const int x0 = static_cast<int>(u(rng) * 30), x1 = kWorldW - static_cast<int>(u(rng) * 30);
      for (int x = x0; x < x1; ++x) {
        slope += bend;
        if (slope > 0.9) slope = 0.9;
        if (slope < -0.9) slope = -0.9;
        y += slope;
        if (y < 1 || y > kWorldH - 3) slope = -slope;
        for (int d = -1; d <= 1; ++d) {
          const int row = static_cast<int>(y) + d;
          if (row >= 0 && row < kWorldH) world[row * kWorldW + x] = 1;
        }
      }
    }
  }
  // One capture: the feature window at (8 + dx, 8 + dy) with some pixels flipped.
  Feature Capture(int dx, int dy, uint32_t noiseSeed, double flip = 0.01) const {
    Feature f(kW * kH);
    std::mt19937 rng(noiseSeed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int r = 0; r < kH; ++r)
      for (int col = 0; col < kW; ++col) {
        uint8_t v = world[(r + 8 + dy) * kWorldW + col + 8 + dx];
        if (u(rng) < flip) v ^= 1;
        f[r * kW + col] = v;
      }
    return f;
  }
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
