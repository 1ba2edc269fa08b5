// The SocketKind table: what each connection speaks, by socket number.
#include "library/net/socket_kind.h"

namespace {
// The kind in the low bits; kUnheard marks a connection that has sent nothing yet.
enum : uint8_t { kKindMask = 0x7F, kUnheard = 0x80 };
uint8_t g_socketKind[65536];

bool HasEntry(int socket) { return socket >= 0 && socket <= 65535; }
}  // namespace

uint8_t GetSocketKind(int socket) { return HasEntry(socket) ? g_socketKind[socket] & kKindMask : kKindNetPack; }

void SetSocketKind(int socket, uint8_t kind) {
  if (HasEntry(socket)) g_socketKind[socket] = kind & kKindMask;
}

void MarkSocketUnheard(int socket) {
  if (HasEntry(socket)) g_socketKind[socket] |= kUnheard;
}

bool IsSocketUnheard(int socket) { return HasEntry(socket) && (g_socketKind[socket] & kUnheard) != 0; }
