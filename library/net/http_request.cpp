// One HTTP request taken off a socket: its header block, looked at where it waits until it
// is whole, then exactly its bytes and its Content-Length of body, so that a request sent
// right behind it stays queued for the next receive.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "library/net/net_io.h"
#include "platform/socket.h"

int PeekHttpHead(int socket, char* area, size_t cap, int have, const NetDeadline& d, int* seen) {
  int n = have;
  if (seen) *seen = n;
  for (;;) {
    if (n > 0 && HttpHeadLength(area, static_cast<size_t>(n))) return n;
    if (n > 0 && static_cast<size_t>(n) >= cap - 1) return kNetHeadersTooLarge;
    if (n > 0 && !MayBeHttpRequest(area, static_cast<size_t>(n))) return n;  // no request: the caller tells
    // A request whose peer stopped sending, or whose time is up, will not become whole.
    if (PlatTcpPeerEnded(socket) || d.Left() == 0) return n > 0 ? kNetTimeout : 0;
    n = NetPeekMore(socket, area, cap, n, d);
    if (n < 0) return -1;
    if (seen) *seen = n;
  }
}

int RecvHttpRequest(int socket, char* area, size_t cap, int have, const NetDeadline& d, char* method,
                    size_t methodCap, char* target, size_t targetCap, char* body, size_t bodyCap) {
  int seen = have;
  int n = PeekHttpHead(socket, area, cap, have, d, &seen);
  if (n == kNetTimeout || n == kNetHeadersTooLarge) {
    // What came of the refused request goes with it, so the next receive does not meet it again.
    NetTake(socket, static_cast<size_t>(seen));
    return n;
  }
  if (n <= 0) return n;
  size_t head = HttpHeadLength(area, static_cast<size_t>(n));
  if (!head || !IsHttpRequestText(area, static_cast<int>(head))) {
    // Not a request: what came is dropped, so that the connection does not read it again.
    NetTake(socket, head ? head : static_cast<size_t>(n));
    return -1;
  }
  const char* sp1 = static_cast<const char*>(std::memchr(area, ' ', head));
  const char* sp2 = static_cast<const char*>(std::memchr(sp1 + 1, ' ', head - static_cast<size_t>(sp1 + 1 - area)));
  size_t announced = 0;
  int framed = ReadContentLength(area, head, &announced);
  const char* rest = area + head;
  size_t waiting = static_cast<size_t>(n) - head;
  // A length that cannot be read, or one beyond what a result can tell, leaves the end of the
  // body unknown: what follows could be a request the peer hid in it, so the connection
  // reads no more.
  if (framed < 0 || announced > INT_MAX) {
    NetTake(socket, head + (framed < 0 ? 0 : waiting));
    MarkSocketRefused(socket);
    return framed < 0 ? framed : kNetNoMemory;
  }
  // A method or target longer than its area is refused rather than cut.
  if (!PutHttpField(method, methodCap, area, static_cast<size_t>(sp1 - area)) ||
      !PutHttpField(target, targetCap, sp1 + 1, static_cast<size_t>(sp2 - sp1 - 1))) {
    NetTake(socket, head);
    return kNetNoMemory;
  }
  if (announced == 0) {
    // Without a length the body runs to the next blank line, unless what follows is the
    // next request: a whole request line.
    size_t len = 0, taken = head;
    if (waiting && !BeginsWithRequestLine(rest, waiting)) {
      const char* blank = static_cast<const char*>(memmem(rest, waiting, "\r\n\r\n", 4));
      len = blank ? static_cast<size_t>(blank - rest) : waiting;
      taken += blank ? len + 4 : len;
    }
    bool fits = PutHttpField(body, bodyCap, rest, len);
    NetTake(socket, taken);
    return fits ? static_cast<int>(len) : kNetNoMemory;
  }
  size_t want = announced;
  if (want >= bodyCap) {
    // What came of the body goes with the refused request.
    NetTake(socket, head + (waiting < want ? waiting : want));
    return kNetNoMemory;
  }
  NetTake(socket, head);
  size_t got = 0;
  while (got < want) {
    int r = NetRecvBefore(socket, body + got, want - got, d);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  body[got] = 0;
  // A body shorter than announced is a failed receive, never a whole request.
  return got < want ? kNetTimeout : static_cast<int>(announced);
}
