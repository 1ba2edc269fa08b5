// Module replies as the transport receives them through its link functions: packets,
// progress replies, data blocks and their trailers, for the device calls that read them.
#include <cstdint>

#include "tests/fuzz/fuzz_link_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 256 * 1024) return 0;
  DeviceHandle h{};
  fuzz::AttachFeed(&h, kLinkTcp);
  h.blockSize = data[2] & 1 ? 1198 : 510;
  h.devType = data[2] >> 1 & 3;  // never the slow USB module: its pauses are long
  h.replyTimeout = 0;
  fuzz::Feed& f = fuzz::TheFeed();
  f.data = data + 3;
  f.size = size - 3;
  f.pos = 0;
  fuzz::RunDeviceCall(data[0], data[1], &h);
  return 0;
}
