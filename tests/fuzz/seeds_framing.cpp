// Seeds of the fingerprint-package and USB/HID framing targets: acknowledgements and data
// packages built with the package encoder, and well-formed HID reports and USB answers.
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "tests/fuzz/reply_streams.h"
#include "tests/fuzz/seed_maker.h"

namespace {
std::vector<uint8_t> Package(uint8_t type, const std::vector<uint8_t>& content) {
  uint8_t decoded[SY_AREA_SIZE + 8] = {0};
  uint8_t encoded[SY_ENCODED_AREA_SIZE] = {0};
  int size = FillPackage(decoded, type, static_cast<int>(content.size()), content.data());
  int n = 0;
  if (size == 0 || SY_EnCode(encoded, decoded, size, &n) != 0) return {};
  return std::vector<uint8_t>(encoded, encoded + n);
}
void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }
}  // namespace

KESTRUM_SEEDS(sy_package) {
  const std::vector<uint8_t> ack = Package(SY_PKG_ACK, {0, 1, 2});
  for (uint8_t sel = 0; sel < 8; ++sel) {
    std::vector<uint8_t> seed = {sel, 16, 4};
    Append(&seed, ack);
    if ((sel >> 1) % 4 == 2) {  // an upload: data packages behind the answer
      std::vector<uint8_t> chunk(128);
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>(i * 3);
      Append(&seed, Package(SY_PKG_DATA, chunk));
      Append(&seed, Package(SY_PKG_END, std::vector<uint8_t>(chunk.begin(), chunk.begin() + 40)));
    }
    sink.Add("call" + std::to_string(sel) + ".bin", seed);
  }
}

KESTRUM_SEEDS(usb_hid_framing) {
  // HID: reports of 64 bytes (the fake device's result byte, then bytes 1..63).
  std::vector<uint8_t> hid = {1, 5};
  for (int k = 0; k < 2; ++k) {
    hid.push_back(64);
    std::vector<uint8_t> report(63, 0);
    report[0] = 0x58;
    report[1] = k ? 6 : 20;
    for (int i = 3; i < 63; ++i) report[i] = static_cast<uint8_t>(i + k);
    Append(&hid, report);
  }
  sink.Add("hid.bin", hid);
  // USB: the identity answer, then a finger-status exchange on the drive.
  std::vector<uint8_t> usb = {0, 1};
  const char id[] = "NQ01 module";
  usb.push_back(0);
  usb.push_back(sizeof id - 1);
  usb.push_back(0);
  usb.insert(usb.end(), id, id + sizeof id - 1);
  usb.insert(usb.end(), {0, 2, 0, 'N', 'Q'});  // the one-byte receive asks for two
  usb.push_back(0);                             // the status command goes out
  seeds::Bytes reply;
  seeds::AddReply(&reply, 0x10, {0, 1});
  usb.insert(usb.end(), {0, kPackSize, 0});
  Append(&usb, reply);
  sink.Add("usb.bin", usb);
}
