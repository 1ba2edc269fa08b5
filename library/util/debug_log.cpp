#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "library/util/util.h"
#include "platform/paths.h"

namespace {
// Process-wide debug state: the level and the log file, opened at the first line.
int g_debugLevel = 0;
FILE* g_logFile = nullptr;
std::once_flag g_pathOnce;
std::string g_logPath;
}  // namespace

const char* DebugLogPath() {
  std::call_once(g_pathOnce, [] { g_logPath = PlatMapPath("C:\\Kestrum.txt"); });
  return g_logPath.c_str();
}

int NQ_SetDebug(int level) {
  g_debugLevel = level;
  return 0;
}

int FV_SetDebug(int level) { return NQ_SetDebug(level); }

int DebugLevel() { return g_debugLevel; }

int WriteDebugLog(const char* fmt, ...) {
  if (g_debugLevel == 0 || !fmt) return 0;
  char line[40960];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (!g_logFile) {
    g_logFile = std::fopen(DebugLogPath(), "w");
    if (!g_logFile) return 0;  // the line is lost; the next one tries again
  }
  std::fputs(line, g_logFile);
  std::fflush(g_logFile);
  return 0;
}

void DumpHexToLog(const unsigned char* bytes, int count) {
  if (!bytes) return;
  for (int i = 0; i < count; ++i) WriteDebugLog("%02X ", bytes[i]);
  WriteDebugLog("\n");
}
