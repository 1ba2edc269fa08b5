// Server side of WebSocket (RFC 6455) as the socket server needs it: the opening handshake,
// one client frame at a time (pings and closes answered as they are read), and unmasked
// text frames. Traces go to standard output and frame errors to standard error, whatever
// the debug level.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace {
const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
const char kKeyHeader[] = "Sec-WebSocket-Key";
enum { kLineArea = 256, kKeyOffset = 19 };
// Opcodes and close codes of RFC 6455 that the server acts on.
enum { kOpClose = 8, kOpPing = 9, kOpPong = 10, kControlBit = 0x8, kMaxControlPayload = 125 };
enum { kCloseProtocolError = 1002, kCloseBadData = 1007, kClosePolicy = 1008, kCloseTooBig = 1009 };
// A begun frame has 3 s to come whole, and after that as long as it keeps arriving at 1000
// bytes a second on average since its first byte: a 60000-byte frame on a weak link arrives,
// a peer that trickles a byte now and then does not hold its connection for hours.
enum { kFrameMs = 3000, kFrameBytesPerSecond = 1000, kFrameTooSlow = -3 };
enum { kRsvBits = 0x70 };

// Opcodes that RFC 6455 defines: continuation, text, binary, close, ping, pong.
bool IsKnownOpcode(uint8_t op) { return op <= 2 || (op >= 8 && op <= 10); }

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    uint8_t b = p[i];
    size_t more;
    uint32_t cp, min;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

void FrameError(const char* what) { std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno)); }

// The time a frame has taken since its first byte, and the bytes of it that have come.
struct FrameClock {
  uint32_t start;
  uint64_t got;
};

// Receives exactly len bytes of a begun frame: len; 0 or -1 when the peer closed or the
// receive failed before; kFrameTooSlow when the frame is not coming fast enough.
int RecvFrameBytes(NetConn& conn, void* buf, size_t len, FrameClock* c) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  size_t have = 0;
  while (have < len) {
    const uint64_t allowed = std::max<uint64_t>(kFrameMs, c->got * 1000 / kFrameBytesPerSecond);
    const uint32_t spent = PlatTickMs() - c->start;
    if (spent >= allowed) return kFrameTooSlow;
    const uint64_t wait = allowed - spent;
    int n = conn.Read(p + have, len - have, wait > INT32_MAX ? INT32_MAX : static_cast<int>(wait));
    if (n == -2) continue;
    if (n <= 0) return n;
    have += static_cast<size_t>(n);
    c->got += static_cast<uint64_t>(n);
  }
  return static_cast<int>(len);
}

// One part of a begun frame (RecvFrameBytes): len, kFrameTooSlow, or -1 after the error text
// `what` when the peer closed or the receive failed.
int RecvFramePart(NetConn& conn, void* buf, size_t len, FrameClock* c, const char* what) {
  int r = RecvFrameBytes(conn, buf, len, c);
  if (r == static_cast<int>(len) || r == kFrameTooSlow) return r;
  FrameError(what);
  return -1;
}

// One unmasked control frame (at most 125 payload bytes): the send result, -1 on failure.
int SendControl(NetConn& c, int opcode, const char* payload, unsigned length) {
  char frame[2 + kMaxControlPayload + 1];
  int n = BuildWsFrame(0, sizeof frame, opcode, payload, length, frame);
  return n > 0 ? c.Send(frame, static_cast<size_t>(n)) : -1;
}

// A frame the server refuses ends the connection: its reading ends (what is held of the frame,
// and anything behind it, is never read), the peer gets a close with the reason's code, then
// sees the connection end.
int FailConnection(NetConn& c, unsigned code, const char* why) {
  std::fprintf(stderr, "%s\n", why);
  c.EndReading(kReadingRefused);
  SendWsClose(c, code);
  PlatTcpShutdown(c.Socket());
  return -1;
}

// Status codes a peer may put in a close frame; 1005, 1006 and 1015 only ever stand for
// a close without a code or without a frame and never travel.
bool IsSendableCloseCode(unsigned code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

// Answers a control frame whose payload (length bytes, unmasked) is in payload: a ping with
// a pong of the same payload, a close with a close of the peer's status code (none when
// the peer gave none). 0, or -1 when the answer could not go out or the close broke the rules.
int AnswerControl(NetConn& c, uint8_t opcode, const char* payload, int length) {
  if (opcode == kOpPing) return SendControl(c, kOpPong, payload, static_cast<unsigned>(length)) < 0 ? -1 : 0;
  if (opcode != kOpClose) return 0;  // a pong, or a control opcode without a meaning yet
  if (length == 0) return SendWsClose(c, 0) < 0 ? -1 : 0;
  if (length == 1) return FailConnection(c, kCloseProtocolError, "close frame with a one-byte body");
  unsigned code = (static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]);
  if (!IsSendableCloseCode(code)) return FailConnection(c, kCloseProtocolError, "close frame with a bad code");
  // The reason behind the code is UTF-8 text (7.1.6); anything else fails the connection.
  if (!IsUtf8(reinterpret_cast<const uint8_t*>(payload) + 2, static_cast<size_t>(length - 2)))
    return FailConnection(c, kCloseBadData, "close reason that is not UTF-8");
  return SendWsClose(c, code) < 0 ? -1 : 0;
}
}  // namespace

