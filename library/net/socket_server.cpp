// The socket server: listening, accepting and classifying peers (net packets, WebSocket,
// HTTP), and one message at a time in the connection's kind.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/link/link.h"
#include "library/net/net.h"
#include "library/net/net_io.h"
#include "library/util/util.h"
#include "platform/socket.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
enum {
  kFirstArea = 65536,
  kField = 256,
  kAcceptBody = 20480,
  kRecvBody = 1024,
  kSendArea = 65536,
  kFirstRecvMs = 100,
  kRecvMs = 1000,
  kSendMs = 1000,
  kRequestMs = 3000,  // the whole of one HTTP request, header block and body
  kKeepIdleS = 60,    // keep-alive: a dead peer is found within about two minutes
  kKeepIntervalS = 10,
  kKeepCount = 6,
};
bool g_started = false;  // the one-time start-up of the server side

// A working area of kFirstArea bytes. Only what arrives is written (and terminated), so the
// pages of a large area that a small message never reaches are never touched.
std::unique_ptr<char[]> FirstArea() {
  std::unique_ptr<char[]> a(new char[kFirstArea]);
  a[0] = 0;
  return a;
}

// Looks at the bytes waiting on s (at most the area less its terminator): the NetPeek result,
// the bytes terminated in area when some came.
int PeekFirst(int s, char* area) {
  int n = NetPeek(s, area, kFirstArea - 1);
  if (n > 0) area[n] = 0;
  return n;
}

// Bytes of a WebSocket upgrade request, up to and including its blank line.
size_t RequestBytes(const char* text, size_t n) {
  const char* blank = std::strstr(text, "\r\n\r\n");
  return blank ? static_cast<size_t>(blank - text) + 4 : n;
}

// Characters of the value at `at`: up to "\r\n" or the end of the text.
size_t ValueLength(const char* at) {
  const char* end = std::strstr(at, "\r\n");
  return end ? static_cast<size_t>(end - at) : std::strlen(at);
}

// Copies the value at `at` without a terminator into an area of cap bytes, one of which
// stays for the caller's terminator; a longer value is refused and nothing is written.
int CopyValue(const char* at, char* out, size_t cap) {
  size_t n = ValueLength(at);
  if (n + 1 > cap) return kNetNoMemory;
  std::memcpy(out, at, n);
  return static_cast<int>(n);
}

// A WebSocket terminal text: the "DUID:" value as serial number, then the keyed value. A
// serial number too long for its area refuses the whole text before anything is written.
int ReadTerminalText(const char* text, char* cmdOut, char* snOut, char* dataOut) {
  const char* duid = std::strstr(text, "DUID:");
  if (!duid || !snOut) return ParseTerminalText(text, cmdOut, dataOut);
  if (ValueLength(duid + 5) + 1 > KESTRUM_NET_SN_MAX) return kNetNoMemory;
  int r = ParseTerminalText(text, cmdOut, dataOut);
  if (r >= 0) CopyValue(duid + 5, snOut, KESTRUM_NET_SN_MAX);
  return r;
}

// Every text a receive writes stays inside the areas the public header gives its outputs.
static_assert(kWsFrameArea <= KESTRUM_NET_DATA_MAX, "a frame text fits the data area");
static_assert(255 < KESTRUM_NET_SN_MAX, "a packet's serial number fits its area");
static_assert(sizeof "FF" <= KESTRUM_NET_CMD_MAX, "a command text fits its area");
static_assert(sizeof "REQUEST:,PARAM:,BODYS:\r\n" + 2 * (kField - 1) + kRecvBody - 1 <= KESTRUM_NET_DATA_MAX,
              "a request text fits the data area");
}  // namespace

int ParseTerminalText(const char* text, char* cmdOut, char* dataOut) {
  static const struct {
    const char* key;
    const char* cmd;
  } kKeys[] = {{"CHARA:", "02"}, {"IMAGE:", "0F"}, {"TEMP:", "03"}, {"PASSWORD:", "0B"}};
  for (const auto& k : kKeys) {
    const char* at = std::strstr(text, k.key);
    if (!at) continue;
    if (!dataOut) return 0;
    int n = CopyValue(at + std::strlen(k.key), dataOut, KESTRUM_NET_DATA_MAX);
    if (n >= 0 && cmdOut) std::strcpy(cmdOut, k.cmd);
    return n;
  }
  return 0;
}

