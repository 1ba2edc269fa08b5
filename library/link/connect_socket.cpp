// NQ_ConnectSocket: a module over TCP, by host and port or on a socket the caller connected.
#include <cstring>

#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"

int NQ_ConnectSocket(const char* host, int port, int addr, unsigned char* devInfo, int pwdLen, DeviceHandle** out) {
  if (!devInfo) return NQ_ERR_PARAM;
  DeviceHandle* rec = out ? NQP_NewHandle() : NQP_SelectHandle(nullptr);
  if (!rec) return NQ_ERR_MEMORY;
  // The default record may still hold a link from an earlier connect: close it, not leak it.
  if (!out) NQP_CloseLink(rec);
  NQP_ClearHandle(rec);
  int sock;
  if (host) {
    sock = SocketOpen(host, port);
  } else {
    sock = port;
    if (sock > 0) SocketDrain(sock);
  }
  LinkObject* link = nullptr;
  if (OpenLink(&link, kLinkTcp, sock, 0, 0, nullptr) == 0) {
    AttachLink(rec, link);
    rec->port = static_cast<uint8_t>(port);
  }
  int r = NQP_Connect(rec, addr, devInfo, pwdLen);
  if (r == 0) {
    std::memcpy(rec->devInfo, devInfo, 16);
    rec->devInfo[15] = 0;
    rec->replyTimeout = NQ_TIMEOUT_AFTER_CONNECT;
    rec->devType = devInfo[14];
    if (rec->devType == 2) rec->blockSize = kBlockTcpType2;
    if (out) *out = rec;
    return 0;
  }
  // A socket the caller handed in stays open.
  if (link && !host) link->sock = 0;
  if (link) CloseLink(link);
  NQP_ClearHandle(rec);
  if (out) {
    NQP_FreeHandle(rec);
    *out = nullptr;
  }
  return r;
}
