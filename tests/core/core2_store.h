// The core's context and template store as the core tests and the benchmarks drive them,
// free of any test framework: a store in memory behind the two callbacks (which a test can
// make fail and whose reads and writes it can watch), a context block over it, a one-user
// context without a store, and the calls that fill a probe, enrol features and make a
// search record.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/vein_core.h"
#include "tests/core/core2_fingers.h"
#include "tests/core/log_capture.h"

namespace core2 {

inline constexpr VeinCoreLogCallback CaptureLog = &corelog::Capture;

struct Write {
  uint32_t offset;
  uint16_t length;
};

// The template store: a flat byte array behind the callbacks.
struct MemStore {
  std::vector<uint8_t> bytes;
  bool deadReads = false;   // reads deliver zeros
  bool dropWrites = false;  // writes are lost
  bool watch = true;        // keeps every read offset and write (a benchmark turns it off)
  std::vector<Write> writes;
  std::vector<uint32_t> readOffsets;
  uint64_t bytesRead = 0;
};
inline void StoreRead(void* ud, uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  s->bytesRead += len;
  if (s->watch) s->readOffsets.push_back(off);
  if (s->deadReads || static_cast<size_t>(off) + len > s->bytes.size()) {
    std::memset(buf, 0, len);
    return;
  }
  std::memcpy(buf, s->bytes.data() + off, len);
}
inline void StoreWrite(void* ud, const uint8_t* buf, uint32_t off, uint16_t len) {
  auto* s = static_cast<MemStore*>(ud);
  if (s->watch) s->writes.push_back({off, len});
  if (s->dropWrites || static_cast<size_t>(off) + len > s->bytes.size()) return;
  std::memcpy(s->bytes.data() + off, buf, len);
}

// One context block with its store. The tests keep the core's log lines (CaptureLog); a
// benchmark passes no log.
struct Core {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[kVeinContextSize]()};
  MemStore store;
  VeinCoreLogCallback log;
  bool withStore = true;

  explicit Core(VeinCoreLogCallback logTo = CaptureLog) : log(logTo) {}
  VeinCoreContext* c() { return reinterpret_cast<VeinCoreContext*>(mem.get()); }

  // storeCallbacks false: no callbacks (the library's one-user RAM mode).
  uint16_t Init(uint32_t maxUser, uint8_t maxReg = 6, uint8_t maxUpdate = 6, bool storeCallbacks = true) {
    MaxRegCap = 6;
    withStore = storeCallbacks;
    VeinCoreConfig h{kVeinConfigTag, maxUser, 0x100, maxReg, maxUpdate, 0, &store};
    std::memcpy(mem.get(), &h, sizeof h);
    store.bytes.assign(static_cast<size_t>(maxUser) * ((maxReg + maxUpdate) * 1340u + 128u), 0);
    return Open();
  }
  // Opens the context again over the store as it stands now (filled or replaced behind the
  // core's back), reading the users' counts anew; inPlace: the templates are then read from
  // the store's bytes directly instead of through the read callback.
  uint16_t Reopen(bool inPlace = false) {
    VeinCore_Release(c());
    const uint16_t r = Open();
    if (r == VEIN_OK && inPlace) VeinCore_SetStoreMemory(c(), store.bytes.data(), store.bytes.size());
    return r;
  }
  ~Core() { VeinCore_Release(c()); }
  uint32_t Slot() { return VeinCore_UserSlotSize(c()); }
  uint8_t* User(uint32_t index) { return store.bytes.data() + static_cast<size_t>(index) * Slot(); }

 private:
  uint16_t Open() {
    uint32_t size = kVeinContextSize;
    return VeinCore_Init(c(), &size, withStore ? StoreRead : nullptr, withStore ? StoreWrite : nullptr, log);
  }
};

// The same as a benchmark runs it: nothing logged, the store's traffic only counted.
struct BenchCore : Core {
  BenchCore() : Core(nullptr) { store.watch = false; }
};

// A context of one user without a store, as feature extraction uses it.
struct OneUserCore {
  std::unique_ptr<uint8_t[]> mem{new uint8_t[kVeinContextSize]()};
  explicit OneUserCore(VeinCoreLogCallback log) {
    VeinCoreConfig h{kVeinConfigTag, 1, 0x100, 6, 6, 0, nullptr};
    std::memcpy(mem.get(), &h, sizeof h);
    uint32_t size = kVeinContextSize;
    VeinCore_Init(c(), &size, nullptr, nullptr, log);
  }
  ~OneUserCore() { VeinCore_Release(c()); }
  OneUserCore(const OneUserCore&) = delete;
  OneUserCore& operator=(const OneUserCore&) = delete;
  VeinCoreContext* c() { return reinterpret_cast<VeinCoreContext*>(mem.get()); }
};

inline void SetProbe(VeinCoreContext* c, const Feature& f) { std::memcpy(c->ProbeImage, f.data(), f.size()); }

// Enrols user index `index` from the given captures, one template each, and saves the
// enrolment; returns what the save answers. A capture the core refuses is passed over.
inline uint16_t EnrolFeatures(VeinCoreContext* c, uint32_t index, const std::vector<Feature>& caps,
                              uint8_t group = 0) {
  for (const Feature& f : caps) {
    SetProbe(c, f);
    VeinCore_AddTemplate(c, index, group, nullptr, 0);
  }
  return VeinCore_SaveEnrollData(c, index, group, nullptr, 0);
}

// Fills the slots of users pool to n - 1 of a store with copies of users 0 to pool - 1 in
// turn, each copy stamped with its own index: a large store from a few enrolled fingers.
inline void CopyUsers(std::vector<uint8_t>& bytes, uint32_t slot, uint32_t pool, uint32_t n) {
  for (uint32_t u = pool; u < n; ++u) {
    uint8_t* dst = bytes.data() + static_cast<size_t>(u) * slot;
    std::memcpy(dst, bytes.data() + static_cast<size_t>(u % pool) * slot, slot);
    for (int b = 0; b < 4; ++b) dst[8 + b] = static_cast<uint8_t>(u >> (8 * b));
  }
}

inline VeinSearch Record(uint32_t userId = 0, uint32_t rangeEnd = 0) {
  VeinSearch r{};
  r.UserId = userId;
  r.Depart = 0xFF;
  r.Admin = 0xFF;
  r.RangeEnd = rangeEnd;
  return r;
}

}  // namespace core2
