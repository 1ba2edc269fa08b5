/*
 * Maps fixed Windows-style paths onto relative POSIX ones, and finds the running program's folder
 * and the user's data folder from /proc, the environment and the password database.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

std::string PlatMapPath(const char* windowsPath) {
  if (!windowsPath) return std::string();
  std::string p(windowsPath);
  bool anchored = false;
  // A leading drive letter is dropped, so "C:\x.txt" becomes "\x.txt", then "/x.txt" below, then
  // "./x.txt".
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    p.erase(0, 2);
    anchored = true;
  }
  for (char& c : p)
    if (c == '\\') c = '/';
  // The test looks at windowsPath[0], not p, so only a leading backslash anchors; "/x" written
  // with a forward slash stays absolute.
  if (anchored || (!p.empty() && p[0] == '/' && windowsPath[0] == '\\')) {
    size_t i = 0;
    while (i < p.size() && p[i] == '/') ++i;
    p = "./" + p.substr(i);
  }
  return p;
}

std::string PlatProgramDir() {
  char buf[4096];
  // readlink does not add a terminator, so the string is built from the count n.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string p(buf, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  // A program directly under the root, "/prog", gives "/" rather than an empty string.
  return slash == std::string::npos ? std::string() : p.substr(0, slash == 0 ? 1 : slash);
}

std::string PlatUserDataDir(const char* app) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/" + app;
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !home[0]) return std::string();
  return std::string(home) + "/.local/share/" + app;
}
