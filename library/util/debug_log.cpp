#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
// The file rolls over to "<name>.1" at this size (one old file is kept), so that a run with
// packet dumps on cannot fill the disk. Lines of several threads still interleave, but the
// file itself is opened, written and rolled over by one writer at a time.
std::mutex g_logMutex;
uint64_t g_logLimit = kDebugLogLimitDefault;
uint64_t g_logBytes = 0;

// After a text that ended a line: a file at the limit becomes the old file, and the next line
// starts a new one. Texts that end inside a line (the bytes of a dump) never roll over.
void RollOverAtLineEnd(const char* text, size_t n) {
  if (n == 0 || text[n - 1] != '\n' || g_logBytes < g_logLimit) return;
  std::fclose(g_logFile);
  g_logFile = nullptr;
  std::rename(DebugLogPath(), (std::string(DebugLogPath()) + ".1").c_str());
}
}  // namespace

const char* DebugLogPath() {
  std::call_once(g_pathOnce, [] { g_logPath = PlatMapPath("C:\\Kestrum.txt"); });
  return g_logPath.c_str();
}

void SetDebugLogLimit(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLimit = bytes > 0 ? bytes : kDebugLogLimitDefault;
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
  const size_t n = std::strlen(line);
  if (n == 0) return 0;
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (!g_logFile) {
    g_logFile = std::fopen(DebugLogPath(), "w");
    if (!g_logFile) return 0;  // the line is lost; the next one tries again
    g_logBytes = 0;
  }
  std::fwrite(line, 1, n, g_logFile);
  std::fflush(g_logFile);
  g_logBytes += n;
  RollOverAtLineEnd(line, n);
  return 0;
}

void DumpHexToLog(const unsigned char* bytes, int count) {
  if (!bytes) return;
  for (int i = 0; i < count; ++i) WriteDebugLog("%02X ", bytes[i]);
  WriteDebugLog("\n");
}
