// Seeds of the net-packet targets: a packet of 30000 data bytes, beyond the receive's own
// 8192-byte area, built with the server's packet encoder, as bytes and as hex text, and the
// first bytes of its header as a connection's first receive may see them.
#include <string>
#include <vector>

#include "library/net/net.h"
#include "library/util/util.h"
#include "tests/fuzz/seed_maker.h"

namespace {
enum { kLargeData = 30000 };

std::vector<uint8_t> LargePacket() {
  // Words and blanks: neither hex nor Base64, so the encoder sends the text as it is.
  std::string text;
  for (int i = 0; text.size() < kLargeData; ++i) text += "vein record " + std::to_string(i) + "; ";
  text.resize(kLargeData);
  std::vector<uint8_t> packet(kLargeData + 64);
  int dataLen = 0;
  int n = NetPackBuild(0x00, text.c_str(), packet.data(), packet.size(), &dataLen);
  packet.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return packet;
}
}  // namespace

KESTRUM_SEEDS(net_packet) {
  const std::vector<uint8_t> packet = LargePacket();
  sink.Add("large.bin", packet);
  std::vector<char> hex(2 * packet.size() + 1);
  int n = BytesToHex(packet.data(), static_cast<int>(packet.size()), hex.data());
  sink.Add("large.hex", std::vector<uint8_t>(hex.begin(), hex.begin() + n));
}

KESTRUM_SEEDS(first_bytes) {
  const std::vector<uint8_t> packet = LargePacket();
  sink.Add("large.bin", packet);
  for (std::ptrdiff_t n : {1, 3, 5})
    sink.Add("large-first-" + std::to_string(n) + ".bin", std::vector<uint8_t>(packet.begin(), packet.begin() + n));
}
