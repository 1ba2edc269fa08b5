// A networked model's settings block and a fingerprint module's information page as the
// module sends them, turned into parameter texts. Input: 16 reply bytes, then the block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/text_api/text_devparam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t reply[16] = {0};
  std::memcpy(reply, data, size < 16 ? size : 16);
  std::vector<uint8_t> block(DPB_SIZE, 0);
  const size_t blockBytes = static_cast<size_t>(DPB_SIZE);
  if (size > 16) std::memcpy(block.data(), data + 16, size - 16 < blockBytes ? size - 16 : blockBytes);
  std::vector<char> out(kDevParamTextSize, 0);
  DevParamBlockText(out.data(), "NAME", "SN", 0xFFFFFFFFu, 0xFFFFFFFFu, reply, 255, block.data());
  std::vector<uint8_t> page(512, 0), sn(36, 0);
  std::memcpy(page.data(), block.data(), 512);
  std::memcpy(sn.data(), block.data() + 512, 36);
  FingerprintParamText(out.data(), page.data(), 65535, sn.data());
  return 0;
}
