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
  if (!out && rec->link != 0) LinkCloseHandleLink(rec);
  NQP_ClearHandle(rec);
  int sock;
  if (host) {
    sock = SocketOpen(host, port);
  } else {
    sock = port;
    if (sock > 0) SocketDrain(sock);
  }
  if (sock > 0) {
    rec->link = sock;
    rec->linkKind = kLinkTcp;
    rec->port = static_cast<uint8_t>(port);
    rec->blockSize = kBlockTcp;
  }
  NQP_SetLinkFun(LinkRecv, LinkSend);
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
  if (host && sock > 0) SocketCloseWait(sock);
  NQP_ClearHandle(rec);
  if (out) {
    NQP_FreeHandle(rec);
    *out = nullptr;
  }
  return r;
}
