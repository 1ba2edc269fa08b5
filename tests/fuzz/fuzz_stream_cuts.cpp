// The connection readers against cuts: one byte stream read by FV_SocketRecvPack on a
// connection of one kind (net packets, HTTP, WebSocket) over a socket pair, once sent whole and
// once in pieces cut where the input says, each piece read before the next is sent. Where the
// framing gives no reason to differ (framed packets, request heads with their Content-Length
// bodies, WebSocket frames), every receive must give the same result and texts both ways.
// Input: the kind (byte 0, mod 3), the number of cuts (byte 1, mod 9), each cut as a u16
// (little-endian, mod the stream's length), then the stream.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "tests/fuzz/fuzz_util.h"

namespace {
enum { kMaxStream = 32768, kMaxReceives = 32, kDrainWaitMs = 300 };

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How many receives from the start of the stream are framed alike whole and cut, read from
// the wire formats here, apart from the library's own framing. Each framed message counts,
// and so does the one receive that tells where the framing ends (a message cut short by the
// stream's end, a refused one, the end itself); reading stops before bytes whose reading may
// depend on how they came (bytes that begin no packet, a request without a Content-Length).
size_t FramedPackets(const uint8_t* p, size_t n) {
  size_t count = 0;
  for (size_t at = 0;;) {
    const size_t rest = n - at;
    if (rest == 0) return count + 1;
    size_t frame;
    if (rest >= 2 && p[at] == 0xDD && p[at + 1] == 0xCC) {
      if (rest < 6) return count + 1;
      frame = (p[at + 4] | (p[at + 5] << 8)) + 8u;
    } else if (rest >= 4 && std::memcmp(p + at, "DDCC", 4) == 0) {
      // Written as text: S, C and L as hex digits, two a byte, L low byte first.
      int d[12];
      for (size_t k = 4; k < 12 && k < rest; ++k)
        if ((d[k] = HexDigit(p[at + k])) < 0) return count;
      if (rest < 12) return count + 1;
      frame = 2u * (((d[8] << 4 | d[9]) | (d[10] << 4 | d[11]) << 8) + 8u);
    } else {
      return count;
    }
    ++count;
    if (frame > rest) return count;
    at += frame;
  }
}

size_t FramedRequests(const uint8_t* p, size_t n) {
  size_t count = 0;
  for (size_t at = 0;;) {
    if (at == n) return count + 1;
    HttpHead h;
    const HttpScan s = ScanHttpHead(reinterpret_cast<const char*>(p + at), n - at, &h);
    if (s != kHeadWhole) return count + 1;
    // Without a length the body is what follows up to a blank line, or up to where the bytes
    // stood when they were looked at: alike only when nothing follows the head.
    if (!h.hasLength && !h.transferCoding) return at + h.length == n ? count + 2 : count;
    ++count;
    if (h.transferCoding || h.contentLength > INT_MAX || h.contentLength > n - at - h.length) return count;
    // After the connection's last request, one receive tells its end.
    if (h.last) return count + 1;
    at += h.length + h.contentLength;
  }
}

size_t FramedWsFrames(const uint8_t* p, size_t n) {
  size_t count = 0;
  for (size_t at = 0;;) {
    const size_t rest = n - at;
    if (rest < 2) return count + 1;
    const uint8_t code = p[at + 1] & 0x7F;
    const size_t ext = code == 126 ? 2 : code == 127 ? 8 : 0;
    const size_t head = 2 + ext + ((p[at + 1] & 0x80) ? 4 : 0);
    if (rest < head) return count + 1;
    uint64_t len = code;
    if (ext) {
      len = 0;
      for (size_t k = 0; k < ext; ++k) len = len << 8 | p[at + 2 + k];
    }
    ++count;
    // A frame the reader refuses ends the connection's reading: its receive counts, no more.
    if (len > kWsFrameArea - 1 || !(p[at + 1] & 0x80) || (p[at] & 0x70)) return count;
    if (len > rest - head) return count;
    at += head + static_cast<size_t>(len);
  }
}

// A number that comes back for the next input: nothing held or marked under it.
void Forget(int socket) { ResetConnection(socket); }

// Writes the stream into the socket pair's other end: whole, or piece by piece, each once the
// reader has taken everything before it. Then the end of the stream.
void Feed(int writer, int reader, const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts,
          const std::atomic<bool>& done) {
  size_t from = 0;
  std::vector<size_t> ends(cuts);
  ends.push_back(stream.size());
  for (size_t to : ends) {
    for (size_t at = from; at < to && !done;) {
      ssize_t w = send(writer, stream.data() + at, to - at, MSG_NOSIGNAL);
      if (w <= 0) {
        shutdown(writer, SHUT_WR);
        return;
      }
      at += static_cast<size_t>(w);
    }
    from = to;
    if (to == stream.size()) break;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainWaitMs);
    for (int queued = 1; !done && queued > 0 && std::chrono::steady_clock::now() < until;) {
      if (ioctl(reader, FIONREAD, &queued) != 0) queued = 0;
      if (queued > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // The reader looks at what it took before the next piece comes.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  shutdown(writer, SHUT_WR);
}

// The receives of one reading, each as "result|cmd|sn|data", the first `count` at most.
std::vector<std::string> Read(uint8_t kind, const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts,
                              size_t count) {
  std::vector<std::string> told;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return told;
  int big = 1 << 20;
  setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  const int writer = sv[0], reader = sv[1];
  Forget(reader);
  SetSocketKind(reader, kind);
  std::atomic<bool> done{false};
  std::thread feed;
  if (cuts.empty()) {
    Feed(writer, reader, stream, cuts, done);
  } else {
    feed = std::thread([&] { Feed(writer, reader, stream, cuts, done); });
  }
  std::vector<char> cmd(KESTRUM_NET_CMD_MAX), sn(KESTRUM_NET_SN_MAX), data(KESTRUM_NET_DATA_MAX);
  while (told.size() < count && told.size() < kMaxReceives) {
    std::fill(cmd.begin(), cmd.end(), 0);
    std::fill(sn.begin(), sn.end(), 0);
    std::fill(data.begin(), data.end(), 0);
    const int r = FV_SocketRecvPack(reader, cmd.data(), sn.data(), data.data());
    sn.back() = 0;
    data.back() = 0;
    told.push_back(std::to_string(r) + "|" + cmd.data() + "|" + sn.data() + "|" + data.data());
    if ((r < 0 && r != kNetNoMemory) || (r == 0 && !cmd[0] && !data[0])) break;
  }
  done = true;
  if (feed.joinable()) feed.join();
  Forget(reader);
  close(reader);
  close(writer);
  return told;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const uint8_t kinds[] = {kKindNetPack, kKindHttp, kKindWebSocket};
  const uint8_t kind = kinds[in.U8() % 3];
  const size_t cutCount = in.U8() % 9;
  std::vector<uint16_t> raw;
  for (size_t k = 0; k < cutCount; ++k) raw.push_back(in.U16());
  const std::vector<uint8_t> stream = in.Rest();
  if (stream.size() > kMaxStream) return 0;
  std::vector<size_t> cuts;
  for (uint16_t c : raw)
    if (!stream.empty() && c % stream.size() != 0) cuts.push_back(c % stream.size());
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const size_t count = kind == kKindHttp        ? FramedRequests(stream.data(), stream.size())
                       : kind == kKindWebSocket ? FramedWsFrames(stream.data(), stream.size())
                                                : FramedPackets(stream.data(), stream.size());
  if (count == 0 || cuts.empty()) return 0;
  const std::vector<std::string> whole = Read(kind, stream, {}, count);
  const std::vector<std::string> cut = Read(kind, stream, cuts, count);
  if (whole != cut) __builtin_trap();
  return 0;
}
