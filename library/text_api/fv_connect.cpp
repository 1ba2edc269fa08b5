// Opening a device from a device-type text, closing it, and changing its address.
#include <cstdio>
#include <cstring>
#include <string>

#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
constexpr int kPasswordLen = 8;  // the connect calls of the text API always send 8 characters
constexpr long kDefaultTcpPort = 8080;
constexpr size_t kHostMax = 255;

// The 16-byte record of the connect command: 8 password characters, zeros, and perhaps a
// two-letter device-name prefix in bytes 14-15.
void PrepareDevInfo(unsigned char info[16], const char* password) {
  std::memset(info, 0, 16);
  const char* pwd = password && std::strlen(password) >= kPasswordLen ? password : NQP_DefaultPassword();
  std::memcpy(info, pwd, kPasswordLen);
}

long KeyOr(const char* text, const char* key, long fallback) {
  long v = 0;
  return FvKeyInt(text, key, &v) ? v : fallback;
}

bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }

int ParseSerial(const char* text, FvLinkTarget* t) {
  long port = KeyOr(text, "COM:", -1);
  long b = 0;
  t->baudIndex = FvKeyInt(text, "BAUD:", &b) ? FvBaudIndex(b) : 4;
  long a = KeyOr(text, "ADDR:", 0);
  // Port 0 would open USB and a port past 255 another port: neither is this text's link.
  if (!InRange(port, 1, 255) || !InRange(a, 0, 255)) return NQ_ERR_PARAM;
  t->kind = FvLinkTarget::Serial;
  t->port = static_cast<int>(port);
  t->addr = static_cast<int>(a);
  return 0;
}

// "IP:%d.%d.%d.%d,PORT:%d"
int ParseIp(const char* key, FvLinkTarget* t) {
  int n[4] = {-1, -1, -1, -1};
  int port = static_cast<int>(kDefaultTcpPort);
  if (std::sscanf(key, "%d.%d.%d.%d,PORT:%d", &n[0], &n[1], &n[2], &n[3], &port) < 4) return NQ_ERR_PARAM;
  for (int v : n)
    if (!InRange(v, 0, 255)) return NQ_ERR_PARAM;
  if (!InRange(port, 1, 65535)) return NQ_ERR_PARAM;
  char host[32];
  std::snprintf(host, sizeof host, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
  t->kind = FvLinkTarget::TcpHost;
  t->host = host;
  t->port = port;
  return 0;
}

// "WEB:" host up to the first comma, then "PORT:%d" behind that comma.
int ParseWeb(const char* key, FvLinkTarget* t) {
  const char* comma = std::strchr(key, ',');
  size_t len = comma ? static_cast<size_t>(comma - key) : std::strlen(key);
  long port = comma ? KeyOr(comma, "PORT:", kDefaultTcpPort) : kDefaultTcpPort;
  if (len == 0 || !InRange(port, 1, 65535)) return NQ_ERR_PARAM;
  t->kind = FvLinkTarget::TcpHost;
  t->host.assign(key, len < kHostMax ? len : kHostMax);
  t->port = static_cast<int>(port);
  return 0;
}

// "USB", with a two-letter family in front and "USB:%d" for the device number.
int ParseUsb(const char* text, const char* usb, FvLinkTarget* t) {
  if (usb == text + 2) {
    t->prefix[0] = text[0];
    t->prefix[1] = text[1];
  }
  long number = KeyOr(text, "USB:", 0);
  // The number is the address byte: 200 to 255 open the link for the fingerprint probe.
  if (!InRange(number, 0, 255)) return NQ_ERR_PARAM;
  t->usbNumber = static_cast<int>(number);
  return 0;
}
}  // namespace

int ParseDevTypeText(const char* text, FvLinkTarget* t) {
  *t = FvLinkTarget{};
  if (!text) return 0;
  if (FvFindKey(text, "COM:")) return ParseSerial(text, t);
  if (const char* key = FvFindKey(text, "IP:")) return ParseIp(key, t);
  if (const char* key = FvFindKey(text, "WEB:")) return ParseWeb(key, t);
  if (FvFindKey(text, "SOCKET:")) {
    long sock = KeyOr(text, "SOCKET:", 0);
    if (!InRange(sock, 0, 0x7FFFFFFF)) return NQ_ERR_PARAM;
    t->kind = FvLinkTarget::TcpSocket;
    t->port = static_cast<int>(sock);
    return 0;
  }
  if (const char* usb = std::strstr(text, "USB")) return ParseUsb(text, usb, t);
  return 0;
}

