// WebSocket input of a peer: the opening handshake over the bytes as a request text, frames
// read one after another from a real socket that carries the bytes, with the answers to its
// control frames read back from the other end, and the same frames as messages of a WebSocket
// connection (terminal texts among them), whose texts must stay inside the output areas the
// public header gives them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/net/net.h"

namespace {
enum { kGuard = 16, kFill = 0x5A };

// A socket pair whose reading end holds the bytes and then the end of the stream: the
// reading end, or -1 (*writer gets the other end).
int Carry(const uint8_t* data, size_t size, int* writer) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (size && write(sv[0], data, size) != static_cast<ssize_t>(size)) {
    close(sv[0]);
    close(sv[1]);
    return -1;
  }
  shutdown(sv[0], SHUT_WR);
  *writer = sv[0];
  return sv[1];
}

// An output area of room bytes with guard bytes behind it.
struct Guarded {
  std::vector<char> area;
  size_t room;
  explicit Guarded(size_t n) : area(n + kGuard, kFill), room(n) {}
  char* get() { return area.data(); }
  bool intact() const {
    for (size_t i = room; i < area.size(); ++i)
      if (area[i] != kFill) return false;
    return true;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<char> request(size + 512, 0);
  std::memcpy(request.data(), data, size);
  int n = WebSocketHandshake(request.data(), static_cast<int>(request.size()));
  if (n < 0 || n > 256) __builtin_trap();

  int writer = -1;
  int reader = Carry(data, size, &writer);
  if (reader < 0) return 0;
  std::vector<char> frame(kWsFrameArea + kGuard, kFill);
  int pings = 0;
  {
    NetConn conn(reader);
    for (int i = 0; i < 64; ++i) {
      int r = ReadWsFrame(conn, frame.data());
      if (r < 0) break;
      pings += r == 9;
      if (frame[kWsFrameArea] != kFill) __builtin_trap();  // never past the frame area
      if (r == 8) break;  // the peer closed: a caller reads no further
    }
  }
  // What the server sent back: unmasked control frames of at most 125 bytes, a pong for
  // every ping, and a close with no body or a two-byte code only at the end.
  std::vector<uint8_t> sent(1 << 16);
  size_t got = 0;
  for (ssize_t n; got < sent.size() && (n = recv(writer, sent.data() + got, sent.size() - got, MSG_DONTWAIT)) > 0;)
    got += static_cast<size_t>(n);
  int pongs = 0;
  for (size_t at = 0; at < got;) {
    if (at + 2 > got) __builtin_trap();
    uint8_t first = sent[at], len = sent[at + 1];
    if ((first != 0x8A && first != 0x88) || len > 125 || at + 2 + len > got) __builtin_trap();
    if (first == 0x88 && ((len != 0 && len != 2) || at + 2 + len != got)) __builtin_trap();
    pongs += first == 0x8A;
    at += 2 + len;
  }
  if (pongs != pings) __builtin_trap();
  close(writer);
  ResetConnection(reader);
  close(reader);

  reader = Carry(data, size, &writer);
  if (reader < 0) return 0;
  SetSocketKind(reader, kKindWebSocket);
  Guarded cmd(KESTRUM_NET_CMD_MAX), sn(KESTRUM_NET_SN_MAX), text(KESTRUM_NET_DATA_MAX);
  for (int i = 0; i < 64; ++i) {
    int r = FV_SocketRecvPack(reader, cmd.get(), sn.get(), text.get());
    if (!cmd.intact() || !sn.intact() || !text.intact()) __builtin_trap();
    if (r < 0 && r != kNetNoMemory) break;
  }
  close(writer);
  ResetConnection(reader);
  close(reader);
  return 0;
}
