// Net packets: DD CC, serial-number length S, command C, u16 L = S + data length, the
// serial number, the data and the u16 byte sum of everything before it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "library/net/net.h"
#include "library/util/util.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
// "指令码:0x%X, 校验和:0x%X,0x%X, 数据长度:%d, bAddress:%d\n"
constexpr char kLogPacketFields[] = "\xD6\xB8\xC1\xEE\xC2\xEB:0x%X, \xD0\xA3\xD1\xE9\xBA\xCD:0x%X,0x%X, \xCA\xFD\xBE\xDD\xB3\xA4\xB6\xC8:%d, bAddress:%d\n";
// "校验和错误!\n"
constexpr char kLogSumBad[] = "\xD0\xA3\xD1\xE9\xBA\xCD\xB4\xED\xCE\xF3!\n";

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Copies a finished text into the caller's area; kNetNoMemory when it would not fit.
int PutText(const std::string& text, char* out, size_t cap) {
  if (text.size() + 1 > cap) return kNetNoMemory;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// The access record of command 4; fields past the data read as 0.
std::string AccessRecordText(const uint8_t* data, size_t n) {
  uint8_t rec[16] = {0};
  std::memcpy(rec, data, n < 16 ? n : 16);
  uint32_t t = U32(rec + 12);
  std::string name;
  if (n > 16) name.assign(reinterpret_cast<const char*>(data + 16), strnlen(reinterpret_cast<const char*>(data + 16), n - 16));
  char text[512];
  std::snprintf(text, sizeof text, "ID:%d,DATE:%04d-%02d-%02d,TIME:%02d:%02d:%02d,CARDNO:%d,NAME:%s,WORKNO:%d\r\n",
                static_cast<int>(U32(rec)), static_cast<int>((t >> 26) + 2000), static_cast<int>((t >> 22) & 15),
                static_cast<int>((t >> 17) & 31), static_cast<int>((t >> 12) & 31), static_cast<int>((t >> 6) & 63),
                static_cast<int>(t & 63), static_cast<int>(U32(rec + 8)), name.substr(0, 255).c_str(),
                static_cast<int>(U32(rec + 4)));
  return text;
}

int DataText(uint8_t cmd, uint8_t* data, size_t n, char* out, size_t cap) {
  if (cmd == 0 || cmd == 11 || cmd >= 0xF0) {
    // The first checksum byte behind the data is 0, so the text ends there at the latest.
    return PutText(std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), n)),
                   out, cap);
  }
  if (cmd == 1) return PutText("", out, cap);
  if (cmd == 2 || cmd == 3 || cmd == 12) {
    std::vector<char> text(4 * ((n + 2) / 3) + 8, 0);
    EncodeBase64(data, text.data(), static_cast<int>(n));
    return PutText(text.data(), out, cap);
  }
  if (cmd == 4) return PutText(AccessRecordText(data, n), out, cap);
  if (cmd == 15) return NetImageText(data, n, out, cap);
  std::vector<char> hex(2 * n + 1, 0);
  BytesToHex(data, static_cast<int>(n), hex.data());
  return PutText(hex.data(), out, cap);
}
}  // namespace

long NetPackFrame(const uint8_t* p, size_t n, size_t* headerBytes) {
  *headerBytes = 0;
  if (n == 0) {
    *headerBytes = 1;
    return 0;
  }
  if (p[0] == 0xDD) {
    if (n >= 2 && p[1] != 0xCC) return -1;
    if (n < kNetHeaderSize) {
      *headerBytes = kNetHeaderSize;
      return 0;
    }
    return static_cast<long>(U16(p + 4)) + 8;
  }
  // As hex text: "DDCC", then S, C and L as two digits a byte.
  static const char kHexMagic[] = "DDCC";
  enum { kHexHeader = 2 * kNetHeaderSize };
  for (size_t i = 0; i < n && i < kHexHeader; ++i)
    if (i < 4 ? p[i] != static_cast<uint8_t>(kHexMagic[i]) : HexValue(static_cast<char>(p[i])) < 0) return -1;
  if (n < kHexHeader) {
    *headerBytes = kHexHeader;
    return 0;
  }
  auto byte = [p](size_t at) { return HexValue(static_cast<char>(p[at])) << 4 | HexValue(static_cast<char>(p[at + 1])); };
  const long l = byte(8) | byte(10) << 8;
  return 2 * (l + 8);
}

