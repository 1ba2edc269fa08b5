// Receives and sends of the network services, on the socket's own time-outs.
#include "library/net/net_io.h"

#include "platform/socket.h"

int NetRecv(int socket, void* buf, size_t len) { return PlatTcpRecvOnce(socket, buf, len, false); }

int NetPeek(int socket, void* buf, size_t len) { return PlatTcpRecvOnce(socket, buf, len, true); }

int NetRecvAll(int socket, void* buf, size_t len) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < len) {
    int n = PlatTcpRecvOnce(socket, p + got, len - got, false);
    if (n <= 0) return got ? static_cast<int>(got) : n;
    got += static_cast<size_t>(n);
  }
  return static_cast<int>(got);
}

int NetSend(int socket, const void* data, size_t len) {
  int n = PlatTcpSendAll(socket, data, len);
  return n > 0 ? n : -1;
}
