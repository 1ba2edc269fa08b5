/*
 * Serves a Module over TCP on the loopback interface. Start binds and listens, records the port
 * actually bound, and starts Run. Run accepts one connection at a time and serves it until the
 * host closes it, a send fails, or Stop is requested. Each received chunk is fed to the module,
 * and its outputs are sent in order after their delays.
 */
#include "tools/simulator/sim_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace sim {

bool TcpServer::Start(uint16_t port) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  int one = 1;
  // Lets a restarted server bind the same port again at once.
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Only local clients can connect.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_, 4) != 0) {
    close(listen_);
    listen_ = -1;
    return false;
  }
  socklen_t l = sizeof sa;
  // With port 0 the system picks a port; port_ reports the one bound.
  getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &l);
  port_ = ntohs(sa.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TcpServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
  listen_ = -1;
}

void TcpServer::Run() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept(listen_, nullptr, nullptr);
    if (c < 0) continue;
    int one = 1;
    // Small reply packets go out at once instead of being held back to coalesce.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Serve blocks, so further connections wait in the backlog of 4 until this one ends.
    Serve(c);
    close(c);
  }
}

void TcpServer::Serve(int conn) {
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    pollfd p{conn, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r <= 0) continue;
    ssize_t n = recv(conn, buf.data(), buf.size(), 0);
    // Zero means the host closed; a negative value ends the connection as well.
    if (n <= 0) return;  // the host closed
    std::vector<Output> out;
    module_.Feed(buf.data(), static_cast<size_t>(n), &out);
    for (const Output& o : out) {
      if (o.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
      if (send(conn, o.bytes.data(), o.bytes.size(), MSG_NOSIGNAL) < 0) return;
      // One-shot: exchange clears the flag, so only the current connection closes after this
      // output, and the outputs still queued for it are dropped.
      if (closeAfterOutput_.exchange(false)) return;
    }
  }
}

}  // namespace sim
