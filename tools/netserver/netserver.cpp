#include "tools/netserver/netserver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "platform/socket.h"
#include "tools/netserver/info_text.h"

namespace netserver {
namespace {
// Acceptors kept waiting at the door: one watches the listening socket, the other is ready
// to take its place the moment it leaves with a connection.
enum { kDoorAcceptors = 2, kAcceptPauseMs = 100, kStopSweepMs = 100 };

// The port a socket address names, 0 for another family.
int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return 0;
}
}  // namespace

Server::~Server() { Stop(); }

bool Server::Start(int port) {
  listen_ = FV_SocketServerInit(port, nullptr);
  if (listen_ < 0) return false;
  port_ = PlatTcpLocalPort(listen_);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {  // without it no waiting thread would see a stop
    FV_SocketClose(listen_);
    listen_ = -1;
    return false;
  }
  fds_ = opendir("/proc/self/fd");
  stop_ = false;
  pauseUntil_ = Clock::time_point();
  // The listening socket does not block, so an acceptor that finds the connection taken
  // goes back to waiting.
  fcntl(listen_, F_SETFL, fcntl(listen_, F_GETFL, 0) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> l(mu_);
    threads_ += kDoorAcceptors;
    waiting_ += kDoorAcceptors;
  }
  for (int i = 0; i < kDoorAcceptors; ++i) std::thread(&Server::Acceptor, this).detach();
  return true;
}

bool Server::Stop(int withinMs) {
  if (listen_ < 0) return true;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(withinMs);
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Every wait polls the eventfd beside its socket; a thread inside a library call returns
  // from it once its socket is shut down. An accept that is still reading its peer's first
  // bytes holds a connection the server has not seen yet, and one may be accepted while the
  // stop goes on, so the sweep is repeated until every thread has ended.
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof one) != sizeof one) std::perror("kestrum-netserver: eventfd");
  {
    std::unique_lock<std::mutex> l(mu_);
    while (threads_ > 0) {
      // A thread that is still blocked keeps what it uses: the listening socket, the eventfd.
      if (withinMs >= 0 && Clock::now() >= until) return false;
      l.unlock();
      ShutDownConnections();
      l.lock();
      Clock::time_point next = Clock::now() + std::chrono::milliseconds(kStopSweepMs);
      if (withinMs >= 0) next = std::min(next, until);
      cv_.wait_until(l, next, [this] { return threads_ == 0; });
    }
  }
  FV_SocketClose(listen_);
  listen_ = -1;
  close(wake_);
  wake_ = -1;
  if (fds_) closedir(fds_);
  fds_ = nullptr;
  return true;
}

void Server::ShutDownConnections() {
  if (!fds_) return;
  // The directory stays open from the start, so the sweep needs no descriptor of its own
  // when the process has none left.
  rewinddir(fds_);
  const int self = dirfd(fds_);
  while (dirent* e = readdir(fds_)) {
    char* end;
    long fd = std::strtol(e->d_name, &end, 10);
    if (*end || end == e->d_name || fd == self || fd == listen_ || fd == wake_) continue;
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    // An accepted connection has the listening port as its own and a peer.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &n) != 0 || PortOf(a) != port_) continue;
    n = sizeof a;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &n) != 0) continue;
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
}

int Server::Poll(int sock, int timeoutMs) {
  // Bytes the library took off the socket already (a pipelined request behind the last one)
  // make no readable socket, and neither does a connection whose reading the library ended
  // (its last request served, or a refusal): waiting would wait for the peer's next bytes.
  if (sock != listen_ && NetReady(sock)) return stop_ ? -1 : 1;
  return PollSocket(sock, timeoutMs);
}

int Server::PollSocket(int sock, int timeoutMs) {
  pollfd p[2] = {{sock, POLLIN, 0}, {wake_, POLLIN, 0}};
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int r = poll(p, 2, timeoutMs);
    if (r < 0 && errno == EINTR) {
      if (timeoutMs > 0)
        timeoutMs = static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count()));
      continue;
    }
    if (r < 0 || p[1].revents || stop_) return -1;
    return r > 0 ? 1 : 0;
  }
}

