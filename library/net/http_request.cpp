// One HTTP request taken off a connection: its head, read by the head scanner as it comes,
// then exactly the body its framing gives it, so that a request sent right behind it stays
// held for the next receive and nothing hidden in a refused one is ever read as a request.
#include <climits>
#include <cstring>

#include "library/link/connection.h"
#include "library/net/net.h"

namespace {
// Behind a request without a length, bytes that may still grow into the next request line
// wait this long for its end (within the request's time): a segment that TCP resends comes
// after 200 ms at the earliest.
enum { kLineWaitMs = 1000, kSinkArea = 4096, kRequestArea = 65535 };

// A request whose end is not known: what is held of it goes, and the connection reads no more.
int RefuseUnframed(NetConn& c, int code) {
  c.EndReading(kReadingRefused);
  return code;
}

// The connection's last request: its reading ends once the request has been taken.
struct EndsAfter {
  NetConn& c;
  bool last = false;
  ~EndsAfter() {
    if (last) c.EndReading(kReadingLast);
  }
};

// Receives want bytes of a body as they come, within the deadline, into body, or dropped
// when body is null: the count that came.
size_t RecvBody(NetConn& c, char* body, size_t want, const NetDeadline& d) {
  char sink[kSinkArea];
  size_t got = 0;
  while (got < want) {
    size_t ask = body || want - got < sizeof sink ? want - got : sizeof sink;
    int r = c.Read(body ? body + got : sink, ask, d.Left());
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// The body of a request without a length whose head (head bytes) is held: to the next blank
// line, unless the bytes behind the head begin the next request line. *len gets the body's
// length, *take the bytes that go with the request, *unended whether the body was taken
// without a blank line behind it (where the next request begins is not known then). False
// when its end cannot be known: no blank line in an area that filled up.
bool BodyWithoutLength(NetConn& c, size_t head, const NetDeadline& d, size_t* len, size_t* take, bool* unended) {
  const int brief = d.Left() < kLineWaitMs ? d.Left() : kLineWaitMs;
  const NetDeadline wait = NetDeadlineFromNow(static_cast<uint32_t>(brief));
  HttpHeadScanner line;
  int ahead = 1;
  while (c.Size() > head) {
    ahead = RequestLineAhead(line, c.Data() + head, c.Size() - head);
    if (ahead != 0 || c.More(kRequestArea, wait.Left()) != kConnMore) break;
  }
  *len = 0;
  *take = head;
  *unended = false;
  const size_t waiting = c.Size() - head;
  if (!waiting || ahead == 1) return true;
  const char* rest = c.Data() + head;
  const char* blank = static_cast<const char*>(memmem(rest, waiting, "\r\n\r\n", 4));
  if (!blank && c.Size() >= kRequestArea) return false;
  *len = blank ? static_cast<size_t>(blank - rest) : waiting;
  *take = head + (blank ? *len + 4 : *len);
  *unended = !blank;
  return true;
}
}  // namespace

bool PutHttpField(char* out, size_t cap, const char* from, size_t n) {
  if (n + 1 > cap) return false;
  std::memcpy(out, from, n);
  out[n] = 0;
  return true;
}

HttpScan ReadHttpHead(NetConn& c, const NetDeadline& d, size_t cap, HttpHead* h, int* code, bool answer) {
  *code = 0;
  HttpHeadScanner scanner(answer);
  for (;;) {
    HttpScan s = scanner.Scan(c.Data(), c.Size());
    *h = scanner.Head();
    if (s != kHeadPartial) return s;
    int r = c.More(cap, d.Left());
    if (r == kConnMore) continue;
    *code = r == kConnFull ? kNetHeadersTooLarge : r == kConnError ? -1 : c.Size() ? kNetTimeout : 0;
    return kHeadPartial;
  }
}

int RecvHttpRequest(NetConn& c, const NetDeadline& d, char* method, size_t methodCap, char* target,
                    size_t targetCap, char* body, size_t bodyCap) {
  HttpHead h;
  int code = 0;
  EndsAfter end{c};
  switch (ReadHttpHead(c, d, kRequestArea, &h, &code)) {
    case kHeadPartial:
      // Where a request that did not come whole, or whose head overran the area, would have
      // ended is not known.
      return code == 0 ? 0 : RefuseUnframed(c, code);
    case kHeadNot: return RefuseUnframed(c, -1);
    case kHeadBad: return RefuseUnframed(c, h.code);
    case kHeadWhole: break;
  }
  // A transfer coding (none is decoded here), or a length beyond what a result can tell,
  // leaves the end of the body unknown: what follows could be a request the peer hid in it.
  if (h.transferCoding) return RefuseUnframed(c, kNetTransferCoding);
  if (h.contentLength > INT_MAX) return RefuseUnframed(c, kNetNoMemory);
  end.last = h.last;
  // A method or target longer than its area is refused rather than cut, and so is a body
  // longer than its area; the refused request's body goes with it.
  bool fits = PutHttpField(method, methodCap, c.Data() + h.methodAt, h.methodLen) &&
              PutHttpField(target, targetCap, c.Data() + h.targetAt, h.targetLen);
  if (!h.hasLength) {
    size_t len = 0, take = 0;
    bool unended = false;
    if (!BodyWithoutLength(c, h.length, d, &len, &take, &unended)) return RefuseUnframed(c, kNetNoMemory);
    // Bytes behind such a body may be the rest of a request line cut short: nothing behind
    // this request is served, as behind one that asked to close.
    if (unended) end.last = true;
    fits = fits && PutHttpField(body, bodyCap, c.Data() + h.length, len);
    c.Drop(take);
    return fits ? static_cast<int>(len) : kNetNoMemory;
  }
  c.Drop(h.length);
  const size_t announced = h.contentLength;
  if (!fits || announced >= bodyCap) {
    // A body that does not come in time leaves its end unknown: the connection reads no more.
    if (RecvBody(c, nullptr, announced, d) < announced) c.EndReading(kReadingRefused);
    return kNetNoMemory;
  }
  size_t got = RecvBody(c, body, announced, d);
  body[got] = 0;
  if (got < announced) {
    // A body shorter than announced is a failed receive, never a whole request; what comes
    // of it later cannot be told from a next request.
    c.EndReading(kReadingRefused);
    return kNetTimeout;
  }
  return static_cast<int>(announced);
}
