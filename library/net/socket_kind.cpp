// The SocketKind table: what each connection speaks, by socket number.
#include "library/net/socket_kind.h"

#include "library/net/net_io.h"

namespace {
// The kind in the low bits; kUnheard marks a connection that has sent nothing yet, kRefused
// one whose reading ended with a request that could not be framed.
enum : uint8_t { kKindMask = 0x3F, kRefused = 0x40, kUnheard = 0x80 };
uint8_t g_socketKind[65536];

bool HasEntry(int socket) { return socket >= 0 && socket <= 65535; }
}  // namespace

uint8_t GetSocketKind(int socket) { return HasEntry(socket) ? g_socketKind[socket] & kKindMask : kKindNetPack; }

void SetSocketKind(int socket, uint8_t kind) {
  if (HasEntry(socket)) g_socketKind[socket] = kind & kKindMask;
}

void ResetSocket(int socket) {
  SetSocketKind(socket, kKindNetPack);
  NetDropHeld(socket);
}

void MarkSocketUnheard(int socket) {
  if (HasEntry(socket)) g_socketKind[socket] |= kUnheard;
}

bool IsSocketUnheard(int socket) { return HasEntry(socket) && (g_socketKind[socket] & kUnheard) != 0; }

void MarkSocketRefused(int socket) {
  if (HasEntry(socket)) g_socketKind[socket] |= kRefused;
}

bool IsSocketRefused(int socket) { return HasEntry(socket) && (g_socketKind[socket] & kRefused) != 0; }
