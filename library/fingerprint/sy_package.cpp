// Building, encoding and decoding fingerprint-module packages.
#include "library/fingerprint/sy_package.h"

#include <cstring>

#include "library/util/util.h"

// Lays out the type, a big-endian length N of content + 2 (the 2 counting the checksum the encoder
// appends), then the content. The returned size also counts those two checksum bytes, so one
// content byte gives N = 3 and a size of 6.
int FillPackage(uint8_t* decoded, int type, int contentLen, const uint8_t* content) {
  if (!decoded || contentLen < 0 || contentLen > SY_AREA_SIZE || (contentLen > 0 && !content)) {
    WriteDebugLog("FillPackage error!\n");
    return 0;
  }
  if (type != SY_PKG_COMMAND && type != SY_PKG_DATA && type != SY_PKG_END) {
    WriteDebugLog("FillPackage error\n");
    return 0;
  }
  const int n = contentLen + 2;
  decoded[0] = static_cast<uint8_t>(type);
  decoded[1] = static_cast<uint8_t>(n >> 8);
  decoded[2] = static_cast<uint8_t>(n);
  if (contentLen > 0) std::memcpy(decoded + 3, content, static_cast<size_t>(contentLen));
  return contentLen + 5;
}

// Writes the start bytes and a four-byte 0xFF address, copies the type, length and content, then
// appends their 16-bit byte sum big-endian. A decoded size of 6 gives 12 encoded bytes.
int SY_EnCode(uint8_t* out, const uint8_t* decoded, int decodedSize, int* encodedLen) {
  if (!out || !decoded || decodedSize < 5 || decodedSize > 346) return -1;
  out[0] = 0xEF;
  out[1] = 0x01;
  std::memset(out + 2, 0xFF, 4);
  unsigned sum = 0;
  const int body = decodedSize - 2;  // type, length and content
  for (int i = 0; i < body; ++i) {
    out[6 + i] = decoded[i];
    sum += decoded[i];
  }
  out[6 + body] = static_cast<uint8_t>(sum >> 8);
  out[7 + body] = static_cast<uint8_t>(sum);
  if (encodedLen) *encodedLen = decodedSize + 6;
  return 0;
}

int SY_DeCode(uint8_t* decoded, const uint8_t* received, int receivedSize) {
  if (!decoded || !received || receivedSize < SY_HEADER_SIZE + 2 || receivedSize > SY_AREA_SIZE) return -1;
  if (received[0] != 0xEF || received[1] != 0x01) return -1;
  const int n = (received[7] << 8) | received[8];
  // The length must leave room for the checksum and stay within the bytes that arrived.
  if (n < 2 || SY_HEADER_SIZE + n > receivedSize) return -1;
  unsigned sum = 0;
  // The sum runs from the type byte up to the checksum. For N = 3 that is bytes 6 to 9, with the
  // checksum in bytes 10 and 11.
  for (int i = 6; i < SY_HEADER_SIZE + n - 2; ++i) sum += received[i];
  const int at = SY_HEADER_SIZE + n - 2;
  const unsigned got = (static_cast<unsigned>(received[at]) << 8) | received[at + 1];
  if ((sum & 0xFFFF) != got) return -2;
  // N + 1 bytes: the type, two length bytes and N - 2 content bytes, without the checksum.
  std::memcpy(decoded, received + 6, static_cast<size_t>(n + 1));
  return 0;
}

int PackageLength(const uint8_t* decoded) { return (decoded[1] << 8) | decoded[2]; }

int PackageSize(const uint8_t* decoded) { return PackageLength(decoded) + 3; }
