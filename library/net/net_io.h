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
