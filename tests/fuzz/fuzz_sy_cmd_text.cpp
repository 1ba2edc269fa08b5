// Command texts of the fingerprint modules: the text up to the first NUL, then what buf
// holds. The link is closed, so every command ends at its first send.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textLen = nul ? static_cast<size_t>(nul - data) : size;
  std::string text(reinterpret_cast<const char*>(data), textLen);
  // Room for the largest output (the Base64 image) and for any input behind the text.
  std::vector<char> buf(size + 100000, 0);
  if (nul) std::memcpy(buf.data(), nul + 1, size - textLen - 1);
  static DeviceHandle* closed = NQP_NewHandle();
  SY_SynoCmdOn(closed, text.c_str(), buf.data());
  SY_SynoCmdOn(closed, text.c_str(), nullptr);
  long long v[4];
  SY_ReadTextNumbers(text.c_str(), 4, v);
  return 0;
}
