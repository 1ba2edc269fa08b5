// Receives and sends of the network services, on the socket's own time-outs.
#include "library/net/net_io.h"

#include "platform/clock.h"
#include "platform/socket.h"

#include <vector>

namespace {
enum { kPauseMs = 10 };
}  // namespace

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

void NetTake(int socket, size_t n) {
  std::vector<char> sink(n ? n : 1);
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
  // Bytes that trickle cost a wake-up a piece, not one every few milliseconds.
  int w = PlatTcpWaitMore(socket, static_cast<size_t>(n), d.Left());
  if (w <= 0) return w < 0 ? -1 : n;
  int m = PlatTcpRecvSome(socket, area, cap - 1, 0, true);
  if (m < 0) return -1;
  if (m <= n) {
    // Woken with nothing new (a socket that keeps no low-water mark): a short pause instead.
    if (!PlatTcpPeerEnded(socket)) PlatSleepMs(kPauseMs);
    return n;
  }
  area[m] = 0;
  return m;
}

int NetRecvBefore(int socket, void* buf, size_t len, const NetDeadline& d) {
  int piece = d.pieceMs ? static_cast<int>(d.pieceMs) : PlatTcpRecvTimeoutMs(socket);
  int left = d.Left();
  if (left <= 0) return -1;
  int wait = piece > 0 && piece < left ? piece : left;
  int n = PlatTcpRecvSome(socket, buf, len, wait);
  return n == -2 ? -1 : n;
}
