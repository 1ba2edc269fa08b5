// The baseline of the network benchmarks: a plain socket echo on 127.0.0.1, a thread per
// connection answering every byte it receives with the same bytes.
#pragma once
#include <atomic>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace bench {

class PlainEcho {
 public:
  PlainEcho() {
    acceptor_ = std::thread([this] {
      while (!stop_) {
        int s = PlatTcpAccept(listen_, 100);
        if (s < 0) continue;
        peers_.emplace_back([s] {
          char buf[65536];
          for (;;) {
            int n = PlatTcpRecvSome(s, buf, sizeof buf, 600000);
            if (n <= 0 || PlatTcpSendAll(s, buf, static_cast<size_t>(n)) != n) break;
          }
          PlatTcpClose(s);
        });
      }
    });
  }
  // Every client must have ended its connection before.
  ~PlainEcho() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : peers_) t.join();
    PlatTcpClose(listen_);
  }
  PlainEcho(const PlainEcho&) = delete;
  PlainEcho& operator=(const PlainEcho&) = delete;
  int Port() const { return PlatTcpLocalPort(listen_); }

 private:
  int listen_ = PlatTcpListen("127.0.0.1", 0, 128);
  std::atomic<bool> stop_{false};
  std::vector<std::thread> peers_;
  std::thread acceptor_;
};

// Reads exactly n bytes; false when the peer ended or 10 s passed without a byte.
inline bool ReadExact(int s, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    int r = PlatTcpRecvSome(s, buf + got, n - got, 10000);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace bench
