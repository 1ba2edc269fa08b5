// The connection records, their table by socket number, and the one reader and sender of a
// connection's byte stream.
#include "library/link/connection.h"

#include <atomic>
#include <climits>
#include <string>

#include "platform/clock.h"
#include "platform/socket.h"

struct ConnRecord {
  // The holds under way in the low bits, kClosing once a close came while some were.
  std::atomic<uint32_t> use{0};
  // The kind in the low bits and the marks: atomic, as a query from another thread may read
  // them while the serving thread sets them.
  std::atomic<uint8_t> state{0};
  // The held bytes (from head on) and the tick their first byte came at: the serving thread's.
  std::string bytes;
  size_t head = 0;
  uint32_t since = 0;
};

namespace {
enum : uint32_t { kClosing = 0x80000000u, kHolds = 0x7FFFFFFFu };
enum : uint8_t { kKindMask = 0x0F, kLast = 0x20, kRefused = 0x40, kUnheard = 0x80 };
constexpr size_t kPiece = 16384;

// Records in chunks made when a number in them is first used and kept for the process: a
// socket number indexes its record without a lock, whatever its size.
constexpr int kChunkBits = 10;
constexpr size_t kChunkSize = size_t(1) << kChunkBits;
constexpr size_t kChunks = (size_t(INT_MAX) >> kChunkBits) + 1;
std::atomic<ConnRecord*> g_chunks[kChunks];

ConnRecord* RecordOf(int socket) {
  if (socket < 0) return nullptr;
  std::atomic<ConnRecord*>& slot = g_chunks[static_cast<size_t>(socket) >> kChunkBits];
  ConnRecord* chunk = slot.load(std::memory_order_acquire);
  if (!chunk) {
    ConnRecord* made = new ConnRecord[kChunkSize];
    if (slot.compare_exchange_strong(chunk, made, std::memory_order_acq_rel))
      chunk = made;
    else
      delete[] made;
  }
  return chunk + (static_cast<size_t>(socket) & (kChunkSize - 1));
}

size_t Held(const ConnRecord* r) { return r->bytes.size() - r->head; }

void Clear(ConnRecord* r) {
  std::string().swap(r->bytes);
  r->head = 0;
  r->state.store(kKindNetPack, std::memory_order_relaxed);
}

// What is left of a wait of timeoutMs begun at start, -1 (no limit) for a wait without one.
int TimeLeft(uint32_t start, int timeoutMs) {
  return timeoutMs < 0 ? -1 : NetDeadline{start, static_cast<uint32_t>(timeoutMs)}.Left();
}

// The socket's own receive time-out (0 there: none) as a wait.
int SocketWait(int socket) {
  int ms = PlatTcpRecvTimeoutMs(socket);
  return ms > 0 ? ms : -1;
}
}  // namespace

int NetDeadline::Left() const {
  uint32_t spent = PlatTickMs() - start;
  return spent >= limitMs ? 0 : static_cast<int>(limitMs - spent);
}

NetDeadline NetDeadlineFromNow(uint32_t limitMs) { return NetDeadline{PlatTickMs(), limitMs}; }

NetConn::NetConn(int socket) : socket_(socket), r_(RecordOf(socket)), own_(r_ == nullptr) {
  if (own_) r_ = new ConnRecord;
  r_->use.fetch_add(1, std::memory_order_acq_rel);
}

NetConn::~NetConn() {
  if (own_) {
    delete r_;
    return;
  }
  uint32_t was = r_->use.fetch_sub(1, std::memory_order_acq_rel);
  if (was != (kClosing | 1)) return;
  // The last hold of a closed connection: the record starts over, then the number goes.
  uint32_t expect = kClosing;
  if (!r_->use.compare_exchange_strong(expect, 0, std::memory_order_acq_rel)) return;
  Clear(r_);
  PlatTcpShutdownClose(socket_);
}

const char* NetConn::Data() const { return r_->bytes.c_str() + r_->head; }

size_t NetConn::Size() const { return Held(r_); }

void NetConn::Drop(size_t n) {
  ConnRecord* r = r_;
  if (n == 0 && Held(r)) return;
  r->head += n < Held(r) ? n : Held(r);
  if (Held(r) == 0) {
    // An emptied area is given back: a connection that waits holds nothing.
    std::string().swap(r->bytes);
    r->head = 0;
    return;
  }
  // What stays begins the next message: its time counts from now.
  r->since = PlatTickMs();
  if (r->head > kPiece && r->head > r->bytes.size() / 2) {
    r->bytes.erase(0, r->head);
    r->head = 0;
  }
}

