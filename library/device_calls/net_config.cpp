// The network module of networked models, configured through a text of AT command lines
// handed over with data code 0x2C, and its configuration read back with data code 0x2B.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"

namespace {

// This is the longest formatted AT line; a longer one fails the whole build.
constexpr int kLineMax = 100;
// This limits the whole text without its terminator, so out needs kTextMax + 1 bytes.
constexpr int kTextMax = 1024;
constexpr char kSecondaryDns[] = "8.8.8.8";

// The AT parser splits at line breaks and commas and knows no escapes: a field that
// carries either would change what the module is told.
bool FieldOk(const char* s, bool commaAllowed) {
  // Control bytes below 0x20 and DEL are refused everywhere, and a comma is refused unless
  // allowed.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || (*p == ',' && !commaAllowed)) return false;
  return true;
}

// Text appends lines to out behind a sticky ok flag: after one line fails, the later ones are
// skipped and the build returns -1.
struct Text {
  char* out;
  int length = 0;
  bool ok = true;
  void Line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!ok) return;
    char line[kLineMax + 2];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // vsnprintf returns the untruncated length, so an over-long line is caught here. For example,
    // with length 1000 and n 30 the total is 1030, past 1024, so the text stays at 1000 bytes.
    if (n < 0 || n > kLineMax || length + n > kTextMax) {
      ok = false;
      return;
    }
    std::memcpy(out + length, line, size_t(n));
    length += n;
    // This keeps out terminated after every line, writing at most out[1024].
    out[length] = 0;
  }
};

}  // namespace

int BuildNetConfigText(const char* ip, const char* gateway, const char* dns, int port, const char* ssid,
                       const char* auth, const char* key, char* out) {
  if (!ip || !gateway || !dns || !out) return -1;
  // Wi-Fi (netmode 2) needs both auth and key, and then ssid too. Missing either one gives wired
  // mode 1 with ssid ignored.
  const bool wifi = auth && key;
  if (wifi && !ssid) return -1;
  if (!FieldOk(ip, false) || !FieldOk(gateway, false) || !FieldOk(dns, false)) return -1;
  if (wifi && (!FieldOk(ssid, false) || !FieldOk(auth, false) || !FieldOk(key, true))) return -1;
  Text t{out};
  out[0] = 0;
  t.Line("at+netmode=%d\r\n", wifi ? 2 : 1);
  if (wifi) t.Line("at+wifi_conf=%s,%s,%s\r\n", ssid, auth, key);
  t.Line("at+dhcpc=0\r\n");
  t.Line("at+net_ip=%s,255.255.255.0,%s\r\n", ip, gateway);
  t.Line("at+net_dns=%s,%s\r\n", dns, kSecondaryDns);
  t.Line("at+remoteip=%s\r\n", ip);
  t.Line("at+remoteport=%d\r\n", port);
  t.Line("at+remotepro=tcp\r\n");
  t.Line("at+mode=server\r\n");
  t.Line("at+uart=115200,8,n,1\r\n");
  t.Line("at+uartpacklen=512\r\n");
  t.Line("at+net_commit=1\r\n");
  t.Line("at+reconn=1\r\n");
  // The result is the text length without its terminator, or -1 when any field or line failed.
  return t.ok ? t.length : -1;
}

int NQ_SetNetConfig(int addr, const char* ip, const char* gateway, const char* dns, int port, const char* ssid,
                    const char* auth, const char* key, DeviceHandle* h) {
  char text[kTextMax + 1];
  const int n = BuildNetConfigText(ip, gateway, dns, port, ssid, auth, key, text);
  if (n <= 0) return NQ_ERR_PARAM;
  uint8_t req[2];
  // The length travels as 16 bits, and at most 1024 fits.
  NqPutU16(req, static_cast<uint16_t>(n));
  uint8_t reply[16];
  const int r = DevCommand(addr, NQ_CMD_SET_NET_CONFIG, req, 2, reply, h);
  if (r != 0) return r;
  if (reply[0] != NQ_STATUS_OK) return ModuleRefusal(reply);
  // The text is sent without its terminator, only after the module accepts the length.
  return NQ_WriteData(addr, NQ_CMD_SET_NET_CONFIG, reinterpret_cast<const unsigned char*>(text), n, h);
}

int NQ_GetNetConfig(int addr, unsigned char* buffer, unsigned char selector, DeviceHandle* h) {
  if (!buffer) return NQ_ERR_PARAM;
  uint8_t reply[16];
  const int r = DevCommand(addr, NQ_CMD_GET_NET_CONFIG, &selector, 1, reply, h);
  if (r != 0) return r;
  if (reply[0] != NQ_STATUS_OK) return ModuleRefusal(reply);
  const int length = NqGetU16(reply + 1);
  // The module's announced length is checked before anything is read into buffer.
  if (length > kNetConfigMax) return NQ_ERR_DATA;
  return NQ_ReadData(addr, NQ_CMD_GET_NET_CONFIG, buffer, length, h);
}
