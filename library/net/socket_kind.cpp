// The SocketKind table: what each connection speaks, by socket number.
#include "library/net/net.h"

namespace {
uint8_t g_socketKind[65536];
}

uint8_t GetSocketKind(int socket) {
  // Sockets without an entry are net-packet connections.
  if (socket < 0 || socket > 65535) return kKindNetPack;
  return g_socketKind[socket];
}

void SetSocketKind(int socket, uint8_t kind) {
  if (socket >= 0 && socket <= 65535) g_socketKind[socket] = kind;
}
