// Seeds of the firmware target: raw images of both forms and a packed ".nqp" file written
// by NQ_EncodeFile, each with the device type that takes it.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/util/util.h"
#include "tests/fuzz/seed_maker.h"

namespace {
std::vector<uint8_t> Image(uint32_t magic, size_t n) {
  std::vector<uint8_t> img(n);
  for (size_t i = 0; i < n; ++i) img[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
  for (int i = 0; i < 4; ++i) img[i] = static_cast<uint8_t>(magic >> (8 * i));
  return img;
}
}  // namespace

KESTRUM_SEEDS(firmware) {
  const std::vector<uint8_t> classic = Image(0x12345678u, 3000), type4 = Image(0x20001000u, 2000);
  sink.Add("classic.bin", Prefixed(2 | 4, classic));
  sink.Add("type4.bin", Prefixed(3, type4));
  const std::string path = "/tmp/kestrum-seed-firmware-" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(classic.data(), 1, classic.size(), f);
  std::fclose(f);
  if (NQ_EncodeFile(path.c_str()) == 0) {
    std::vector<uint8_t> packed;
    if (ReadWholeFile((path + ".nqp").c_str(), &packed)) sink.Add("packed.bin", Prefixed(1, packed));
  }
  std::remove((path + ".nqp").c_str());
  std::remove(path.c_str());
}
