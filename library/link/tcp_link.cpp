// TCP links: the connected socket's transfers.
#include "library/link/link_kinds.h"

// SocketWrite gives 0 for a whole write; a partial or failed write makes this return 0, never a
// count.
int TcpSend(LinkObject* link, const uint8_t* bytes, int len) {
  return SocketWrite(link->sock, bytes, len) == 0 ? len : 0;
}

int TcpRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs) {
  return SocketRead(link->sock, buf, len, timeoutMs);
}

int TcpSocket(const LinkObject* link) { return link->sock; }
