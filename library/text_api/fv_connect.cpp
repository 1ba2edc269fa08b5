// Opening a device from a device-type text, closing it, and changing its address.
#include <cstdio>
#include <cstring>
#include <string>

#include "library/link/link.h"
#include "library/protocol/commands.h"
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

// Serial link: "COM:%d", "BAUD:" (rate or index), "ADDR:%d".
int ConnectSerial(const char* text, unsigned char* info, DeviceHandle** rec, int* addr) {
  long port = KeyOr(text, "COM:", -1);
  long baud = 4;
  long b = 0;
  if (FvKeyInt(text, "BAUD:", &b)) baud = FvBaudIndex(b);
  long a = KeyOr(text, "ADDR:", 0);
  // Port 0 would open USB and a port past 255 another port: neither is this text's link.
  if (!InRange(port, 1, 255) || !InRange(a, 0, 255)) return NQ_ERR_PARAM;
  WriteDebugLog("PORT:%d,BAUD:%d,ADDR:%d\n", static_cast<int>(port), static_cast<int>(baud), static_cast<int>(a));
  *addr = static_cast<int>(a);
  return NQ_ConnectDev(static_cast<int>(port), static_cast<int>(baud), *addr, info, kPasswordLen, rec);
}

// TCP client: "IP:%d.%d.%d.%d,PORT:%d".
int ConnectIp(const char* key, unsigned char* info, DeviceHandle** rec) {
  int n[4] = {-1, -1, -1, -1};
  int port = static_cast<int>(kDefaultTcpPort);
  int got = std::sscanf(key, "%d.%d.%d.%d,PORT:%d", &n[0], &n[1], &n[2], &n[3], &port);
  if (got < 4) return NQ_ERR_PARAM;
  for (int v : n)
    if (!InRange(v, 0, 255)) return NQ_ERR_PARAM;
  if (!InRange(port, 1, 65535)) return NQ_ERR_PARAM;
  char host[32];
  std::snprintf(host, sizeof host, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
  return NQ_ConnectSocket(host, port, 0, info, kPasswordLen, rec);
}

// TCP client by host name: "WEB:" host up to the first comma, then "PORT:%d".
int ConnectWeb(const char* key, unsigned char* info, DeviceHandle** rec) {
  const char* comma = std::strchr(key, ',');
  size_t len = comma ? static_cast<size_t>(comma - key) : std::strlen(key);
  std::string host(key, len < kHostMax ? len : kHostMax);
  long port = comma ? KeyOr(comma, "PORT:", kDefaultTcpPort) : kDefaultTcpPort;
  if (host.empty() || !InRange(port, 1, 65535)) return NQ_ERR_PARAM;
  return NQ_ConnectSocket(host.c_str(), static_cast<int>(port), 0, info, kPasswordLen, rec);
}

// A socket the application accepted: "SOCKET:%d".
int ConnectAccepted(const char* text, unsigned char* info, DeviceHandle** rec) {
  long sock = KeyOr(text, "SOCKET:", 0);
  if (!InRange(sock, 0, 0x7FFFFFFF)) return NQ_ERR_PARAM;
  return NQ_ConnectSocket(nullptr, static_cast<int>(sock), 0, info, kPasswordLen, rec);
}

// USB: mass-storage pass-through, then HID, device number `number`.
int ConnectUsb(int number, unsigned char* info, DeviceHandle** rec) {
  WriteDebugLog("USB DEVID: %d\n", number);
  return NQ_ConnectDev(0, 0, number, info, kPasswordLen, rec);
}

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
  DeviceHandle* rec = nullptr;
  int addr = 0;
  int r;
  if (!devType) {
    r = ConnectUsb(0, info, &rec);
  } else {
    WriteDebugLog("Release:%s, %s\n", __DATE__, __TIME__);
    WriteDebugLog("%s\n", devType);
    const char* key;
    if (FvFindKey(devType, "COM:")) {
      r = ConnectSerial(devType, info, &rec, &addr);
    } else if ((key = FvFindKey(devType, "IP:"))) {
      r = ConnectIp(key, info, &rec);
    } else if ((key = FvFindKey(devType, "WEB:"))) {
      r = ConnectWeb(key, info, &rec);
    } else if (FvFindKey(devType, "SOCKET:")) {
      r = ConnectAccepted(devType, info, &rec);
    } else if (const char* usb = std::strstr(devType, "USB")) {
      // Two characters in front of the first "USB" name the module family.
      if (usb == devType + 2) std::memcpy(info + 14, devType, 2);
      long number = KeyOr(devType, "USB:", 0);
      WriteDebugLog("USB:%d\n", static_cast<int>(number));
      // Two decimal digits name a module; 200 and above select the fingerprint probe.
      r = InRange(number, 0, 199) ? ConnectUsb(static_cast<int>(number), info, &rec) : NQ_ERR_PARAM;
    } else {
      r = ConnectUsb(0, info, &rec);
    }
  }
  WriteDebugLog("ret %d\n", r);
  if (r != 0) return FvCode(r);

  rec->devAddress = static_cast<uint8_t>(addr);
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
