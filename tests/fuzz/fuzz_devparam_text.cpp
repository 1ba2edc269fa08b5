// Parameter texts of FV_SetDevParam: applied to a settings block, checked for a classic
// module, and their addresses read as IPv4 texts.
#include <cstdint>
#include <cstring>
#include <string>

#include "library/text_api/text_devparam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  uint8_t block[DPB_SIZE];
  std::memset(block, 0x5A, sizeof block);
  ApplyDevParamText(block, text.c_str());
  DevParamTextFits(text.c_str());
  CheckClassicParamText(text.c_str());
  uint8_t ip[4];
  ParseIpText(text.c_str(), ip);
  return 0;
}
