// HTTP from a peer: requests taken one by one off a real socket, and a response
// read by the client; URLs split into host, port and path. Fields stay inside their areas.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "platform/socket.h"

namespace {
// A socket whose peer has sent bytes and closed.
int Carrying(const uint8_t* data, size_t size, int* other) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  if (size && write(sv[0], data, size) != static_cast<ssize_t>(size)) size = 0;
  shutdown(sv[0], SHUT_WR);
  *other = sv[0];
  return sv[1];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;
  std::vector<char> text(65536, 0);
  std::memcpy(text.data(), data, size);
  int other = -1;
  int s = Carrying(data, size, &other);
  if (s < 0) return 0;
  // Requests one after another, as a kept connection takes them, until the bytes run out.
  for (int i = 0; i < 64; ++i) {
    NetConn c(s);
    char method[256] = "", target[256] = "";
    std::vector<char> body(1024 + 1, 0x5A);
    body[0] = 0;
    int r = RecvHttpRequest(c, NetDeadlineFromNow(100), method, sizeof method, target, sizeof target, body.data(),
                            1024);
    if (body[1024] != 0x5A) __builtin_trap();
    if (r >= 0 && (std::strlen(method) > 255 || std::strlen(target) > 255 || std::strlen(body.data()) > 1023))
      __builtin_trap();
    // A request the reader refused leaves nothing to read: the connection is done.
    if (c.Ended() || (r < 0 && r != kNetNoMemory) || (r == 0 && !c.Size())) break;
  }
  ResetConnection(s);  // the number comes back for the next input
  close(s);
  close(other);

  s = Carrying(data, size, &other);
  if (s < 0) return 0;
  std::vector<char> bodyIo(65537 + 1, 0x5A);
  bodyIo[0] = 0;
  {
    NetConn c(s);
    HttpReadResponse(c, bodyIo.data());
  }
  if (bodyIo[65537] != 0x5A) __builtin_trap();
  ResetConnection(s);  // the number comes back for the next input
  close(s);
  close(other);

  std::string url(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  char host[256], path[256];
  int port = 0;
  if (SplitUrl(url.c_str(), host, &port, path) == 0 && (std::strlen(host) > 255 || std::strlen(path) > 255))
    __builtin_trap();
  GetContentLength(text.data());
  // The head scanner on its own, as a request and as an answer: what it reports lies inside
  // the bytes.
  for (bool answer : {false, true}) {
    HttpHead h;
    HttpScan scan = ScanHttpHead(reinterpret_cast<const char*>(data), size, &h, answer);
    if (scan == kHeadWhole && (h.length > size || h.methodAt + h.methodLen > size || h.targetAt + h.targetLen > size))
      __builtin_trap();
    RequestLineAhead(reinterpret_cast<const char*>(data), size);
  }
  return 0;
}
