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
// Sends every byte; the count sent, or -1 when nothing could be sent.
int NetSend(int socket, const void* data, size_t len);
