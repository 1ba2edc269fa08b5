// Lumora's profile reader over any "config.ini": it never reads past the file and always
// gives a text within the buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dialog/gbk.cpp"
#include "platform/dialog/profile.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_lumora_profile_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (const char* key : {"LANGUE", "APP", "MSG_OPEN_DEV", "IP_ADDRESS"}) {
    std::string v = dialog::ProfileString(key[0] == 'L' ? "LANGUE" : "CHINESE", key, "default", path, 1000);
    if (v.size() > 999) std::abort();
    v = dialog::ProfileString("CHINESE", key, "default", path, 8);
    if (v.size() > 7) std::abort();
  }
  return 0;
}