int FV_SocketServerInit(int port, const char* text) {
  if (!g_started) {
    char name[256], addr[64];
    PlatHostNameAddress(name, sizeof name, addr, sizeof addr);
    WriteDebugLog("\xB7\xFE\xCE\xF1\xC6\xF7\xD6\xF7\xBB\xFA\xC3\xFB\xB3\xC6:%s, IP:%s\n", name, addr);
    g_started = true;
  }
  // A port that cannot be bound is reported here, not left to the first accept.
  return PlatTcpListen(nullptr, static_cast<uint16_t>(port), 100);
}

namespace {
// What a connection's first bytes made of it: its kind, and for an HTTP request whose header
// block did not become whole a code (kNetTimeout, kNetHeadersTooLarge).
struct FirstLook {
  uint8_t kind = kKindNetPack;
  int status = 0;
  int n = 0;  // bytes looked at in the area
};

// Tells a connection's kind from the n bytes waiting on it (peeked into area, kFirstArea
// bytes): an upgrade request is answered with the handshake and taken off the socket; an
// HTTP request is looked at until its header block is whole, within the deadline.
FirstLook LookAtFirstBytes(int s, char* area, int n, const NetDeadline& d) {
  FirstLook f;
  f.n = n;
  if (MayBeHttpRequest(area, static_cast<size_t>(n))) {
    int seen = n;
    int r = PeekHttpHead(s, area, kFirstArea, n, d, &seen);
    if (r < 0) {
      f.kind = kKindHttp;
      f.status = r;
      f.n = seen;
      return f;
    }
    f.n = r;
  }
  if (std::strstr(area, "Sec-WebSocket-Key")) {
    size_t request = RequestBytes(area, static_cast<size_t>(f.n));
    int reply = WebSocketHandshake(area, kFirstArea);
    if (reply > 0) {
      WriteDebugLog("WebSocket...%d\n", s);
      SetSocketKind(s, kKindWebSocket);
      NetTake(s, request);
      NetSend(s, area, static_cast<size_t>(reply));
      f.kind = kKindWebSocket;
      return f;
    }
  }
  if (IsHttpRequestText(area, f.n)) f.kind = kKindHttp;
  return f;
}

// One request of an HTTP connection (n bytes of it looked at in area) as the receive reports
// it: "REQUEST:%s,PARAM:%s,BODYS:%s\r\n" in dataOut and the body length, or a code.
int RecvHttp(int s, char* area, int n, const NetDeadline& d, char* dataOut) {
  char method[kField] = {0}, target[kField] = {0}, body[kRecvBody] = {0};
  int r = RecvHttpRequest(s, area, kFirstArea, n, d, method, sizeof method, target, sizeof target, body, sizeof body);
  if (r >= 0 && dataOut) std::sprintf(dataOut, "REQUEST:%s,PARAM:%s,BODYS:%s\r\n", method, target, body);
  return r;
}

// A request that the first look found refused (f.status: not whole in time, or header lines
// too large): where it ends is not known, so nothing behind it is read.
void RefuseFirstRequest(int s, const FirstLook& f) { RefuseUnframed(s, static_cast<size_t>(f.n)); }

// HTTP peer of an accept: the information text for the request looked at in area.
void AcceptHttp(int s, char* area, const FirstLook& f, const NetDeadline& d, const char* peer, char* infoOut) {
  SetSocketKind(s, kKindHttp);
  // Without an information area (the Java bridge's accept) the request stays queued for the
  // next FV_SocketRecvPack, as a net packet does, instead of being read and dropped.
  if (!infoOut) return;
  int r = f.status;
  char method[kField] = {0}, target[kField] = {0};
  std::vector<char> body(kAcceptBody, 0);
  if (r < 0)
    RefuseFirstRequest(s, f);
  else
    r = RecvHttpRequest(s, area, kFirstArea, f.n, d, method, sizeof method, target, sizeof target, body.data(),
                        body.size());
  // A request that did not arrive whole in time, or does not fit the areas, is reported with
  // its code instead of a request line.
  if (r < 0)
    std::sprintf(infoOut, "IP:%s,HTTP\r\nERROR:%d\r\n", peer, r);
  else
    std::sprintf(infoOut, "IP:%s,HTTP\r\nREQUEST:%s,PARAM:%s,BODYS:%s\r\n", peer, method, target, body.data());
}

// Net-packet peer of an accept with an information area. The packet is looked at where it
// waits until it is whole (within the accept's time), and taken off the socket only when the
// information can tell it: one larger than the first area, one whose text would not fit (an
// image, say), one the parser refuses and one still short when the time is up stay queued, so
// the first FV_SocketRecvPack takes them, or reports their fault, as it does for any later
// packet, whether the packet came in one piece or in several.
void AcceptNetPack(int s, char* area, int n, const NetDeadline& d, const char* peer, char* infoOut) {
  char cmd[kField] = {0}, sn[kField] = {0};
  std::vector<char> data(kAcceptBody, 0);
  for (;;) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(area);
    size_t total = NetPackLength(b, static_cast<size_t>(n));
    if (total > kFirstArea - 1) return;
    size_t take = total && total < static_cast<size_t>(n) ? total : static_cast<size_t>(n);
    std::vector<char> copy(area, area + take);
    int r = NetPackParse(copy.data(), static_cast<int>(take), cmd, sn, data.data(), data.size(), false);
    if (r >= 0) {
      if (NetRecvAll(s, area, take) == static_cast<int>(take))
        std::sprintf(infoOut, "IP:%s,TCPIP\r\nCMD:%s,SN:%s,DATA:%s\r\n", peer, cmd, sn, data.data());
      return;
    }
    if (r != kNetShort || d.Left() == 0 || PlatTcpPeerEnded(s)) return;
    WriteDebugLog("\xB0\xFC\xCA\xFD\xBE\xDD\xB2\xBB\xB9\xBB:%d\n", n);
    // A networked device sending an image waits for the acknowledgement before each piece.
    if (n > 19 && b[19] == 'A' && b[3] == 15) SendAck(s);
    n = NetPeekMore(s, area, kFirstArea, n, d);
    if (n < 0) return;
  }
}

