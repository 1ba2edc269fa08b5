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

void RefuseUnframed(int socket, size_t seen) {
  NetTake(socket, seen);
  MarkSocketRefused(socket);
}

namespace {
// Behind a request without a length, bytes without a line end that may still grow into the
// next request line wait this long for it (within the request's time) before they are
// taken for a body: a request line cut at a segment boundary is not swallowed.
enum { kLineWaitMs = 100, kSinkArea = 4096 };

// Receives want bytes of a body as they come, within the deadline, into body, or dropped
// when body is null: the count that came.
size_t RecvBody(int socket, char* body, size_t want, const NetDeadline& d) {
  char sink[kSinkArea];
  size_t got = 0;
  while (got < want) {
    size_t ask = body || want - got < sizeof sink ? want - got : sizeof sink;
    int r = NetRecvBefore(socket, body ? body + got : sink, ask, d);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Takes a refused request's body off the socket (want bytes, of which waiting are queued)
// as it comes, within the deadline, so that the next receive begins behind it. A body that
// does not come in time leaves its end unknown: the connection reads no more.
void DiscardBody(int socket, size_t waiting, size_t want, const NetDeadline& d) {
  size_t taken = waiting < want ? waiting : want;
  NetTake(socket, taken);
  if (RecvBody(socket, nullptr, want - taken, d) < want - taken) MarkSocketRefused(socket);
}
}  // namespace

int RecvHttpRequest(int socket, char* area, size_t cap, int have, const NetDeadline& d, char* method,
                    size_t methodCap, char* target, size_t targetCap, char* body, size_t bodyCap) {
  int seen = have;
  int n = PeekHttpHead(socket, area, cap, have, d, &seen);
  if (n == kNetTimeout || n == kNetHeadersTooLarge) {
    // Where a request that did not come whole, or whose header lines overran the area,
    // would have ended is not known.
    RefuseUnframed(socket, static_cast<size_t>(seen));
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
  bool coded = false;
  int framed = ReadFramingFields(area, head, &announced, &coded);
  const char* rest = area + head;
  size_t waiting = static_cast<size_t>(n) - head;
  // A length that cannot be read, a transfer coding (none is decoded here), or a length
  // beyond what a result can tell leaves the end of the body unknown: what follows could be
  // a request the peer hid in it, so the connection reads no more.
  if (framed < 0 || coded || announced > INT_MAX) {
    RefuseUnframed(socket, head + (framed < 0 || coded ? 0 : waiting));
    return framed < 0 ? framed : coded ? kNetTransferCoding : kNetNoMemory;
  }
  // A method or target longer than its area is refused rather than cut, and so is a body
  // longer than its area; the refused request's body is taken off behind it.
  if (!PutHttpField(method, methodCap, area, static_cast<size_t>(sp1 - area)) ||
      !PutHttpField(target, targetCap, sp1 + 1, static_cast<size_t>(sp2 - sp1 - 1)) || announced >= bodyCap) {
    NetTake(socket, head);
    DiscardBody(socket, waiting, announced, d);
    return kNetNoMemory;
  }
  if (announced == 0) {
    // Without a length the body runs to the next blank line, unless what follows is the
    // next request: a whole request line. Bytes that may still become one wait for their
    // line's end a little.
    NetDeadline brief = NetDeadlineFromNow(static_cast<uint32_t>(d.Left() < kLineWaitMs ? d.Left() : kLineWaitMs));
    while (waiting && ScanRequestLine(rest, waiting) == 0 && brief.Left() > 0 && !PlatTcpPeerEnded(socket)) {
      int m = NetPeekMore(socket, area, cap, n, brief);
      if (m < 0) break;
      n = m;
      waiting = static_cast<size_t>(n) - head;
    }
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
  NetTake(socket, head);
  size_t got = RecvBody(socket, body, announced, d);
  body[got] = 0;
  if (got < announced) {
    // A body shorter than announced is a failed receive, never a whole request; what comes
    // of it later cannot be told from a next request.
    MarkSocketRefused(socket);
    return kNetTimeout;
  }
  return static_cast<int>(announced);
}
