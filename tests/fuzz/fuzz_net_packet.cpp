// Net packets as a peer may send them, binary or as hex text: the exported parser with
// areas of the largest text a 16-bit length can give, and the bounded parser of the server,
// whose texts must stay inside their areas; and the same bytes as a peer's stream, packet by
// packet through the connection reader, framed by each header.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/net/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  std::vector<char> in(data, data + size);
  in.push_back(0);
  char cmd[8], sn[256];
  std::vector<char> text(2 * 65536 + 64, 0);
  FV_NetPackParse(in.data(), static_cast<int>(size), cmd, sn, text.data());

  std::vector<char> again(data, data + size);
  std::vector<char> small(300, 0x7F);
  int r = NetPackParse(again.data(), static_cast<int>(again.size()), cmd, sn, small.data(), 256);
  if (r >= 0 && (r > 255 || std::strlen(small.data()) != static_cast<size_t>(r))) __builtin_trap();
  if (small[256] != 0x7F) __builtin_trap();

  // A frame is told by its header alone: binary L + 8, hex text twice that.
  size_t header = 0;
  const long frame = NetPackFrame(data, size, &header);
  if (frame > 0 && (frame < 8 || frame > 2 * (65535 + 8))) __builtin_trap();
  if (frame == 0 && header <= size) __builtin_trap();

  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (size && write(sv[0], data, size) != static_cast<ssize_t>(size)) size = 0;
  shutdown(sv[0], SHUT_WR);
  ResetConnection(sv[1]);
  enum { kGuard = 16 };
  std::vector<char> data1(KESTRUM_NET_DATA_MAX + kGuard, 0x7F), sn1(KESTRUM_NET_SN_MAX + kGuard, 0x7F);
  for (int i = 0; i < 64; ++i) {
    data1[0] = 0;
    int got = FV_SocketRecvPack(sv[1], cmd, sn1.data(), data1.data());
    for (int g = 0; g < kGuard; ++g)
      if (data1[KESTRUM_NET_DATA_MAX + g] != 0x7F || sn1[KESTRUM_NET_SN_MAX + g] != 0x7F) __builtin_trap();
    if (got == 0 || got == -1 || NetConn(sv[1]).Ended()) break;
  }
  ResetConnection(sv[1]);  // the number comes back for the next input
  close(sv[0]);
  close(sv[1]);
  return 0;
}