int NetPackParse(char* packet, int len, char* cmdOut, char* snOut, char* dataOut, size_t dataCap, bool tellMissing) {
  if (!packet || len <= 1) return kNetShort;
  if (dataCap == 0) dataCap = SIZE_MAX;
  uint8_t* buf = reinterpret_cast<uint8_t*>(packet);
  size_t n = static_cast<size_t>(len);
  std::vector<uint8_t> copy;  // the bytes of a packet written as hex text
  size_t start = n;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (copy.empty() && buf == reinterpret_cast<uint8_t*>(packet) && buf[i] == 'D' && buf[i + 1] == 'D') {
      // Hex text: converted once, up to its NUL and never past len.
      size_t chars = strnlen(packet, n);
      copy.assign(chars / 2 + 2, 0);
      n = static_cast<size_t>(HexToBytes(packet, static_cast<int>(chars), copy.data()));
      buf = copy.data();
      if (i + 1 >= n) break;
    }
    if (buf[i] == 0xDD && buf[i + 1] == 0xCC) {
      start = i;
      break;
    }
  }
  if (start >= n) return kNetNoStart;
  uint8_t* p = buf + start;
  size_t r = n - start;
  // A header cut short tells no length yet: at least a whole empty packet is missing.
  size_t need = r < kNetHeaderSize ? 8 : size_t(U16(p + 4)) + 8;
  if (r < need) {
    if (tellMissing && dataOut && dataCap > 10) std::snprintf(dataOut, 11, "%08d\r\n", static_cast<int>(need - r));
    return kNetShort;
  }
  uint8_t s = p[2], cmd = p[3];
  uint16_t l = U16(p + 4);
  uint16_t sum = CheckSum16(p, r - 2);
  uint16_t got = U16(buf + n - 2);
  WriteDebugLog(kLogPacketFields, cmd, sum, got, l, s);
  if (sum != got) {
    WriteDebugLog(kLogSumBad);
    return kNetBadSum;
  }
  // A serial number longer than L would make the data length negative.
  if (s > l) return kNetBadSum;
  p[kNetHeaderSize + l] = 0;
  if (s > 0 && snOut) std::memcpy(snOut, p + kNetHeaderSize, s);
  if (cmdOut) std::snprintf(cmdOut, 3, "%02X", cmd);
  if (!dataOut) return 0;
  return DataText(cmd, p + kNetHeaderSize + s, size_t(l - s), dataOut, dataCap);
}

int FV_NetPackParse(char* packet, int len, char* cmdOut, char* snOut, char* dataOut) {
  return NetPackParse(packet, len, cmdOut, snOut, dataOut, KESTRUM_NET_DATA_MAX);
}

int NetPackBuild(int cmd, const char* data, uint8_t* out, size_t room, int* dataLenOut) {
  uint8_t c = static_cast<uint8_t>(cmd), s = static_cast<uint8_t>(cmd >> 8);
  size_t explicitLen = static_cast<uint8_t>(cmd >> 16);
  size_t max = room < 8 + size_t(kNetMaxSendData) ? (room > 8 ? room - 8 : 0) : size_t(kNetMaxSendData);
  if (max < kNetMinData) return kNetNoMemory;
  uint8_t* d = out + kNetHeaderSize;
  std::memset(d, 0, kNetMinData);
  size_t len = explicitLen;
  if (data) {
    size_t textLen = std::strlen(data);
    if (!explicitLen) len = textLen;
    if (IsHexText(data)) {
      if ((textLen + 1) / 2 > max) return kNetNoMemory;
      len = static_cast<size_t>(HexToBytes(data, static_cast<int>(textLen), d));
    } else if (IsBase64Text(data)) {
      if (textLen / 4 * 3 + 3 > max) return kNetNoMemory;
      len = static_cast<size_t>(DecodeBase64(data, d, static_cast<int>(textLen)));
    } else {
      if (len > max) return kNetNoMemory;
      std::memcpy(d, data, len);
    }
  }
  if (dataLenOut) *dataLenOut = static_cast<int>(len);
  if (len < kNetMinData) {
    std::memset(d + len, 0, kNetMinData - len);
    len = kNetMinData;
  }
  out[0] = 0xDD;
  out[1] = 0xCC;
  out[2] = s;
  out[3] = c;
  out[4] = static_cast<uint8_t>(len);
  out[5] = static_cast<uint8_t>(len >> 8);
  uint16_t sum = CheckSum16(out, kNetHeaderSize + len);
  out[kNetHeaderSize + len] = static_cast<uint8_t>(sum);
  out[kNetHeaderSize + len + 1] = static_cast<uint8_t>(sum >> 8);
  return static_cast<int>(len + 8);
}
