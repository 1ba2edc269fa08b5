// Shared fixture of the store, matching, enrolment, search and learning tests: the context
// block over a template store in memory (tests/core/core2_store.h), the log lines the core
// wrote, enrolments of hand-made vein features and the text forms of stored bytes.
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
#include "tests/core/core2_store.h"
#include "tests/core/log_capture.h"

namespace core2 {

inline std::vector<std::string>& Log() { return corelog::Lines(); }
inline bool Logged(const std::string& line) {
  return std::find(Log().begin(), Log().end(), line) != Log().end();
}
inline bool LoggedPrefix(const std::string& prefix) {
  for (const auto& l : Log())
    if (l.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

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