int ReadCrlfLine(int position, char* lineOut, const char* text) {
  if (position < 0) return -1;
  const char* p = text + position;
  const char* end = std::strstr(p, "\r\n");
  size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
  // The line area holds 256 bytes: longer lines are cut.
  size_t keep = n < kLineArea - 1 ? n : kLineArea - 1;
  std::memcpy(lineOut, p, keep);
  lineOut[keep] = 0;
  if (!end) return -1;
  return position + static_cast<int>(n) + 2;
}

int WebSocketHandshake(char* request, int length) {
  std::printf("request\n%s\n", EscapeLine(request, std::strlen(request)).c_str());
  char line[kLineArea];
  // The key stands in a field line: a request line is none, whatever its target holds.
  HttpHead head;
  ScanHttpHead(request, std::strlen(request), &head);
  int pos = static_cast<int>(head.lineEnd);
  if (pos > 0 && std::strncmp(request + pos, "\r\n", 2) == 0) return 0;
  bool found = false;
  while (!found) {
    std::memset(line, 0, sizeof line);
    pos = ReadCrlfLine(pos, line, request);
    if (std::strstr(line, kKeyHeader)) {
      found = true;
      break;
    }
    if (pos < 0 || std::strncmp(request + pos, "\r\n", 2) == 0) return 0;
  }
  // The key follows "Sec-WebSocket-Key: "; a shorter line leaves it empty.
  char keyed[kLineArea + sizeof kGuid];
  size_t lineLen = std::strlen(line);
  const char* key = lineLen > kKeyOffset ? line + kKeyOffset : "";
  std::snprintf(keyed, sizeof keyed, "%s%s", key, kGuid);
  char digest[20];
  Sha1Digest(keyed, digest, static_cast<unsigned>(std::strlen(keyed)));
  char accept[40] = {0};
  FV_EncodeBase64(reinterpret_cast<unsigned char*>(digest), 20, accept);
  char response[256];
  int n = std::snprintf(response, sizeof response,
                        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: %s\r\n\r\n",
                        accept);
  std::printf("response\n%s", response);
  // length is the room of the request buffer; the response goes over its start.
  if (n > length) return 0;
  std::memcpy(request, response, static_cast<size_t>(n));
  return n;
}

namespace {
// The header of a frame (see ReadWsFrameHeader); the clock starts at its first byte.
// kFrameTooSlow when the rest of the header is not coming fast enough.
int ReadHeader(NetConn& conn, WsFrameHeader* h, FrameClock* clock) {
  uint8_t b[8];
  if (conn.Read(b, 1) <= 0) {
    FrameError("read fin");
    return -1;
  }
  *clock = FrameClock{PlatTickMs(), 1};
  h->first = b[0];
  h->opcode = b[0] & 0x0F;
  int result = 0;
  if (b[0] & 0x80) {
    std::printf("DATA TYPE:%d\n", h->opcode);
    result = h->opcode;
  }
  int r = RecvFramePart(conn, b, 1, clock, "read mask");
  if (r != 1) return r;
  h->mask = (b[0] & 0x80) ? 1 : 0;
  uint8_t code = b[0] & 0x7F;
  if (code == 126 || code == 127) {
    int want = code == 126 ? 2 : 8;
    r = RecvFramePart(conn, b, static_cast<size_t>(want), clock, "read extern_len");
    if (r != want) return r;
    h->length = 0;
    for (int i = 0; i < want; ++i) h->length = (h->length << 8) | b[i];
  } else {
    h->length = code;
  }
  std::memset(h->key, 0, sizeof h->key);
  // Only a masked frame carries a key; an unmasked one is refused by the frame reader.
  if (h->mask) {
    r = RecvFramePart(conn, h->key, 4, clock, "read masking-key");
    if (r != 4) return r;
  }
  return result;
}

int FailSlowFrame(NetConn& c) { return FailConnection(c, kClosePolicy, "frame not whole in time"); }
}  // namespace

int ReadWsFrameHeader(int socket, WsFrameHeader* h) {
  NetConn c(socket);
  FrameClock clock{};
  int r = ReadHeader(c, h, &clock);
  return r == kFrameTooSlow ? FailSlowFrame(c) : r;
}