void Server::Acceptor() {
  for (;;) {
    {
      std::lock_guard<std::mutex> door(door_);
      WaitOutPause();
      while (!stop_ && Poll(listen_, -1) != 1) {
      }
    }
    if (stop_) break;
    // The accept may spend seconds on a slow peer's first message.
    LeaveDoor();
    // The information area lives for the accept alone: a connection that waits for its peer
    // holds nothing but its thread.
    std::string info;
    int s;
    {
      std::unique_ptr<char[]> area(new char[KESTRUM_NET_INFO_MAX]);
      area[0] = 0;
      s = FV_SocketAccept(listen_, area.get());
      info = area.get();
    }
    if (s >= 0) {
      {
        std::lock_guard<std::mutex> l(mu_);
        ++active_;
      }
      // The connection's bound for a send without progress, in place of the accept's own.
      if (sendMs_ > 0) {
        timeval t{sendMs_ / 1000, (sendMs_ % 1000) * 1000};
        setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
      }
      Serve(s, std::move(info));
    } else {
      AcceptFailed(ReadErrorCode(info));
    }
    if (!BackToDoor()) break;
  }
  std::lock_guard<std::mutex> l(mu_);
  --threads_;
  cv_.notify_all();
}

void Server::AcceptFailed(int err) {
  // Another acceptor took the connection first: nothing failed.
  if (err == EAGAIN || err == EWOULDBLOCK) return;
  Record("ERR:ACCEPT:" + std::to_string(err));
  if (err != EMFILE && err != ENFILE && err != ENOBUFS && err != ENOMEM) return;
  std::lock_guard<std::mutex> l(mu_);
  pauseUntil_ = Clock::now() + std::chrono::milliseconds(kAcceptPauseMs);
}

void Server::WaitOutPause() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait_until(l, pauseUntil_, [this] { return stop_ || Clock::now() >= pauseUntil_; });
}

void Server::LeaveDoor() {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (--waiting_ >= kDoorAcceptors || stop_) return;
    ++waiting_;
    ++threads_;
  }
  try {
    std::thread(&Server::Acceptor, this).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the acceptors that come back from their connections keep the door.
    std::lock_guard<std::mutex> l(mu_);
    --waiting_;
    --threads_;
  }
}

bool Server::BackToDoor() {
  std::lock_guard<std::mutex> l(mu_);
  if (stop_ || waiting_ >= kDoorAcceptors) return false;
  ++waiting_;
  return true;
}

int Server::Active() {
  std::lock_guard<std::mutex> l(mu_);
  return active_;
}

std::vector<std::string> Server::Events() {
  std::lock_guard<std::mutex> l(mu_);
  return std::vector<std::string>(events_.begin(), events_.end());
}

long Server::Count(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

std::string Server::WaitFor(const std::string& prefix, int timeoutMs) {
  std::unique_lock<std::mutex> l(mu_);
  std::string found;
  cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : events_)
      if (e.compare(0, prefix.size(), prefix) == 0) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

void Server::Record(const std::string& key, const std::string& rest) {
  // A long-running server keeps a window of recent events, each of a bounded length, and a
  // count of each key, so its memory stays flat however many and however large the messages
  // it serves.
  std::string event = key;
  const size_t total = key.size() + rest.size();
  if (total <= kKeptEventBytes) {
    event += rest;
  } else {
    event.append(rest, 0, kKeptEventBytes > key.size() ? kKeptEventBytes - key.size() : 0);
    event += "...(" + std::to_string(total) + " bytes)";
  }
  std::lock_guard<std::mutex> l(mu_);
  if (events_.size() >= kKeptEvents) events_.pop_front();
  events_.push_back(std::move(event));
  ++counts_[key];
  cv_.notify_all();
  // Queued, never written here: a standard output nobody reads holds no connection.
  if (out_) out_->Event(events_.back());
}

}  // namespace netserver
