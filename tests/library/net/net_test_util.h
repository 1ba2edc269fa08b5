// Helpers of the network tests: raw peers on 127.0.0.1 and a packet builder of the tests'
// own, written from the wire format, so that a mistake in the library is not mirrored here.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "platform/clock.h"
#include "platform/socket.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

// A net packet: DD CC S C u16 L, serial number, data, u16 byte sum.
inline Bytes Packet(uint8_t cmd, const std::string& sn, const Bytes& data) {
  Bytes p = {0xDD, 0xCC, static_cast<uint8_t>(sn.size()), cmd};
  size_t l = sn.size() + data.size();
  p.push_back(static_cast<uint8_t>(l));
  p.push_back(static_cast<uint8_t>(l >> 8));
  p.insert(p.end(), sn.begin(), sn.end());
  p.insert(p.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : p) sum += b;
  p.push_back(static_cast<uint8_t>(sum));
  p.push_back(static_cast<uint8_t>(sum >> 8));
  return p;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes as upper-case hex text, two characters a byte: a net packet as a peer that
// writes packets as text sends it ("DDCC...").
inline std::string HexText(const Bytes& b) {
  std::string hex;
  for (uint8_t x : b) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", x);
    hex += two;
  }
  return hex;
}

// The text of a net packet of 3000 bytes on the wire, more than one segment of a real
// network, so that it may arrive in pieces.
inline const std::string kSegmentsText = std::string(2993, 'p') + "!";

// The packet with its checksum broken.
inline Bytes WithBadSum(Bytes p) {
  p.back() ^= 1;
  return p;
}

// Hex pixels of a 64 x 48 picture with its size behind them, as the image routine reads them.
inline Bytes PixelText() {
  std::string text;
  for (int i = 0; i < 64 * 48; ++i) {
    char px[3];
    std::snprintf(px, sizeof px, "%02X", (i * 7 + i / 64) & 0xFF);
    text += px;
  }
  text += ",WIDTH:64,HEIGHT:48";
  return Text(text);
}

// A listening socket on 127.0.0.1 at a free port.
struct Listener {
  int sock = -1;
  int port = 0;
  Listener() {
    sock = PlatTcpListen("127.0.0.1", 0, 100);
    port = PlatTcpLocalPort(sock);
  }
  ~Listener() { PlatTcpClose(sock); }
};

inline int Connect(int port) { return PlatTcpConnect("127.0.0.1", true, static_cast<uint16_t>(port), 3000); }
// A client on 127.0.0.1 with a receive area of about `area` bytes from the start (the window
// is agreed at the connect), as a small device has; -1 when it cannot connect.
inline int ConnectSmall(int port, int area = 8192) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &area, sizeof area);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

inline void Send(int s, const Bytes& b) { PlatTcpSendAll(s, b.data(), b.size()); }
inline void Send(int s, const std::string& t) { PlatTcpSendAll(s, t.data(), t.size()); }

// Sends bytes in two pieces, cut after `cut` bytes, pauseMs apart: what a network may make of
// one send.
inline void SendCut(int s, const std::string& bytes, size_t cut, int pauseMs = 30) {
  Send(s, bytes.substr(0, cut));
  PlatSleepMs(static_cast<uint32_t>(pauseMs));
  Send(s, bytes.substr(cut));
}
inline void SendCut(int s, const Bytes& bytes, size_t cut, int pauseMs = 30) {
  SendCut(s, std::string(bytes.begin(), bytes.end()), cut, pauseMs);
}