// The first receive of a connection that sent nothing while the accept looked: the peer is
// told apart by the accept's rules now. A WebSocket upgrade gets the handshake (cmdOut "WS",
// result 0); an HTTP request makes an HTTP connection (cmdOut "HT", then as its receive).
// Returns 1 when the connection turned out to be a net-packet one, for the usual receive.
int RecvFirstOfUnheard(int socket, char* cmdOut, char* dataOut, int* result) {
  std::unique_ptr<char[]> area = FirstArea();
  int n = PeekFirst(socket, area.get());
  if (n <= 0) {
    *result = n;
    return 0;
  }
  SetSocketKind(socket, kKindNetPack);  // heard from now on
  NetDeadline d = NetDeadlineFromNow(kRequestMs);
  FirstLook f = LookAtFirstBytes(socket, area.get(), n, d);
  if (f.kind == kKindNetPack) return 1;
  if (cmdOut) std::strcpy(cmdOut, f.kind == kKindWebSocket ? "WS" : "HT");
  if (f.kind == kKindWebSocket) {
    if (dataOut) dataOut[0] = 0;
    *result = 0;
    return 0;
  }
  SetSocketKind(socket, kKindHttp);
  if (f.status < 0) {
    RefuseFirstRequest(socket, f);
    *result = f.status;
  } else {
    *result = RecvHttp(socket, area.get(), f.n, d, dataOut);
  }
  return 0;
}
}  // namespace

int FV_SocketAccept(int listenSocket, char* infoOut) {
  if (listenSocket <= 0) return -1;
  char peer[16] = {0};
  int err = 0;
  int s = PlatTcpAcceptPeer(listenSocket, peer, &err);
  if (s < 0) {
    if (infoOut) std::sprintf(infoOut, "ERROR:%d", err);
    return -1;
  }
  // One accept spends at most this long on a request, however slowly it comes; once it has
  // begun, its pieces are not held to the 100 ms of the first look.
  NetDeadline d = NetDeadlineFromNow(kRequestMs);
  d.pieceMs = kRequestMs;
  PlatTcpSetTimeouts(s, kSendMs, kFirstRecvMs);
  // A peer that vanished without closing is found by the keep-alive probes.
  PlatTcpSetKeepAlive(s, kKeepIdleS, kKeepIntervalS, kKeepCount);
  if (infoOut) std::sprintf(infoOut, "IP:%s,TCPIP\r\n", peer);
  ResetSocket(s);
  std::unique_ptr<char[]> area = FirstArea();
  // The first bytes are looked at where they wait: whatever is not taken here stays queued
  // for the next receive, so a net packet is never lost.
  int n = PeekFirst(s, area.get());
  if (n > 0) {
    FirstLook f = LookAtFirstBytes(s, area.get(), n, d);
    if (f.kind == kKindWebSocket) {
      if (infoOut) std::sprintf(infoOut, "IP:%s,WEBSOCKET\r\n", peer);
    } else if (f.kind == kKindHttp) {
      AcceptHttp(s, area.get(), f, d, peer, infoOut);
    } else if (infoOut) {
      AcceptNetPack(s, area.get(), f.n, d, peer, infoOut);
    }
  } else if (n < 0) {
    // Nothing yet: a late request or upgrade is still told apart at the first receive.
    MarkSocketUnheard(s);
  }
  PlatTcpSetTimeouts(s, kSendMs, kRecvMs);
  return s;
}

