// WebSocket input of a peer: the opening handshake over the bytes as a request text, and
// frames read one after another from a real socket that carries the bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/net/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<char> request(size + 512, 0);
  std::memcpy(request.data(), data, size);
  int n = WebSocketHandshake(request.data(), static_cast<int>(request.size()));
  if (n < 0 || n > 256) __builtin_trap();

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (size && write(sv[0], data, size) != static_cast<ssize_t>(size)) {
    close(sv[0]);
    close(sv[1]);
    return 0;
  }
  shutdown(sv[0], SHUT_WR);
  std::vector<char> frame(kWsFrameArea + 16, 0x5A);
  for (int i = 0; i < 64; ++i) {
    if (ReadWsFrame(sv[1], frame.data()) < 0) break;
    if (frame[kWsFrameArea] != 0x5A) __builtin_trap();  // never past the frame area
  }
  close(sv[0]);
  close(sv[1]);
  return 0;
}
