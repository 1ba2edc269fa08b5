// The connection record: everything the library knows about one TCP connection, by socket
// number, and the hold through which every call that uses a socket reads, sends and closes.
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

// What a connection speaks.
enum : uint8_t { kKindNetPack = 0, kKindWebSocket = 1, kKindHttp = 2 };
// Results of NetConn::More.
enum { kConnMore = 1, kConnTimeUp = 0, kConnError = -1, kConnEnded = -2, kConnFull = -3 };
// How a connection's reading ended (NetConn::EndReading); every later receive gives its
// result at once: -1 for a refusal, 0 once the last request was served.
enum ConnEnd { kReadingOn = 0, kReadingRefused = 1, kReadingLast = 2 };

struct ConnRecord;

// One call's hold on the connection behind a socket, taken at the edge of every exported call
// that uses the socket and handed to the readers and senders below it.
// Bytes are taken off the socket into the record's own area (the held bytes) as they come,
// looked at there, and handed on once the message they belong to is whole: nothing waits in
// the kernel's queue, where it would keep the peer's window shut, and what stands behind a
// message stays held for the next receive. An area that empties is given back.
// A hold keeps the socket's number: a close meanwhile only shuts the socket down, which ends
// every wait on it, and the last hold to end closes the number, so that it cannot come back
// for another connection under a call that still uses it.
// The record's table is indexed by the socket number without a lock; a hold is one atomic
// count. The connection's bytes belong to the one thread that serves it at a time.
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
  // sending; -1 on a time-out, a socket error or a close. A connection whose reading has ended
  // gives that end's result (EndResult) and reads nothing.
  int Begin(size_t upTo);
  // The first n held bytes are done with.
  void Drop(size_t n);
  // One receive into buf: held bytes first, else what comes within timeoutMs (< 0: the
  // socket's receive time-out) straight off the socket. > 0 bytes, 0 the peer ended, -1 an
  // error or a close, -2 the time-out.
  int Read(void* buf, size_t len, int timeoutMs = -1);
  // A limit of limitMs counted from the arrival of the first held byte (from now when
  // nothing is held): a message's time, whichever call saw its first bytes.
  NetDeadline FromFirstByte(uint32_t limitMs) const;

  // Sends one whole message. The socket's send time-out is the time the peer may take
  // nothing (a slow reader that keeps reading gets the message whole, however long it takes).
  // A message that cannot go out whole ends the connection and gives -1: the socket is shut
  // down, and what the kernel had taken of it by then still goes out, so the peer may see a
  // message cut short followed by the end (each protocol's length tells it). Otherwise the
  // count sent (len).
  int Send(const void* data, size_t len);

  // The one way a connection's reading ends: what is held is dropped, nothing more is read,
  // and every later receive gives the end's result. The first end stands.
  void EndReading(ConnEnd how);
  ConnEnd Ended() const;
  // The result a receive gives on a connection whose reading ended: -1 refused, 0 last.
  int EndResult() const;

  uint8_t Kind() const;
  // Sets the kind; the connection counts as heard from.
  void SetKind(uint8_t kind);
  // A connection the accept left as a net-packet one because nothing had arrived: its first
  // receive tells its kind from its first bytes.
  void MarkUnheard();
  bool Unheard() const;

  // Ends the connection (FV_SocketClose): closed when this hold ends if no other call holds
  // it; else shut down now, which ends their waits, and closed when the last of them returns.
  void Close();
  // Whether a close has come for the socket while this hold lasted.
  bool Closing() const;

 private:
  int socket_;
  ConnRecord* r_;
  bool own_;  // a record of the hold's own, for a number the table has no room for
};

// A connection that begins (accept, connect): a net-packet one with nothing marked and no
// bytes held for its number.
void ResetConnection(int socket);
// Closes the connection behind socket as NetConn::Close does, from a hold of its own.
void CloseConnection(int socket);
// True when a receive on the socket would not wait for the peer: bytes are held for it, or the
// connection's reading has ended. A caller that waits on the socket itself (poll, select) asks
// this before it waits.
bool NetReady(int socket);
// The kind of the connection behind socket.
uint8_t GetSocketKind(int socket);
void SetSocketKind(int socket, uint8_t kind);
