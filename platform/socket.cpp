/*
 * Wraps the few BSD socket calls the library needs: connecting with a time-out, sending all bytes
 * with or without a stall limit, receiving with a time-out, listening and accepting, and socket
 * options. Every socket made here passes through AboveStandard, so none takes descriptor 0, 1 or
 * 2. Waits are done by WaitFor, which polls one socket for one event. Connecting switches the
 * socket to non-blocking only for the connect and back to blocking afterwards, so later sends and
 * receives block subject to the time-outs that PlatTcpSetTimeouts sets.
 */
#include "platform/socket.h"

#include "platform/clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {
// A socket the library hands out is never 0, 1 or 2: its calls take a socket below 1 for
// none, and a process started with its standard descriptors closed would otherwise get its
// sockets there. Such a socket is moved to the lowest free number from 3 on; -1 (errno set)
// when there is none.
int AboveStandard(int s) {
  if (s < 0 || s > 2) return s;
  // F_DUPFD_CLOEXEC takes the lowest free number from 3 on and keeps close-on-exec; errno is saved
  // across close so the caller sees the duplication's error.
  int moved = fcntl(s, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  close(s);
  errno = err;
  return moved;
}

// Returns 1 when ready, 0 on a time-out and -1 on an error; an interrupted poll starts again with
// the whole timeoutMs, and a negative timeoutMs waits without limit.
int WaitFor(int sock, short events, int timeoutMs) {
  pollfd p{sock, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
  }
}
}  // namespace

int PlatTcpConnect(const char* host, bool dotted, uint16_t port, int timeoutMs, int* waitError) {
  int ignored;
  // A null waitError is pointed at a local, so that the stores below need no checks.
  if (!waitError) waitError = &ignored;
  *waitError = -1;
  if (!host) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (dotted) {
    if (inet_pton(AF_INET, host, &sa.sin_addr) != 1) return -1;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // Only the first IPv4 result of the lookup is used.
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return -1;
    sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  int s = AboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s < 0) return -1;
  int flags = fcntl(s, F_GETFL, 0);
  // Non-blocking for the connect only, so that the connect returns at once and the time-out can be
  // kept with poll.
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  int r = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (r != 0 && errno != EINPROGRESS) {
    *waitError = errno;  // refused at once: that is the connect's pending error
    close(s);
    return -1;
  }
  // EINPROGRESS: the socket turns writable once the connect ends, either way; SO_ERROR then tells
  // success or the error.
  if (r != 0) {
    int w = WaitFor(s, POLLOUT, timeoutMs);
    if (w <= 0) {
      *waitError = w == 0 ? ETIMEDOUT : errno;
      close(s);
      return -3;
    }
    int err = 0;
    socklen_t el = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &el) != 0) err = errno;
    *waitError = err;
    if (err != 0) {
      close(s);
      return -1;
    }
  } else {
    *waitError = 0;  // connected at once: nothing pending
  }
  // Blocking again, so the caller's sends and receives wait (within SO_SNDTIMEO and SO_RCVTIMEO).
  fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  int one = 1;
  // TCP_NODELAY sends small messages at once instead of holding them back for coalescing.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

int PlatTcpSendAll(int sock, const void* data, size_t len) {
  if (sock < 0 || (!data && len)) return -1;
  const char* p = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < len) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    ssize_t n = send(sock, p + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero count or any error other than EINTR stops the loop; the partial count is returned.
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return static_cast<int>(sent);
}

