// The SocketKind table: what each connection speaks, by socket number.
#include "library/net/socket_kind.h"

#include <atomic>

#include "library/net/net_io.h"

namespace {
// The kind in the low bits; kUnheard marks a connection that has sent nothing yet, kRefused
// one whose reading ended with a message that could not be framed, kLast one whose last
// request was served. Atomic: a close on another thread may reset an entry while a receive
// on the same socket reads it.
enum : uint8_t { kKindMask = 0x1F, kLast = 0x20, kRefused = 0x40, kUnheard = 0x80 };
std::atomic<uint8_t> g_socketKind[65536];

bool HasEntry(int socket) { return socket >= 0 && socket <= 65535; }
uint8_t Entry(int socket) { return HasEntry(socket) ? g_socketKind[socket].load(std::memory_order_relaxed) : 0; }
void Mark(int socket, uint8_t bit) {
  if (HasEntry(socket)) g_socketKind[socket].fetch_or(bit, std::memory_order_relaxed);
}
}  // namespace

uint8_t GetSocketKind(int socket) { return Entry(socket) & kKindMask; }

void SetSocketKind(int socket, uint8_t kind) {
  if (HasEntry(socket)) g_socketKind[socket].store(kind & kKindMask, std::memory_order_relaxed);
}

void ResetSocket(int socket) {
  SetSocketKind(socket, kKindNetPack);
  NetForget(socket);
}

void MarkSocketUnheard(int socket) { Mark(socket, kUnheard); }
bool IsSocketUnheard(int socket) { return (Entry(socket) & kUnheard) != 0; }
void MarkSocketRefused(int socket) { Mark(socket, kRefused); }
bool IsSocketRefused(int socket) { return (Entry(socket) & kRefused) != 0; }
void MarkSocketLast(int socket) { Mark(socket, kLast); }
bool IsSocketLast(int socket) { return (Entry(socket) & kLast) != 0; }
bool IsSocketDone(int socket) { return (Entry(socket) & (kRefused | kLast)) != 0; }
