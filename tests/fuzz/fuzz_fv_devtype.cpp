// Device-type texts of the text API: whatever the text, the parse ends with a link or a
// refusal and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/text_api/text_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  FvLinkTarget t;
  if (ParseDevTypeText(text.c_str(), &t) == 0 && t.host.size() > 255) __builtin_trap();
  return 0;
}