int ReadWsFrame(NetConn& c, char* buffer) {
  WsFrameHeader h{};
  FrameClock clock{};
  int result = ReadHeader(c, &h, &clock);
  if (result == kFrameTooSlow) return FailSlowFrame(c);
  if (result < 0) return result;
  std::printf("FIN=0x%X, TYPE=%d, OPCODE=0x%X, MASK=%d, PAYLOADLEN=%llu\n", h.first, result, h.opcode, h.mask,
              static_cast<unsigned long long>(h.length));
  // A client must mask every frame (RFC 6455, 5.1); the server fails the connection.
  if (!h.mask) return FailConnection(c, kCloseProtocolError, "unmasked frame");
  // No extension is negotiated, so no RSV bit may be set, and an opcode the protocol does not
  // define cannot be understood (5.2).
  if (h.first & kRsvBits) return FailConnection(c, kCloseProtocolError, "frame with an RSV bit set");
  if (!IsKnownOpcode(h.opcode)) return FailConnection(c, kCloseProtocolError, "frame with a reserved opcode");
  // Control frames stand between the fragments of a message, never fragmented themselves,
  // and carry at most 125 bytes (5.5).
  const bool control = (h.opcode & kControlBit) != 0;
  if (control && (!(h.first & 0x80) || h.length > kMaxControlPayload))
    return FailConnection(c, kCloseProtocolError, "fragmented or over-long control frame");
  if (h.length > kWsFrameArea - 1) return FailConnection(c, kCloseTooBig, "frame too large");
  int len = static_cast<int>(h.length);
  if (len > 0) {
    int r = RecvFramePart(c, buffer, static_cast<size_t>(len), &clock, "read payload");
    if (r == kFrameTooSlow) return FailSlowFrame(c);
    if (r != len) return -1;
    UnmaskWsPayload(buffer, len, reinterpret_cast<const char*>(h.key));
    buffer[len] = 0;
  }
  if (control && AnswerControl(c, h.opcode, buffer, len) < 0) return -1;
  return result;
}

void UnmaskWsPayload(char* payload, int length, const char* key) {
  for (int i = 0; i < length; ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
}

int BuildWsFrame(int mask, int capacity, int opcode, const char* payload, unsigned length, char* out) {
  if (capacity <= 1) return -1;
  uint8_t first;
  switch (opcode) {
    case 0: first = 0x00; break;
    case 1: first = 0x81; break;
    case 2: first = 0x82; break;
    case 8: first = 0x88; break;
    case 10: first = 0x8A; break;
    default: return -1;
  }
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  uint8_t maskBit = mask ? 0x80 : 0;
  size_t header;
  if (length <= 125) {
    header = 2;
    o[1] = static_cast<uint8_t>(maskBit | length);
  } else if (length <= 65535) {
    if (capacity < 4) return -1;
    header = 4;
    o[1] = static_cast<uint8_t>(maskBit | 126);
    o[2] = static_cast<uint8_t>(length >> 8);
    o[3] = static_cast<uint8_t>(length);
  } else {
    if (capacity < 10) return -1;
    header = 10;
    o[1] = static_cast<uint8_t>(maskBit | 127);
    o[2] = o[3] = o[4] = o[5] = 0;
    o[6] = static_cast<uint8_t>(length >> 24);
    o[7] = static_cast<uint8_t>(length >> 16);
    o[8] = static_cast<uint8_t>(length >> 8);
    o[9] = static_cast<uint8_t>(length);
  }
  o[0] = first;
  size_t keyLen = mask ? 4 : 0;
  if (header + keyLen + length + 1 > static_cast<size_t>(capacity)) return -1;
  if (mask) {
    RandomMaskKey(out + header, 4);
    for (unsigned i = 0; i < length; ++i) out[header + 4 + i] = static_cast<char>(payload[i] ^ out[header + i % 4]);
  } else if (length) {
    std::memcpy(out + header, payload, length);
  }
  out[header + keyLen + length] = 0;
  return static_cast<int>(header + keyLen + length);
}

void RandomMaskKey(char* out, unsigned count) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (unsigned i = 0; i < count; ++i) {
    uint8_t b = static_cast<uint8_t>(std::rand());
    out[i] = static_cast<char>(b ? b : 0x80);
  }
}

int SendWsClose(NetConn& c, unsigned code) {
  // The code goes big-endian; code 0 sends a close without a body.
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code)};
  return SendControl(c, kOpClose, body, code ? 2 : 0);
}

int SendWsText(NetConn& c, const char* text) {
  size_t len = std::strlen(text);
  std::vector<char> area(len + 64, 0);
  int n = BuildWsFrame(0, static_cast<int>(area.size()), 1, text, static_cast<unsigned>(len), area.data());
  int ret = n > 0 ? c.Send(area.data(), static_cast<size_t>(n)) : -1;
  std::printf("Package size=%d, ret %d\n", n, ret);
  return ret;
}
