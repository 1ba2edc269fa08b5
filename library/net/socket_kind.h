// The SocketKind table: what each connection speaks, by socket number. Sockets without an
// entry (numbers beyond 65535) are net-packet connections.
#pragma once
#include <cstdint>

// Connection kinds of the table.
enum : uint8_t { kKindNetPack = 0, kKindWebSocket = 1, kKindHttp = 2 };

uint8_t GetSocketKind(int socket);
// Sets the kind; the connection counts as having been heard from.
void SetSocketKind(int socket, uint8_t kind);
// A connection that begins (accept, connect) or ends (close): a net-packet one with nothing
// marked and no bytes held for it.
void ResetSocket(int socket);
// A connection the accept left as a net-packet connection because nothing had arrived: its
// first receive tells its kind from its first bytes.
void MarkSocketUnheard(int socket);
bool IsSocketUnheard(int socket);
// A connection after a message whose end is not known (a head that cannot be framed, a
// transfer coding, a request or packet that did not come whole in time): the bytes behind it
// could be a message hidden in it, so nothing more is read from it and every later receive
// gives -1 at once. Setting the kind clears it.
void MarkSocketRefused(int socket);
bool IsSocketRefused(int socket);
// An HTTP connection whose last request has been served (it asked to close, or spoke HTTP/1.0
// without keep-alive): nothing behind it is read, and every later receive gives 0.
void MarkSocketLast(int socket);
bool IsSocketLast(int socket);
// Refused or last: a receive gives its result at once.
bool IsSocketDone(int socket);