// Receives exactly n bytes within timeoutMs (fewer when the peer closes or time runs out).
inline Bytes Recv(int s, size_t n, int timeoutMs = 3000) {
  Bytes out(n);
  size_t got = 0;
  while (got < n) {
    int r = PlatTcpRecvSome(s, out.data() + got, n - got, timeoutMs);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out.resize(got);
  return out;
}

// Everything until the peer closes (or timeoutMs of silence); *closed (when given) tells
// whether the peer closed.
inline std::string RecvAll(int s, int timeoutMs = 3000, bool* closed = nullptr) {
  std::string out;
  char buf[4096];
  for (;;) {
    int r = PlatTcpRecvSome(s, buf, sizeof buf, timeoutMs);
    if (closed) *closed = r == 0;
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// True when the peer has closed the connection (a receive gives 0 within timeoutMs).
inline bool PeerClosed(int s, int timeoutMs = 3000) {
  char b;
  return PlatTcpRecvSome(s, &b, 1, timeoutMs) == 0;
}

// Reads one whole net packet sent by the library.
inline Bytes RecvPacket(int s) {
  Bytes h = Recv(s, 6);
  if (h.size() < 6) return h;
  size_t l = h[4] | (h[5] << 8);
  Bytes rest = Recv(s, l + 2);
  h.insert(h.end(), rest.begin(), rest.end());
  return h;
}

// One message as FV_SocketRecvPack gives it.
struct Received {
  int result;
  std::string cmd, sn, data;
};

inline Received RecvMessage(int sock) {
  char cmd[8] = {0}, sn[300] = {0};
  std::vector<char> data(KESTRUM_NET_DATA_MAX + 1, 0);
  Received r;
  r.result = FV_SocketRecvPack(sock, cmd, sn, data.data());
  r.cmd = cmd;
  r.sn = sn;
  r.data = data.data();
  return r;
}

// The messages the library sends as they stand on the wire: how long the message that begins
// at p is (a text frame of 126 to 65535 bytes, a net packet, a response with a
// Content-Length), 0 while its header is not complete.
inline size_t WsFrameLength(const std::string& s, size_t p) {
  if (s.size() - p < 4) return 0;
  return 4 + ((static_cast<uint8_t>(s[p + 2]) << 8) | static_cast<uint8_t>(s[p + 3]));
}
inline size_t PacketLength(const std::string& s, size_t p) {
  if (s.size() - p < 6) return 0;
  return 8 + (static_cast<uint8_t>(s[p + 4]) | (static_cast<uint8_t>(s[p + 5]) << 8));
}
inline size_t ResponseLength(const std::string& s, size_t p) {
  size_t blank = s.find("\r\n\r\n", p);
  size_t cl = s.find("Content-Length: ", p);
  if (blank == std::string::npos || cl == std::string::npos) return 0;
  return blank + 4 - p + std::stoul(s.substr(cl + 16));
}

// The opening handshake of a WebSocket client (the RFC 6455 example key).
inline const char kWsUpgrade[] =
    "GET /vein HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// Sends the WebSocket opening handshake on s and reads the answer's header block.
inline std::string WsHandshake(int s) {
  Send(s, std::string(kWsUpgrade));
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && PlatTcpRecvSome(s, &c, 1, 3000) == 1) head += c;
  return head;
}

// The three kinds of connection as the library sends to them: the peer's first bytes (none
// for a net-packet peer), one large message sent by the library's call, and the length of a
// message on the wire.
struct SendKind {
  const char* name;
  const char* first;
  int (*send)(int sock, const std::string& text);
  size_t (*length)(const std::string& s, size_t p);
  const std::string* message;
};
inline const std::string kBigText(60000, 'v');
inline const std::string kBigWords = std::string(59999, 'w') + "!";  // not hex, not Base64: sent as it is
inline const SendKind kSendKinds[] = {
    {"WebSocket frames", kWsUpgrade, [](int s, const std::string& t) { return FV_SocketSendPack(s, 0, t.c_str()); },
     WsFrameLength, &kBigText},
    {"HTTP responses", "GET / HTTP/1.1\r\n\r\n", [](int s, const std::string& t) { return FV_HttpResponse(s, t.c_str()); },
     ResponseLength, &kBigText},
    {"net packets", "", [](int s, const std::string& t) { return FV_SocketSendPack(s, 0x00, t.c_str()); }, PacketLength,
     &kBigWords},
};

// The whole messages of kind k at the start of what a peer read, each as long as the first and
// holding the kind's message: their count; *end gets where the last one ends.
inline int WholeMessages(const std::string& got, const SendKind& k, size_t* end) {
  size_t at = 0, first = 0;
  int n = 0;
  for (size_t len; (len = k.length(got, at)) && at + len <= got.size(); at += len, ++n) {
    if (!first) first = len;
    if (len != first || got.find(*k.message, at) >= at + len) break;
  }
  *end = at;
  return n;
}

// A connected pair: client (raw) and server side (accepted by FV_SocketAccept).
struct Pair {
  Listener l;
  int client = -1;
  int server = -1;
  std::string info;
  // Connects, sends first (may be empty) and accepts with an information area (or none).
  explicit Pair(const Bytes& first = {}, bool withInfo = true) {
    client = Connect(l.port);
    if (!first.empty()) Send(client, first);
    std::vector<char> area(21040, 0);
    server = FV_SocketAccept(l.sock, withInfo ? area.data() : nullptr);
    info = area.data();
  }
  ~Pair() {
    FV_SocketClose(server);
    PlatTcpClose(client);
  }
};

// Where a peer's bytes are read: by the accept, as the connection's first bytes (told in its
// information text, or with no information area queued for the first receive, as the Java
// bridge accepts), or by a receive on a kept connection, behind a first request that the
// accept served.
enum Where { kAtAccept, kAcceptWithoutInfo, kKept };
inline std::string WhereName(Where w) {
  return w == kAtAccept ? "at accept" : w == kAcceptWithoutInfo ? "accept without information" : "kept connection";
}
inline const char kFirstRequest[] = "GET /first HTTP/1.1\r\nHost: a\r\n\r\n";

// What a receive made of a peer's bytes, told as the accept's information text tells the
// first message behind "IP:<address>,": "HTTP\r\nREQUEST:...\r\n" for a served request,
// "HTTP\r\nERROR:<result>\r\n" for a negative result, and "HTTP\r\n" alone for the result 0
// without a request text (the connection's end); on a net-packet connection "TCPIP\r\n" in
// front instead.
inline std::string Told(int sock, const Received& r) {
  std::string kind = GetSocketKind(sock) == kKindHttp ? "HTTP\r\n" : "TCPIP\r\n";
  return kind + (r.result < 0 ? "ERROR:" + std::to_string(r.result) + "\r\n" : r.data);
}

// A connection whose peer sends with send(client), from a thread of its own, while the accept
// (or the receive on the kept connection) reads. first: what that first read made of the
// bytes, in the form of Told(); Next() tells each receive after it the same way.
struct PeerSends {
  Listener l;
  int client = -1;
  int server = -1;
  std::string first;
  std::thread peer;
  PeerSends(Where where, const std::function<void(int client)>& send) {
    client = Connect(l.port);
    std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
    const std::string ip = "IP:127.0.0.1,";
    if (where == kKept) {
      Send(client, std::string(kFirstRequest));
      server = FV_SocketAccept(l.sock, info.data());
      if (std::string(info.data()) != ip + "HTTP\r\nREQUEST:GET,PARAM:/first,BODYS:\r\n") {
        first = "the first request was not served: " + std::string(info.data());
        return;
      }
    }
    peer = std::thread(send, client);
    if (where == kKept) {
      first = Next();
    } else {
      server = FV_SocketAccept(l.sock, where == kAtAccept ? info.data() : nullptr);
      const std::string told = info.data();
      first = where != kAtAccept ? Next() : told.compare(0, ip.size(), ip) == 0 ? told.substr(ip.size()) : told;
    }
  }
  std::string Next() { return Told(server, RecvMessage(server)); }
  ~PeerSends() {
    if (peer.joinable()) peer.join();
    FV_SocketClose(server);
    PlatTcpClose(client);
  }
};

// A WebSocket connection with the handshake done; the client has read the answer.
struct WsPair : Pair {
  WsPair() : Pair(Text(kWsUpgrade)) { RecvAll(client, 200); }
};

// A masked client frame (RFC 6455), built here independently of the library.
inline Bytes ClientFrame(uint8_t first, const std::string& payload, bool mask = true, uint64_t claimed = UINT64_MAX) {
  uint64_t len = claimed == UINT64_MAX ? payload.size() : claimed;
  Bytes f = {first};
  uint8_t m = mask ? 0x80 : 0;
  if (len <= 125) {
    f.push_back(static_cast<uint8_t>(m | len));
  } else if (len <= 65535) {
    f.push_back(m | 126);
    f.push_back(static_cast<uint8_t>(len >> 8));
    f.push_back(static_cast<uint8_t>(len));
  } else {
    f.push_back(m | 127);
    for (int i = 7; i >= 0; --i) f.push_back(static_cast<uint8_t>(len >> (8 * i)));
  }
  const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
  if (mask) f.insert(f.end(), key, key + 4);
  for (size_t i = 0; i < payload.size(); ++i)
    f.push_back(static_cast<uint8_t>(payload[i] ^ (mask ? key[i % 4] : 0)));
  return f;
}

}  // namespace nettest
