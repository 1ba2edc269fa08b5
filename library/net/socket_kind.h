// The SocketKind table: what each connection speaks, by socket number. Sockets without an
// entry (numbers beyond 65535) are net-packet connections.
#pragma once
#include <cstdint>

// Connection kinds of the table.
enum : uint8_t { kKindNetPack = 0, kKindWebSocket = 1, kKindHttp = 2 };

uint8_t GetSocketKind(int socket);
// Sets the kind; the connection counts as having been heard from.
void SetSocketKind(int socket, uint8_t kind);
// A connection that begins or ends (accept, connect, close): a net-packet one with nothing
// marked and no bytes held for it.
void ResetSocket(int socket);
// A connection the accept left as a net-packet connection because nothing had arrived: its
// first receive tells its kind from its first bytes.
void MarkSocketUnheard(int socket);
bool IsSocketUnheard(int socket);
// An HTTP connection after a request whose end is not known (its framing fields cannot be
// read, it has a Transfer-Encoding, or it did not come whole in time): the bytes behind it
// could be a request hidden in its body, so nothing more is read from it and every later
// receive gives -1 at once. Setting the kind clears it.
void MarkSocketRefused(int socket);
bool IsSocketRefused(int socket);
