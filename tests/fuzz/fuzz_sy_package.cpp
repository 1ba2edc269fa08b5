// Fingerprint-module packages: the decoder on raw bytes, and the receive, command and
// data-phase routines over a serial or a plain link whose bytes are the fuzz input.
#include <cstdint>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "tests/fuzz/fuzz_link_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 64 * 1024) return 0;
  {
    std::vector<uint8_t> raw(data + 3, data + size);
    uint8_t decoded[SY_AREA_SIZE];
    SY_DeCode(decoded, raw.data(), static_cast<int>(raw.size()));
  }
  DeviceHandle h{};
  fuzz::AttachFeed(&h, data[0] & 1 ? kLinkSerial : kLinkTcp);
  fuzz::Feed& f = fuzz::TheFeed();
  f.data = data + 3;
  f.size = size - 3;
  f.pos = 0;
  const uint8_t content[3] = {0x08, 1, 0};
  switch ((data[0] >> 1) % 4) {
    case 0: {
      uint8_t decoded[SY_AREA_SIZE];
      SY_RecvPackage(&h, decoded, data[1], 1000);
      break;
    }
    case 1: {
      std::vector<uint8_t> result(data[1]);
      SY_Command(&h, content, 1, result.empty() ? nullptr : result.data(), 1000, static_cast<int>(result.size()));
      break;
    }
    case 2: {
      // An area of the size the length gives (one byte at least, so that it exists).
      int len = data[1] * 4 + data[2];
      std::vector<uint8_t> area(size_t(len > 0 ? len : 1));
      SY_CommandUpload(&h, content, 2, area.data(), &len, 1000);
      break;
    }
    default: {
      std::vector<uint8_t> out(size_t(data[1]) * 3 + 1, 0x33);
      SY_CommandDownload(&h, content, 2, out.data(), static_cast<int>(out.size()));
      break;
    }
  }
  return 0;
}
