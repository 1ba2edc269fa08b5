// Socket receives and sends shared by the network routines.
#pragma once
#include <cstddef>
#include <cstdint>

// One receive: > 0 bytes, 0 peer closed, -1 error or time-out.
int NetRecv(int socket, void* buf, size_t len);
// The same without taking the bytes off the socket.
int NetPeek(int socket, void* buf, size_t len);
// Receives until len bytes have come; returns len, or what came before a failure (0 or -1
// when nothing came).
int NetRecvAll(int socket, void* buf, size_t len);
// Takes n bytes that were looked at (peeked) off the socket.
void NetTake(int socket, size_t n);
// Sends one whole message. The socket's send time-out is the time the peer may take nothing
// (a slow reader that keeps reading gets the message whole, however long it takes). A message
// that cannot go out whole ends the connection: the socket is shut down, so the peer sees the
// end and never a message cut short, and the result is -1. Otherwise the count sent (len).
int NetSend(int socket, const void* data, size_t len);

// Bytes the library has taken off the socket into the connection's own area and not yet
// handed to a caller: the next receive serves them first, so a caller that waits on the
// socket itself (poll, select) asks this before it waits. Every receive and peek above
// serves these bytes before the socket's.
size_t NetHeld(int socket);
// Whether the socket can have an area of its own (numbers 0 to 65535, as the kinds).
bool NetCanHold(int socket);
// Copies up to len held bytes into buf (may be null to skip them); with take they are
// handed on. The count.
size_t NetHeldCopy(int socket, void* buf, size_t len, bool take);
// Takes what is queued on the socket now into its area, until the area holds upTo bytes:
// 0, or -1 on a socket error (also for a socket without an area). Never waits.
int NetHoldQueued(int socket, size_t upTo);
// Gives the area back with whatever it holds: for a connection that begins or ends.
void NetDropHeld(int socket);
// One receive that waits at most timeoutMs for the socket: > 0 bytes, 0 peer closed, -1
// error, -2 time-out.
int NetRecvWithin(int socket, void* buf, size_t len, int timeoutMs);

// A time limit for the whole of one request, on the millisecond tick.
struct NetDeadline {
  uint32_t start;
  uint32_t limitMs;
  // The longest wait for one piece; 0: the socket's receive time-out.
  uint32_t pieceMs = 0;
  // Milliseconds left, 0 when the time is up.
  int Left() const;
};
NetDeadline NetDeadlineFromNow(uint32_t limitMs);
// One receive that waits at most a piece's time and never past the deadline:
// > 0 bytes, 0 peer closed, -1 error or time-out.
int NetRecvBefore(int socket, void* buf, size_t len, const NetDeadline& d);
// With n bytes looked at (peeked into area, cap bytes), waits asleep until more are queued,
// the peer ends or the deadline passes, and looks again: the new count (area NUL-terminated),
// n when nothing more came, -1 on a socket error.
int NetPeekMore(int socket, char* area, size_t cap, int n, const NetDeadline& d);
