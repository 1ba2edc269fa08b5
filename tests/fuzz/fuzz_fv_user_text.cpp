// User texts of the text API: split into records, parsed, turned into the device form and
// written back as a line, which must stay inside its bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/text_api/text_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t pos = 0, start = 0, len = 0;
  int position = 0;
  while (NextUserRecordText(text.c_str(), &pos, &start, &len)) {
    if (start + len > text.size() || len > 255) __builtin_trap();
    std::string one(text.c_str() + start, len);
    UserInfoRec rec{};
    ParseUserInfoText(&rec, one.c_str());
    if (std::strlen(rec.name) > 15 || std::strlen(rec.password) > 15 || std::strlen(rec.uid) > 31) __builtin_trap();
    uint8_t info[kVeinUserInfoSize];
    UserInfoToDevice(rec, info);
    char line[kFvUserLineMax + 1];
    int n = FormatUserInfoLine(info, ++position, line);
    if (n < 0 || n > kFvUserLineMax || std::strlen(line) != static_cast<size_t>(n)) __builtin_trap();
  }
  return 0;
}
