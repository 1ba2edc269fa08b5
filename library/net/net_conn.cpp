// The connections' own areas, and the one reader that fills and hands on their bytes.
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include "library/net/net_io.h"
#include "library/net/socket_kind.h"
#include "platform/clock.h"
#include "platform/socket.h"

struct NetConnState {
  std::string bytes;  // from head on: held
  size_t head = 0;
  int holds = 0;         // calls under way on the socket
  std::atomic<bool> closing{false};  // FV_SocketClose came while calls were under way
};

namespace {
constexpr size_t kPiece = 16384;
// By socket number. An entry lives while a call holds it or bytes are held; guarded by
// g_mu, while its bytes belong to the one thread that serves the socket.
std::mutex g_mu;
std::unordered_map<int, NetConnState*> g_conns;

NetConnState* Find(int socket) {
  auto it = g_conns.find(socket);
  return it == g_conns.end() ? nullptr : it->second;
}

size_t Held(const NetConnState* s) { return s->bytes.size() - s->head; }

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

NetConn::NetConn(int socket) : socket_(socket) {
  std::lock_guard<std::mutex> l(g_mu);
  NetConnState*& s = g_conns[socket];
  if (!s) s = new NetConnState;
  ++s->holds;
  s_ = s;
}

NetConn::~NetConn() {
  bool closeNow = false;
  {
    std::lock_guard<std::mutex> l(g_mu);
    if (--s_->holds == 0 && (s_->closing || Held(s_) == 0)) {
      closeNow = s_->closing;
      g_conns.erase(socket_);
      delete s_;
    }
  }
  if (closeNow) PlatTcpClose(socket_);
}

const char* NetConn::Data() const { return s_->bytes.c_str() + s_->head; }

size_t NetConn::Size() const { return Held(s_); }

void NetConn::Drop(size_t n) {
  NetConnState* s = s_;
  s->head += n < Held(s) ? n : Held(s);
  if (Held(s) == 0) {
    // An emptied area is given back: a connection that waits holds nothing.
    std::string().swap(s->bytes);
    s->head = 0;
  } else if (s->head > kPiece && s->head > s->bytes.size() / 2) {
    s->bytes.erase(0, s->head);
    s->head = 0;
  }
}

int NetConn::More(size_t upTo, int timeoutMs) {
  NetConnState* s = s_;
  const size_t before = Held(s);
  if (before >= upTo) return kConnFull;
  const uint32_t start = PlatTickMs();
  for (;;) {
    if (s->closing) return kConnError;
    // What is queued now, straight into the area a piece at a time, so that a peer that
    // trickles costs its few bytes and not a whole area (nor the stack of the thread that
    // serves it, which would keep the pages it touched).
    int last = 0;
    while (Held(s) < upTo) {
      const size_t want = upTo - Held(s) < kPiece ? upTo - Held(s) : kPiece;
      const size_t at = s->bytes.size();
      s->bytes.resize(at + want);
      last = PlatTcpRecvSome(socket_, &s->bytes[at], want, 0);
      s->bytes.resize(at + (last > 0 ? static_cast<size_t>(last) : 0));
      if (last <= 0) break;
    }
    if (s->closing) return kConnError;
    if (Held(s) > before) return kConnMore;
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
  if (!Size()) {
    int w = More(upTo, SocketWait(socket_));
    if (w != kConnMore) return w == kConnEnded ? 0 : -1;
  }
  return static_cast<int>(Size());
}

int NetConn::Read(void* buf, size_t len, int timeoutMs) {
  NetConnState* s = s_;
  if (Held(s)) {
    size_t n = Held(s) < len ? Held(s) : len;
    s->bytes.copy(static_cast<char*>(buf), n, s->head);
    Drop(n);
    return static_cast<int>(n);
  }
  if (timeoutMs < 0) timeoutMs = SocketWait(socket_);
  const uint32_t start = PlatTickMs();
  for (;;) {
    if (s->closing) return -1;
    int w = PlatTcpWaitReadable(socket_, TimeLeft(start, timeoutMs));
    if (s->closing || w < 0) return -1;
    if (w == 0) return -2;
    int n = PlatTcpRecvSome(socket_, buf, len, 0);
    if (s->closing) return -1;
    if (n != -2) return n;
  }
}

bool NetConn::Closing() const { return s_->closing; }

bool NetReady(int socket) {
  if (IsSocketDone(socket)) return true;
  std::lock_guard<std::mutex> l(g_mu);
  NetConnState* s = Find(socket);
  return s && Held(s) > 0;
}

void NetForget(int socket) {
  std::lock_guard<std::mutex> l(g_mu);
  NetConnState* s = Find(socket);
  // A number that comes back from the system is no longer held by any call.
  if (s && s->holds == 0) {
    g_conns.erase(socket);
    delete s;
  }
}

void NetCloseSocket(int socket) {
  {
    std::lock_guard<std::mutex> l(g_mu);
    NetConnState* s = Find(socket);
    if (s && s->holds > 0) {
      s->closing = true;
      PlatTcpShutdown(socket);
      return;
    }
    if (s) {
      g_conns.erase(socket);
      delete s;
    }
  }
  PlatTcpShutdownClose(socket);
}

int NetSend(int socket, const void* data, size_t len) {
  int n = PlatTcpSendWithin(socket, data, len, PlatTcpSendTimeoutMs(socket));
  if (n >= 0 && static_cast<size_t>(n) == len && len > 0) return n;
  // A message that went out in part would have the next one start inside it: the
  // connection ends instead.
  if (n >= 0 && len > 0) PlatTcpShutdown(socket);
  return -1;
}
