// Receives and sends of the network services, on the socket's own time-outs.
#include "library/net/net_io.h"

#include "platform/clock.h"
#include "platform/socket.h"

#include <vector>

namespace {
enum { kPauseMs = 10 };
}  // namespace

int NetRecv(int socket, void* buf, size_t len) {
  size_t held = NetHeldCopy(socket, buf, len, true);
  return held ? static_cast<int>(held) : PlatTcpRecvOnce(socket, buf, len, false);
}

int NetPeek(int socket, void* buf, size_t len) {
  size_t held = NetHeldCopy(socket, buf, len, false);
  if (!held) return PlatTcpRecvOnce(socket, buf, len, true);
  // Behind the held bytes, what is queued now; nothing is waited for.
  if (held < len) {
    int more = PlatTcpRecvSome(socket, static_cast<char*>(buf) + held, len - held, 0, true);
    if (more > 0) held += static_cast<size_t>(more);
  }
  return static_cast<int>(held);
}

int NetRecvWithin(int socket, void* buf, size_t len, int timeoutMs) {
  size_t held = NetHeldCopy(socket, buf, len, true);
  return held ? static_cast<int>(held) : PlatTcpRecvSome(socket, buf, len, timeoutMs);
}

int NetRecvAll(int socket, void* buf, size_t len) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  while (got < len) {
    int n = NetRecv(socket, p + got, len - got);
    if (n <= 0) return got ? static_cast<int>(got) : n;
    got += static_cast<size_t>(n);
  }
  return static_cast<int>(got);
}

void NetTake(int socket, size_t n) {
  n -= NetHeldCopy(socket, nullptr, n, true);
  if (!n) return;
  std::vector<char> sink(n);
  NetRecvAll(socket, sink.data(), n);
}

int NetSend(int socket, const void* data, size_t len) {
  int n = PlatTcpSendWithin(socket, data, len, PlatTcpSendTimeoutMs(socket));
  if (n >= 0 && static_cast<size_t>(n) == len && len > 0) return n;
  // A message that went out in part would have the next one start inside it: the
  // connection ends instead.
  if (n >= 0 && len > 0) PlatTcpShutdown(socket);
  return -1;
}

int NetDeadline::Left() const {
  uint32_t spent = PlatTickMs() - start;
  return spent >= limitMs ? 0 : static_cast<int>(limitMs - spent);
}

NetDeadline NetDeadlineFromNow(uint32_t limitMs) { return NetDeadline{PlatTickMs(), limitMs, 0}; }

int NetPeekMore(int socket, char* area, size_t cap, int n, const NetDeadline& d) {
  if (!NetCanHold(socket)) {
    // Without an area of its own the bytes stay queued: the wait sleeps on the socket's
    // low-water mark, so that bytes that trickle cost a wake-up a piece.
    int w = PlatTcpWaitMore(socket, static_cast<size_t>(n), d.Left());
    if (w <= 0) return w < 0 ? -1 : n;
    int m = PlatTcpRecvSome(socket, area, cap - 1, 0, true);
    if (m < 0) return -1;
    if (m <= n) {
      if (!PlatTcpPeerEnded(socket)) PlatSleepMs(kPauseMs);
      return n;
    }
    area[m] = 0;
    return m;
  }
  // What has been looked at is taken into the connection's area (it all belongs to the
  // message not yet whole), then the wait is for any new byte.
  if (NetHoldQueued(socket, cap - 1) < 0) return -1;
  if (NetHeld(socket) <= static_cast<size_t>(n) && NetHeld(socket) < cap - 1) {
    int w = PlatTcpWaitReadable(socket, d.Left());
    if (w < 0) return -1;
    if (w > 0 && NetHoldQueued(socket, cap - 1) < 0) return -1;
  }
  size_t m = NetHeldCopy(socket, area, cap - 1, false);
  area[m] = 0;
  return m > static_cast<size_t>(n) ? static_cast<int>(m) : n;
}

int NetRecvBefore(int socket, void* buf, size_t len, const NetDeadline& d) {
  int piece = d.pieceMs ? static_cast<int>(d.pieceMs) : PlatTcpRecvTimeoutMs(socket);
  int left = d.Left();
  if (left <= 0 && !NetHeld(socket)) return -1;
  int wait = piece > 0 && piece < left ? piece : left;
  int n = NetRecvWithin(socket, buf, len, wait);
  return n == -2 ? -1 : n;
}
