// The log callback of the core tests: every line the core logs, kept for the test to read.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace corelog {

inline std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

inline int Capture(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Lines().emplace_back(buf);
  return 0;
}

}  // namespace corelog
