// The connection's own area: bytes taken off a socket while a message was incomplete, kept
// until a receive hands them on. Looking at queued bytes (a peek) leaves them in the kernel's
// queue, whose room they keep: once that queue counts as full the kernel takes nothing more
// and the peer's window stays shut, so the rest of the message would never come. Taking
// them off frees the room and reopens the window.
#include <cstring>
#include <vector>

#include "library/net/net_io.h"
#include "platform/socket.h"

namespace {
struct Held {
  std::vector<char> bytes;
  size_t head = 0;  // bytes before it were handed on
  size_t Size() const { return bytes.size() - head; }
};

// By socket number, as the connection kinds are; each entry belongs to the thread that serves
// its socket. Never destroyed: threads may still serve at exit.
Held* g_held[65536];

Held** Slot(int socket) { return socket >= 0 && socket <= 65535 ? &g_held[socket] : nullptr; }
}  // namespace

bool NetCanHold(int socket) { return Slot(socket) != nullptr; }

size_t NetHeld(int socket) {
  Held** s = Slot(socket);
  return s && *s ? (*s)->Size() : 0;
}

size_t NetHeldCopy(int socket, void* buf, size_t len, bool take) {
  Held** s = Slot(socket);
  if (!s || !*s) return 0;
  Held* h = *s;
  size_t n = h->Size() < len ? h->Size() : len;
  if (buf && n) std::memcpy(buf, h->bytes.data() + h->head, n);
  if (take) {
    h->head += n;
    // An emptied area is given back: a connection that waits holds nothing.
    if (h->Size() == 0) NetDropHeld(socket);
  }
  return n;
}

int NetHoldQueued(int socket, size_t upTo) {
  Held** s = Slot(socket);
  if (!s) return -1;
  if (!*s) *s = new Held;
  Held* h = *s;
  if (h->head) {
    h->bytes.erase(h->bytes.begin(), h->bytes.begin() + static_cast<std::ptrdiff_t>(h->head));
    h->head = 0;
  }
  // In pieces through a small area, so that a peer that trickles costs its few bytes, not a
  // whole area.
  char piece[16384];
  int result = 0;
  while (h->bytes.size() < upTo) {
    size_t want = upTo - h->bytes.size();
    int n = PlatTcpRecvSome(socket, piece, want < sizeof piece ? want : sizeof piece, 0);
    if (n <= 0) {
      result = n == -1 ? -1 : 0;  // -2: nothing queued now; 0: the peer ended
      break;
    }
    h->bytes.insert(h->bytes.end(), piece, piece + n);
  }
  if (h->bytes.empty()) NetDropHeld(socket);
  return result;
}

void NetDropHeld(int socket) {
  Held** s = Slot(socket);
  if (!s || !*s) return;
  delete *s;
  *s = nullptr;
}
