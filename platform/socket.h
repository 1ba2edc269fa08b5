// TCP sockets: the few BSD socket services the library's links and net services use.
// Every socket made here (connect, listen, accept) is numbered 3 or above.
#pragma once
#include <cstddef>
#include <cstdint>

// Resolve host (dotted address or name) and connect within timeoutMs.
// Returns the socket (> 0), or -1 on a failure to resolve or connect, -3 when the socket did
// not become writable in time. waitError (when given) receives the connect's pending error
// (0 connected, else the error it ended with) or, for -3, the wait's error (ETIMEDOUT for a
// time-out); -1 when no connect was tried (no socket, or a name that does not resolve).
int PlatTcpConnect(const char* host, bool dotted, uint16_t port, int timeoutMs, int* waitError = nullptr);
// Send all bytes; returns the count sent (less than len on a failure), -1 on a bad argument.
int PlatTcpSendAll(int sock, const void* data, size_t len);
// Send all bytes, giving up when the peer takes nothing for timeoutMs (<= 0: no limit);
// returns the count sent (less than len when it gave up or the send failed), -1 on a bad
// argument.
int PlatTcpSendWithin(int sock, const void* data, size_t len, int timeoutMs);
// The socket's send and receive time-outs in ms (0: none).
int PlatTcpSendTimeoutMs(int sock);
int PlatTcpRecvTimeoutMs(int sock);
// TCP keep-alive: the first probe after idleS seconds of silence, then every intervalS
// seconds, the connection given up after count unanswered probes. 0, or -1 when refused.
int PlatTcpSetKeepAlive(int sock, int idleS, int intervalS, int count);
// One receive of at most len bytes within timeoutMs: > 0 bytes, 0 peer closed, -1 error, -2 time-out.
int PlatTcpRecvSome(int sock, void* buf, size_t len, int timeoutMs);
// 1 when the socket is readable within timeoutMs, 0 when not, -1 on error.
int PlatTcpWaitReadable(int sock, int timeoutMs);
void PlatTcpShutdownClose(int sock);
void PlatTcpClose(int sock);
// Listening socket on addr (null: any) and port (0: any); returns the socket or -1.
int PlatTcpListen(const char* addr, uint16_t port, int backlog);
// The local port of a bound socket, or 0.
uint16_t PlatTcpLocalPort(int sock);
// Accept within timeoutMs (< 0: wait): the new socket, -2 on a time-out, -1 on error.
int PlatTcpAccept(int listenSock, int timeoutMs);
// Send and receive time-outs of the socket: 0, or -1 / -2 when the send / receive option is refused.
int PlatTcpSetTimeouts(int sock, int sendMs, int recvMs);
// Accept one connection (blocking); the peer's dotted address goes to addrOut (at least 16 bytes).
// Returns the socket, or -1 with the system's error number in *err.
int PlatTcpAcceptPeer(int listenSock, char* addrOut, int* err);
// Shut both directions down without closing: the peer sees the end, the number stays valid.
void PlatTcpShutdown(int sock);
// This computer's host name and its first IPv4 address (dotted).
void PlatHostNameAddress(char* name, size_t nameLen, char* addr, size_t addrLen);
