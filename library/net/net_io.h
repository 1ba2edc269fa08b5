// The one reader of a socket's byte stream, and the sends, of the network services.
#pragma once
#include <cstddef>
#include <cstdint>

// A time limit on the millisecond tick.
struct NetDeadline {
  uint32_t start;
  uint32_t limitMs;
  // Milliseconds left, 0 when the time is up.
  int Left() const;
};
NetDeadline NetDeadlineFromNow(uint32_t limitMs);

// Results of NetConn::More.
enum { kConnMore = 1, kConnTimeUp = 0, kConnError = -1, kConnEnded = -2, kConnFull = -3 };

// One call's hold on the connection behind a socket; every byte the network services read
// comes through one. Bytes are taken off the socket into the connection's own area (the held
// bytes) as they come, looked at there, and handed on once the message they belong to is
// whole: nothing waits in the kernel's queue, where it would keep the peer's window shut,
// and what stands behind a message stays held for the next receive. The held bytes outlive
// the call that took them; an area that empties is given back.
// A hold also keeps the socket's number: FV_SocketClose from another thread meanwhile only
// shuts the socket down, which ends every wait on it (the receive gives -1), and the last
// hold to end closes the number, so that it cannot come back for another connection under a
// call that still uses it.
class NetConn {
 public:
  explicit NetConn(int socket);
  ~NetConn();
  NetConn(const NetConn&) = delete;
  NetConn& operator=(const NetConn&) = delete;
  int Socket() const { return socket_; }
  // The held bytes, NUL-terminated.
  const char* Data() const;
  size_t Size() const;
  // Waits asleep on the socket, at most timeoutMs (< 0: no limit), until more bytes are held
  // than now, taking what comes until upTo bytes are held: kConnMore; kConnTimeUp; kConnFull
  // when upTo are held already (nothing is waited for); kConnEnded when the peer has ended
  // and nothing more came; kConnError on a socket error or a close.
  int More(size_t upTo, int timeoutMs);
  // The first bytes of a message: at once when some are held, else what comes within the
  // socket's receive time-out, up to upTo bytes. The count held; 0 when the peer ended before
  // sending; -1 on a time-out, a socket error or a close.
  int Begin(size_t upTo);
  // The first n held bytes are done with.
  void Drop(size_t n);
  // One receive into buf: held bytes first, else what comes within timeoutMs (< 0: the
  // socket's receive time-out) straight off the socket. > 0 bytes, 0 the peer ended, -1 an
  // error or a close, -2 the time-out.
  int Read(void* buf, size_t len, int timeoutMs = -1);
  // Whether FV_SocketClose has come for the socket while this hold lasted.
  bool Closing() const;

 private:
  int socket_;
  struct NetConnState* s_;
};

// True when a receive on the socket would not wait for the peer: bytes are held for it (the
// next receive serves them first), or the connection's reading has ended (a refusal, or its
// last request served). A caller that waits on the socket itself (poll, select) asks this
// before it waits.
bool NetReady(int socket);
// A connection that begins: whatever was held under its number before is dropped.
void NetForget(int socket);
// Ends a connection (FV_SocketClose): shut down and closed at once, or, while calls on it
// are still under way, shut down now and closed when the last of them returns.
void NetCloseSocket(int socket);

// Sends one whole message. The socket's send time-out is the time the peer may take nothing
// (a slow reader that keeps reading gets the message whole, however long it takes). A message
// that cannot go out whole ends the connection and gives -1: the socket is shut down, and
// what the kernel had taken of it by then still goes out, so the peer may see a message cut
// short followed by the end (each protocol's length tells it). Otherwise the count sent (len).
int NetSend(int socket, const void* data, size_t len);
