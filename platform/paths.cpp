#include "platform/paths.h"

#include <cctype>

std::string PlatMapPath(const char* windowsPath) {
  if (!windowsPath) return std::string();
  std::string p(windowsPath);
  bool anchored = false;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    p.erase(0, 2);
    anchored = true;
  }
  for (char& c : p)
    if (c == '\\') c = '/';
  if (anchored || (!p.empty() && p[0] == '/' && windowsPath[0] == '\\')) {
    size_t i = 0;
    while (i < p.size() && p[i] == '/') ++i;
    p = "./" + p.substr(i);
  }
  return p;
}