int PlatTcpSendWithin(int sock, const void* data, size_t len, int timeoutMs) {
  if (timeoutMs <= 0) return PlatTcpSendAll(sock, data, len);
  if (sock < 0 || (!data && len)) return -1;
  const char* p = static_cast<const char*>(data);
  size_t sent = 0;
  // The time counts from the last byte the peer took, as a live reader on a slow network
  // takes a large message a window at a time.
  uint32_t since = PlatTickMs();
  while (sent < len) {
    // MSG_DONTWAIT makes only this send non-blocking, leaving the socket's own flags as they are.
    ssize_t n = send(sock, p + sent, len - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      since = PlatTickMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    // The peer's window is full: wait for room, but not longer than the peer may take nothing.
    const uint32_t spent = PlatTickMs() - since;
    // For example, with timeoutMs 2000 and 1500 ms since the last progress, the wait below lasts
    // at most 500 ms.
    if (spent >= static_cast<uint32_t>(timeoutMs)) break;
    // A time-out of the wait (0) goes round again, and the check above then ends the loop.
    if (WaitFor(sock, POLLOUT, timeoutMs - static_cast<int>(spent)) < 0) break;
  }
  return static_cast<int>(sent);
}

namespace {
int TimeoutOption(int sock, int option) {
  timeval t{};
  socklen_t l = sizeof t;
  if (getsockopt(sock, SOL_SOCKET, option, &t, &l) != 0) return 0;
  // Seconds and microseconds become milliseconds: 2 s and 500000 µs give 2500.
  return static_cast<int>(t.tv_sec * 1000 + t.tv_usec / 1000);
}
}  // namespace

int PlatTcpSendTimeoutMs(int sock) { return TimeoutOption(sock, SO_SNDTIMEO); }

int PlatTcpRecvTimeoutMs(int sock) { return TimeoutOption(sock, SO_RCVTIMEO); }

int PlatTcpSetKeepAlive(int sock, int idleS, int intervalS, int count) {
  int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) return -1;
  // The idle time, interval and count options are Linux TCP options, in seconds and probes.
  if (setsockopt(sock, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS) != 0 ||
      setsockopt(sock, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS) != 0 ||
      setsockopt(sock, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
    return -1;
  return 0;
}

int PlatTcpRecvSome(int sock, void* buf, size_t len, int timeoutMs) {
  if (sock < 0 || !buf) return -1;
  // A negative time-out becomes 0, a poll that does not wait.
  int w = WaitFor(sock, POLLIN, timeoutMs < 0 ? 0 : timeoutMs);
  if (w < 0) return -1;
  if (w == 0) return -2;
  for (;;) {
    // recv returns 0 when the peer closed in order, which is passed on as 0.
    ssize_t n = recv(sock, buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

int PlatTcpWaitReadable(int sock, int timeoutMs) { return WaitFor(sock, POLLIN, timeoutMs); }

void PlatTcpShutdownClose(int sock) {
  if (sock < 0) return;
  // shutdown ends both directions for every holder of the socket and wakes a thread blocked on it,
  // which close alone need not do.
  shutdown(sock, SHUT_RDWR);
  close(sock);
}

void PlatTcpClose(int sock) {
  if (sock >= 0) close(sock);
}

int PlatTcpListen(const char* addr, uint16_t port, int backlog) {
  int s = AboveStandard(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s < 0) return -1;
  int one = 1;
  // SO_REUSEADDR lets the port be bound again while earlier connections on it linger in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  // A given address must be dotted IPv4; null keeps INADDR_ANY.
  if (addr && inet_pton(AF_INET, addr, &sa.sin_addr) != 1) {
    close(s);
    return -1;
  }
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0) {
    close(s);
    return -1;
  }
  return s;
}

uint16_t PlatTcpLocalPort(int sock) {
  sockaddr_in sa{};
  socklen_t l = sizeof sa;
  if (getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &l) != 0) return 0;
  // After a bind to port 0 this gives the port the system picked.
  return ntohs(sa.sin_port);
}

int PlatTcpAccept(int listenSock, int timeoutMs) {
  // A negative time-out skips the wait, and accept4 blocks.
  if (timeoutMs >= 0) {
    int w = WaitFor(listenSock, POLLIN, timeoutMs);
    if (w < 0) return -1;
    if (w == 0) return -2;
  }
  for (;;) {
    int s = accept4(listenSock, nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    // A failed accept4 (-1) passes through AboveStandard unchanged.
    s = AboveStandard(s);
    if (s >= 0) {
      int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return s < 0 ? -1 : s;
  }
}

int PlatTcpSetTimeouts(int sock, int sendMs, int recvMs) {
  // Milliseconds are split into seconds and microseconds: 2500 gives {2, 500000}; 0 means no
  // time-out.
  timeval s{sendMs / 1000, (sendMs % 1000) * 1000};
  timeval r{recvMs / 1000, (recvMs % 1000) * 1000};
  if (setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0) return -1;
  if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0) return -2;
  return 0;
}

int PlatTcpAcceptPeer(int listenSock, char* addrOut, int* err) {
  sockaddr_in sa{};
  for (;;) {
    socklen_t l = sizeof sa;
    int s = accept4(listenSock, reinterpret_cast<sockaddr*>(&sa), &l, SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    s = AboveStandard(s);
    if (s < 0) {
      if (err) *err = errno;
      return -1;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (addrOut && !inet_ntop(AF_INET, &sa.sin_addr, addrOut, 16)) std::strcpy(addrOut, "0.0.0.0");
    return s;
  }
}

void PlatTcpShutdown(int sock) {
  if (sock >= 0) shutdown(sock, SHUT_RDWR);
}

void PlatHostNameAddress(char* name, size_t nameLen, char* addr, size_t addrLen) {
  if (name && nameLen) {
    if (gethostname(name, nameLen) != 0) name[0] = 0;
    // gethostname need not terminate a name it cut short, so the last byte is forced to 0.
    name[nameLen - 1] = 0;
  }
  if (!addr || !addrLen) return;
  addr[0] = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  // addr stays empty when the name is empty or does not resolve.
  if (name && name[0] && getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, addr, static_cast<socklen_t>(addrLen));
    freeaddrinfo(res);
  }
}
