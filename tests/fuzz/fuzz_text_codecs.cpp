// Base64 and hex texts: the library's decoders, the vein-data normaliser and the core's own
// decoders, each with the output room its contract gives.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/util/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const int mode = data[0];
  std::vector<char> text(data + 1, data + size);
  const int len = static_cast<int>(text.size());
  text.push_back(0);
  {
    std::vector<uint8_t> out(size_t(len) * 3 / 4 + 4);
    DecodeBase64(text.data(), out.data(), mode & 1 ? len : 0);
    FV_DecodeBase64(text.data(), out.data());
  }
  {
    std::vector<uint8_t> out(size_t(len) / 2 + 2);
    FV_AsciiToHex(text.data(), out.data());
  }
  {
    std::vector<uint8_t> buf(text.begin(), text.end());
    int n = mode & 2 ? len : 0;
    NormalizeVeinData(buf.data(), &n);
  }
  {
    std::vector<uint8_t> out(size_t(len) + 4);
    VeinBase64Decode(text.data(), out.data(), mode & 4 ? len : 0);
    std::vector<char> hex(text);
    VeinHexDecode(hex.data(), out.data(), len);
    // In place, as the core's importers decode.
    std::vector<char> inplace(text);
    VeinBase64Decode(inplace.data(), reinterpret_cast<uint8_t*>(inplace.data()), len);
  }
  {
    std::vector<char> out(size_t(len) * 2 + 1);
    FV_HexToAscii(reinterpret_cast<const unsigned char*>(text.data()), len, out.data());
    std::vector<char> b64(size_t(len + 2) / 3 * 4 + 4);
    EncodeBase64(reinterpret_cast<const unsigned char*>(text.data()), b64.data(), len);
  }
  return 0;
}