namespace {
// Serial number of a fresh record: a failure here leaves it empty.
void ReadSerialNumber(DeviceHandle* rec) {
  if (NQ_SendPacket(rec->devAddress, NQ_CMD_GET_SN, 0, 0, nullptr, rec) != 0) return;
  uint8_t reply[kPackDataSize] = {0};
  int n = RecvReplyInfo(reply, rec);
  if (n < 1 || n > 15 || reply[0] != NQ_STATUS_OK) return;
  std::memset(rec->serialNumber, 0, sizeof rec->serialNumber);
  std::memcpy(rec->serialNumber, reply + 1, static_cast<size_t>(n));
}
}  // namespace

int FV_ConnectDev(const char* devType, const char* password) {
  unsigned char info[16];
  PrepareDevInfo(info, password);
  if (devType) {
    WriteDebugLog("Release:%s, %s\n", __DATE__, __TIME__);
    WriteDebugLog("%s\n", devType);
  }
  FvLinkTarget t;
  int r = ParseDevTypeText(devType, &t);
  DeviceHandle* rec = nullptr;
  if (r == 0) {
    switch (t.kind) {
      case FvLinkTarget::Serial:
        WriteDebugLog("PORT:%d,BAUD:%d,ADDR:%d\n", t.port, t.baudIndex, t.addr);
        r = NQ_ConnectDev(t.port, t.baudIndex, t.addr, info, kPasswordLen, &rec);
        break;
      case FvLinkTarget::TcpHost:
        r = NQ_ConnectSocket(t.host.c_str(), t.port, 0, info, kPasswordLen, &rec);
        break;
      case FvLinkTarget::TcpSocket:
        r = NQ_ConnectSocket(nullptr, t.port, 0, info, kPasswordLen, &rec);
        break;
      case FvLinkTarget::Usb:
        if (t.prefix[0]) std::memcpy(info + 14, t.prefix, 2);
        if (devType && std::strstr(devType, "USB")) WriteDebugLog("USB:%d\n", t.usbNumber);
        WriteDebugLog("USB DEVID: %d\n", t.usbNumber);
        r = NQ_ConnectDev(0, 0, t.usbNumber, info, kPasswordLen, &rec);
        break;
    }
  }
  WriteDebugLog("ret %d\n", r);
  if (r != 0) return FvCode(r);

  rec->devAddress = static_cast<uint8_t>(t.kind == FvLinkTarget::Serial ? t.addr : 0);
  ReadSerialNumber(rec);
  int handle = RegisterFvHandle(rec, FvRecordKind::Device);
  // A record that found no slot is closed again: nobody could ever reach it.
  if (handle <= 0) NQ_CloseDev(0, rec);
  return handle <= 0 ? -1 : handle;
}

int FV_CloseDev(int handle) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  int r = NQ_CloseDev(0, rec);
  // A record whose link was already gone is not freed by the close; the handle goes anyway.
  if (r != 0) NQP_FreeHandle(rec);
  UnregisterFvHandle(handle);
  return FvCode(r);
}

int FV_SetDevAddr(int handle, int addr, const char* password) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  if (password) {
    size_t n = std::strlen(password);
    WriteDebugLog("ADDR:%d, PASSWORD LEN:%d\n", addr & 0xFF, static_cast<int>(n));
    // The command writes the module's answer over the record: the caller's text stays.
    unsigned char info[32] = {0};
    int len = 0;
    if (n > NQ_PASSWORD_MAX) {
      len = NQ_PASSWORD_MAX + 1;  // refused by the connect command
    } else if (n >= NQ_PASSWORD_MIN) {
      len = static_cast<int>(n);
      std::memcpy(info, password, n);
    }
    int r = NQ_Connect(addr & 0xFF, info, len, rec);
    if (r != 0) return FvCode(r);
  }
  rec->devAddress = static_cast<uint8_t>(addr);
  return 0;
}

int FV_GetDevHandleSocket(int handle) {
  // An unknown handle means the library's default record, as for the NQ_ calls.
  return GetLinkSocket(FindFvDevice(handle));
}
