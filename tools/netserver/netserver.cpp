#include "tools/netserver/netserver.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <thread>

#include "library/net/net.h"
#include "platform/socket.h"

namespace netserver {
namespace {
// Acceptors kept waiting at the door: one watches the listening socket, the other is ready
// to take its place the moment it leaves with a connection.
enum { kDoorAcceptors = 2, kPollMs = 100 };
}  // namespace

Server::~Server() { Stop(); }

bool Server::Start(int port) {
  listen_ = FV_SocketServerInit(port, nullptr);
  if (listen_ < 0) return false;
  port_ = PlatTcpLocalPort(listen_);
  stop_ = false;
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

void Server::Stop() {
  if (listen_ < 0) return;
  stop_ = true;
  {
    // Every thread sees the stop within one poll and ends.
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [this] { return threads_ == 0; });
  }
  FV_SocketClose(listen_);
  listen_ = -1;
}

void Server::Acceptor() {
  std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
  for (;;) {
    {
      std::lock_guard<std::mutex> door(door_);
      while (!stop_ && PlatTcpWaitReadable(listen_, kPollMs) != 1) {
      }
    }
    if (stop_) break;
    // The accept may spend seconds on a slow peer's first message.
    LeaveDoor();
    info[0] = 0;
    int s = FV_SocketAccept(listen_, info.data());
    if (s >= 0) {
      {
        std::lock_guard<std::mutex> l(mu_);
        ++active_;
      }
      Serve(s, info.data());
    }
    if (!BackToDoor()) break;
  }
  std::lock_guard<std::mutex> l(mu_);
  --threads_;
  cv_.notify_all();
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
  std::lock_guard<std::mutex> l(mu_);
  // A long-running server keeps a window of recent events and a count of each key, so its
  // memory stays flat however many messages it serves.
  if (events_.size() >= kKeptEvents) events_.pop_front();
  events_.push_back(key + rest);
  ++counts_[key];
  cv_.notify_all();
  if (verbose_) {
    std::printf("EVENT %s\n", events_.back().c_str());
    std::fflush(stdout);
  }
}

}  // namespace netserver