int FV_SocketRecvPack(int socket, char* cmdOut, char* snOut, char* dataOut) {
  // After a request that could not be framed the connection's bytes are no longer read.
  if (IsSocketRefused(socket)) return -1;
  uint8_t kind = GetSocketKind(socket);
  if (kind == kKindNetPack && IsSocketUnheard(socket)) {
    int r = 0;
    if (!RecvFirstOfUnheard(socket, cmdOut, dataOut, &r)) return r;
  }
  if (kind == kKindWebSocket) {
    std::unique_ptr<char[]> frame(new char[kWsFrameArea]);
    frame[0] = 0;  // an empty frame leaves the area as it is
    int r = ReadWsFrame(socket, frame.get());
    if (r < 0) return r;
    // Control frames, already answered, carry nothing for the caller: a ping or a pong is
    // reported as "01", a close (the peer is gone) as "FF".
    if (r == 8 || r == 9 || r == 10) {
      if (cmdOut) std::strcpy(cmdOut, r == 8 ? "FF" : "01");
      return 0;
    }
    const char* text = frame.get();
    if (std::strstr(text, "TERMINAL=")) {
      return ReadTerminalText(text, cmdOut, snOut, dataOut);
    }
    if (cmdOut) cmdOut[0] = 0;
    size_t len = std::strlen(text);
    if (dataOut) std::memcpy(dataOut, text, len + 1);
    return static_cast<int>(len);
  }
  if (kind == kKindHttp) {
    std::unique_ptr<char[]> area = FirstArea();
    int n = PeekFirst(socket, area.get());
    if (n <= 0) return n;
    return RecvHttp(socket, area.get(), n, NetDeadlineFromNow(kRequestMs), dataOut);
  }
  return RecvNetPack(socket, cmdOut, snOut, dataOut, KESTRUM_NET_DATA_MAX);
}

int FV_SocketSendPack(int socket, int cmd, const char* data) {
  if (socket < 1) return -1;
  uint8_t kind = GetSocketKind(socket);
  if (kind == kKindWebSocket || kind == kKindHttp) {
    std::string text;
    if (cmd > 0) {
      char head[32];
      std::snprintf(head, sizeof head, "CMD:%02X\r\nDATA:", cmd & 0xFF);
      text = head;
      if (data) text += data;
      text += "\r\n";
      if (text.size() >= kSendArea) return kNetNoMemory;
    } else if (data) {
      text = data;
    } else {
      return -1;
    }
    return kind == kKindWebSocket ? SendWsText(socket, text.c_str()) : FV_HttpResponse(socket, text.c_str());
  }
  std::vector<uint8_t> area(kSendArea, 0);
  int dataLen = 0;
  int n = NetPackBuild(cmd, data, area.data(), area.size(), &dataLen);
  if (n < 0) return n;
  const uint8_t* d = area.data() + kNetHeaderSize;
  WriteDebugLog("0x%X, 0x%X, %d, [%X,%X,%X,%X]\n", socket, cmd, dataLen, d[0], d[1], d[2], d[3]);
  return NetSend(socket, area.data(), static_cast<size_t>(n));
}

int FV_SocketClose(int socket) {
  if (socket <= 0) return 0;
  // The number may come back for another connection, which starts as a net-packet one.
  ResetSocket(socket);
  PlatTcpShutdownClose(socket);
  return 0;
}

int FV_SocketConnect(const char* host, int port) {
  int s = SocketOpen(host, port);
  if (s > 0) ResetSocket(s);
  return s;
}

int FV_PushData(const char* host, int port, char* dataIo) {
  int s = FV_SocketConnect(host, port);
  if (s <= 0) return s;
  FV_SocketSendPack(s, 0, dataIo);
  int r = FV_SocketRecvPack(s, nullptr, nullptr, dataIo);
  FV_SocketSendPack(s, 255, "");
  FV_SocketClose(s);
  return r;
}
