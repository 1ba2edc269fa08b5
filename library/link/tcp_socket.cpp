// TCP client sockets of the links and the network services.
#include <cctype>
#include <cstring>

#include "library/link/connection.h"
#include "library/link/link.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "platform/socket.h"

int SocketOpen(const char* host, int port) {
  if (!host || !*host) return -1;
  size_t n = std::strlen(host);
  // A text that begins and ends with a digit is a dotted address; anything else is a name.
  bool dotted = std::isdigit(static_cast<unsigned char>(host[0])) && std::isdigit(static_cast<unsigned char>(host[n - 1]));
  int waitError = -1;
  int s = PlatTcpConnect(host, dotted, static_cast<uint16_t>(port), 3000, &waitError);
  if (s == -3) {
    WriteDebugLog("select err:%d\n", waitError);
    return -3;
  }
  // The pending error of the connect, also when it refused.
  if (waitError >= 0) WriteDebugLog("getsockopt:%d\n", waitError);
  if (s < 0) return -1;
  int t = PlatTcpSetTimeouts(s, 1000, 1000);
  if (t < 0) {
    PlatTcpShutdownClose(s);
    return t == -1 ? -4 : -5;
  }
  WriteDebugLog("sockClient:%d\n", s);
  // A number that served a WebSocket or HTTP peer before starts over as a net-packet one.
  ResetConnection(s);
  return s;
}

void SocketCloseWait(int sock) {
  // As FV_SocketClose: a call still under way on the socket keeps the number.
  CloseConnection(sock);
  PlatSleepMs(500);
}

void SocketDrain(int sock) {
  NetConn c(sock);
  uint8_t b[256];
  while (c.Read(b, sizeof b, 1000) > 0) {
  }
}

int SocketRead(int sock, uint8_t* buf, int len, int timeoutMs) {
  if (sock <= 0 || !buf || len <= 0) return -1;
  NetConn c(sock);  // the number stays this link's while the read lasts
  WriteDebugLog("->SocketRead len %d, Timeout %d\n", len, timeoutMs);
  const uint32_t limit = static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs) + 2000u;
  const uint32_t start = PlatTickMs();
  int got = 0;
  int last = 0;
  while (got < len) {
    uint32_t spent = PlatTickMs() - start;
    if (spent >= limit) {
      last = -2;
      break;
    }
    last = c.Read(buf + got, static_cast<size_t>(len - got), static_cast<int>(limit - spent));
    if (last > 0) {
      got += last;
      continue;
    }
    break;  // time-out, error or a peer that closed
  }
  if (got < len) WriteDebugLog("SocketRead Timeout! Len %d, RecvSize %d, ret %d\n", len, got, last);
  return got;
}

int SocketWrite(int sock, const uint8_t* bytes, int len) {
  if (sock <= 0 || !bytes || len <= 0) return -1;
  NetConn c(sock);  // the number stays this link's while the write lasts
  if (c.Closing()) return -1;
  int n = PlatTcpSendAll(sock, bytes, static_cast<size_t>(len));
  // Nothing sent is a socket error, not the 0 of "all sent".
  if (n <= 0) return -1;
  return n == len ? 0 : n;
}
