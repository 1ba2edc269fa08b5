// Texts of the host vein library's text calls: configuration texts, user texts with their
// EX_INFO part (stored and read back), template and characteristic texts, and "\u" escapes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/text_api/text_veinlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // up to the first NUL, as the calls read it
  static int lib = FV_CreateVeinLib(2);
  FV_ConfigVeinLib(lib, text.c_str());
  FV_ConfigVeinLib(lib, "EX_WIDTH:48,EX_HEIGHT:24,EX_OFFSET:3,MAX_CHARA_NUM:6,MAX_STUDY_NUM:6");
  FV_ImportVeinTemp(lib, 1, text.c_str(), nullptr);
  FV_SetUserInfo(lib, 1, text.c_str());
  std::vector<char> out(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  FV_GetUserInfo(lib, 1, out.data());
  FV_SearchUser(lib, text.c_str(), 2, out.data());
  FV_CharaMatch(text.c_str(), text.c_str(), 60);
  std::vector<char> in(text.begin(), text.end());
  in.push_back(0);
  FV_UnicodeToChar(out.data(), in.data());
  FV_UnicodeToChar(nullptr, in.data());
  return 0;
}
