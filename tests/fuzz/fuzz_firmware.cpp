// Firmware files as NQ_Upgrade and NQ_EncodeFile read them: raw images of either form and
// packed ".nqp" files, for each device type. The link is closed, so nothing is sent.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "library/device_calls/device_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 256 * 1024) return 0;
  static const std::string path = "/tmp/kestrum-fuzz-firmware-" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  static const uint8_t kTypes[] = {0, 1, 2, 4};
  DeviceHandle h{};
  h.devType = kTypes[data[0] % 4];
  NQ_Upgrade(0, path.c_str(), &h);
  if (data[0] & 4) {
    NQ_EncodeFile(path.c_str());
    std::remove((path + ".nqp").c_str());
  }
  std::remove(path.c_str());
  return 0;
}
