// Module replies over a real TCP connection on 127.0.0.1: the peer sends the fuzz input and
// closes its side, the library's TCP link reads it for one device call.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "library/link/link.h"
#include "tests/fuzz/fuzz_link_feed.h"

namespace {
int Listener(uint16_t* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return -1;
  *port = ntohs(a.sin_port);
  return s;
}

// Closing with a zero linger ends the connection at once, so that no port waits.
void CloseNow(int s) {
  linger l{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(s);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 256 * 1024) return 0;
  static uint16_t port = 0;
  static int listener = Listener(&port);
  if (listener < 0) return 0;
  int client = SocketOpen("127.0.0.1", port);
  if (client <= 0) return 0;
  int server = accept(listener, nullptr, nullptr);
  if (server < 0) {
    CloseNow(client);
    return 0;
  }
  for (size_t off = 2; off < size;) {
    ssize_t n = send(server, data + off, size - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  shutdown(server, SHUT_WR);
  DeviceHandle h{};
  LinkObject link{};
  link.kind = kLinkTcp;
  link.fd = -1;
  link.sock = client;
  AttachLink(&h, &link);
  fuzz::RunDeviceCall(data[0], data[1], &h);
  CloseNow(client);
  close(server);
  return 0;
}