int NetConn::More(size_t upTo, int timeoutMs) {
  ConnRecord* r = r_;
  const size_t before = Held(r);
  if (before >= upTo) return kConnFull;
  if (r->state.load(std::memory_order_relaxed) & (kRefused | kLast)) return kConnError;
  const uint32_t start = PlatTickMs();
  for (;;) {
    if (Closing()) return kConnError;
    // What is queued now, straight into the area a piece at a time, so that a peer that
    // trickles costs its few bytes and not a whole area (nor the stack of the thread that
    // serves it, which would keep the pages it touched).
    int last = 0;
    while (Held(r) < upTo) {
      const size_t want = upTo - Held(r) < kPiece ? upTo - Held(r) : kPiece;
      const size_t at = r->bytes.size();
      r->bytes.resize(at + want);
      last = PlatTcpRecvSome(socket_, &r->bytes[at], want, 0);
      r->bytes.resize(at + (last > 0 ? static_cast<size_t>(last) : 0));
      if (last <= 0) break;
    }
    if (Closing()) return kConnError;
    if (Held(r) > before) {
      if (before == 0) r->since = PlatTickMs();
      return kConnMore;
    }
    if (last == 0) return kConnEnded;
    if (last == -1) return kConnError;
    const int left = TimeLeft(start, timeoutMs);
    if (left == 0) return kConnTimeUp;
    int w = PlatTcpWaitReadable(socket_, left);
    if (w < 0) return kConnError;
    if (w == 0) return kConnTimeUp;
  }
}

int NetConn::Begin(size_t upTo) {
  if (Ended()) return EndResult();
  if (!Size()) {
    int w = More(upTo, SocketWait(socket_));
    if (w != kConnMore) return w == kConnEnded ? 0 : -1;
  }
  return static_cast<int>(Size());
}

int NetConn::Read(void* buf, size_t len, int timeoutMs) {
  ConnRecord* r = r_;
  if (Held(r)) {
    size_t n = Held(r) < len ? Held(r) : len;
    r->bytes.copy(static_cast<char*>(buf), n, r->head);
    Drop(n);
    return static_cast<int>(n);
  }
  if (Ended()) return -1;
  if (timeoutMs < 0) timeoutMs = SocketWait(socket_);
  const uint32_t start = PlatTickMs();
  for (;;) {
    if (Closing()) return -1;
    int w = PlatTcpWaitReadable(socket_, TimeLeft(start, timeoutMs));
    if (Closing() || w < 0) return -1;
    if (w == 0) return -2;
    int n = PlatTcpRecvSome(socket_, buf, len, 0);
    if (Closing()) return -1;
    if (n != -2) return n;
  }
}

NetDeadline NetConn::FromFirstByte(uint32_t limitMs) const {
  return NetDeadline{Held(r_) ? r_->since : PlatTickMs(), limitMs};
}

int NetConn::Send(const void* data, size_t len) {
  if (Closing()) return -1;
  int n = PlatTcpSendWithin(socket_, data, len, PlatTcpSendTimeoutMs(socket_));
  if (n >= 0 && static_cast<size_t>(n) == len && len > 0) return n;
  // A message that went out in part would have the next one start inside it: the
  // connection ends instead.
  if (n >= 0 && len > 0) PlatTcpShutdown(socket_);
  return -1;
}

void NetConn::EndReading(ConnEnd how) {
  if (how == kReadingOn) return;
  uint8_t mark = how == kReadingRefused ? kRefused : kLast;
  uint8_t s = r_->state.load(std::memory_order_relaxed);
  if (!(s & (kRefused | kLast))) r_->state.fetch_or(mark, std::memory_order_relaxed);
  Drop(Size());
}

ConnEnd NetConn::Ended() const {
  uint8_t s = r_->state.load(std::memory_order_relaxed);
  return s & kRefused ? kReadingRefused : s & kLast ? kReadingLast : kReadingOn;
}

int NetConn::EndResult() const { return Ended() == kReadingLast ? 0 : -1; }

uint8_t NetConn::Kind() const { return r_->state.load(std::memory_order_relaxed) & kKindMask; }

void NetConn::SetKind(uint8_t kind) { r_->state.store(kind & kKindMask, std::memory_order_relaxed); }

void NetConn::MarkUnheard() { r_->state.fetch_or(kUnheard, std::memory_order_relaxed); }

bool NetConn::Unheard() const { return (r_->state.load(std::memory_order_relaxed) & kUnheard) != 0; }

void NetConn::Close() {
  uint32_t was = r_->use.fetch_or(kClosing, std::memory_order_acq_rel);
  // Other calls under way: their waits end now, and the last of them closes the number.
  if ((was & kHolds) > 1) PlatTcpShutdown(socket_);
  if (own_) PlatTcpShutdownClose(socket_);
}

bool NetConn::Closing() const { return (r_->use.load(std::memory_order_acquire) & kClosing) != 0; }

void ResetConnection(int socket) {
  NetConn c(socket);
  // A number that comes back from the system is no longer held by any call but this one.
  c.SetKind(kKindNetPack);
  c.Drop(c.Size());
}

void CloseConnection(int socket) { NetConn(socket).Close(); }

bool NetReady(int socket) {
  NetConn c(socket);
  return c.Ended() || c.Size() > 0;
}

uint8_t GetSocketKind(int socket) { return NetConn(socket).Kind(); }

void SetSocketKind(int socket, uint8_t kind) { NetConn(socket).SetKind(kind); }
