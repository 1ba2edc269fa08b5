// The first bytes of a connection that sent nothing while it was accepted: its first receive
// tells a WebSocket upgrade, an HTTP request or a net packet apart, and the receives after it
// read on in that kind. Outputs stay inside the areas the public header gives them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/net/net.h"

namespace {
enum { kGuard = 16, kFill = 0x5A };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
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
  ResetConnection(sv[1]);
  NetConn(sv[1]).MarkUnheard();
  std::vector<char> cmd(KESTRUM_NET_CMD_MAX + kGuard, kFill), sn(KESTRUM_NET_SN_MAX + kGuard, kFill),
      out(KESTRUM_NET_DATA_MAX + kGuard, kFill);
  for (int i = 0; i < 16; ++i) {
    out[0] = 0;
    int r = FV_SocketRecvPack(sv[1], cmd.data(), sn.data(), out.data());
    for (int g = 0; g < kGuard; ++g)
      if (cmd[KESTRUM_NET_CMD_MAX + g] != kFill || sn[KESTRUM_NET_SN_MAX + g] != kFill ||
          out[KESTRUM_NET_DATA_MAX + g] != kFill)
        __builtin_trap();
    // The kind is decided once.
    if (NetConn(sv[1]).Unheard() && r != 0 && r != -1) __builtin_trap();
    if (r == 0 || r == -1 || r == kNetTimeout || r == kNetNoStart) break;
  }
  ResetConnection(sv[1]);
  close(sv[0]);
  close(sv[1]);
  return 0;
}
