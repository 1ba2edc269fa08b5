// The socket server: listening, accepting and classifying peers (net packets, WebSocket,
// HTTP), and one message at a time in the connection's kind.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/link/connection.h"
#include "library/link/link.h"
#include "library/net/net.h"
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

// "服务器主机名称:%s, IP:%s\n"
constexpr char kLogServerHost[] = "\xB7\xFE\xCE\xF1\xC6\xF7\xD6\xF7\xBB\xFA\xC3\xFB\xB3\xC6:%s, IP:%s\n";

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
    WriteDebugLog(kLogServerHost, name, addr);
    g_started = true;
  }
  // A port that cannot be bound is reported here, not left to the first accept.
  return PlatTcpListen(nullptr, static_cast<uint16_t>(port), 100);
}

namespace {
// The one judge of a connection's first bytes, at the accept and at a late first receive:
// bytes that a net packet's header frames are a net packet, bytes the head scanner reads as
// a request are HTTP, and while they may still become either (a "D" that may begin "DDCC" or
// "DELETE") more are waited for, within the deadline. An HTTP head is waited for until it is
// whole, or refused; one with a "Sec-WebSocket-Key" line is answered with the handshake and
// taken off; anything else is a net packet. Nothing but the upgrade is taken off here.
uint8_t LookAtFirstBytes(NetConn& c, const NetDeadline& d) {
  HttpHead h;
  for (;;) {
    size_t header = 0;
    const long frame = NetPackFrame(reinterpret_cast<const uint8_t*>(c.Data()), c.Size(), &header);
    if (frame > 0) return kKindNetPack;
    if (frame < 0) break;
    if (ScanHttpHead(c.Data(), c.Size(), &h) != kHeadPartial) return kKindNetPack;
    if (c.More(kFirstArea - 1, d.Left()) != kConnMore) return kKindNetPack;
  }
  int code = 0;
  HttpScan s = ReadHttpHead(c, d, kFirstArea - 1, &h, &code);
  if (s == kHeadNot) return kKindNetPack;
  if (s == kHeadWhole && h.wsKey) {
    // The handshake writes its answer over the request, which must hold it.
    std::vector<char> area(c.Data(), c.Data() + h.length);
    area.resize(h.length + 512, 0);
    int reply = WebSocketHandshake(area.data(), static_cast<int>(area.size()));
    if (reply > 0) {
      WriteDebugLog("WebSocket...%d\n", c.Socket());
      c.SetKind(kKindWebSocket);
      c.Drop(h.length);
      c.Send(area.data(), static_cast<size_t>(reply));
      return kKindWebSocket;
    }
  }
  c.SetKind(kKindHttp);
  return kKindHttp;
}

// One request of an HTTP connection as the receive reports it: "REQUEST:%s,PARAM:%s,BODYS:%s\r\n"
// in dataOut and the body length, or a code.
int RecvHttp(NetConn& c, const NetDeadline& d, char* dataOut) {
  char method[kField] = {0}, target[kField] = {0}, body[kRecvBody] = {0};
  int r = RecvHttpRequest(c, d, method, sizeof method, target, sizeof target, body, sizeof body);
  if (r >= 0 && dataOut) std::sprintf(dataOut, "REQUEST:%s,PARAM:%s,BODYS:%s\r\n", method, target, body);
  return r;
}

// HTTP peer of an accept: the information text for its first request.
void AcceptHttp(NetConn& c, const NetDeadline& d, const char* peer, char* infoOut) {
  // Without an information area (the Java bridge's accept) the request stays held for the
  // next FV_SocketRecvPack, as a net packet does, instead of being read and dropped.
  if (!infoOut) return;
  char method[kField] = {0}, target[kField] = {0};
  std::vector<char> body(kAcceptBody, 0);
  int r = RecvHttpRequest(c, d, method, sizeof method, target, sizeof target, body.data(), body.size());
  // A request that did not arrive whole in time, or does not fit the areas, is reported with
  // its code instead of a request line.
  if (r < 0)
    std::sprintf(infoOut, "IP:%s,HTTP\r\nERROR:%d\r\n", peer, r);
  else
    std::sprintf(infoOut, "IP:%s,HTTP\r\nREQUEST:%s,PARAM:%s,BODYS:%s\r\n", peer, method, target, body.data());
}

// Net-packet peer of an accept with an information area. The packet is looked at where it is
// held until it is whole (within a packet's time from its first byte), and taken off only when
// the information can tell it: one larger than the first area, one whose text would not fit
// (an image, say), one the parser refuses and one still short when the time is up stay held,
// so the first FV_SocketRecvPack takes them, or reports their fault, as it does for any later
// packet; a packet's time counts on from its first byte there.
void AcceptNetPack(NetConn& c, const char* peer, char* infoOut) {
  char cmd[kField] = {0}, sn[kField] = {0};
  std::vector<char> data(kAcceptBody, 0);
  const NetPackOut out{cmd, sn, data.data(), data.size()};
  if (TakeNetPack(c, c.FromFirstByte(kNetPackMs), kFirstArea - 1, out, true) >= 0)
    std::sprintf(infoOut, "IP:%s,TCPIP\r\nCMD:%s,SN:%s,DATA:%s\r\n", peer, cmd, sn, data.data());
}

// The first receive of a connection that sent nothing while the accept looked: the peer is
// told apart by the accept's rules now. A WebSocket upgrade gets the handshake (cmdOut "WS",
// result 0); an HTTP request makes an HTTP connection (cmdOut "HT", then as its receive).
// Returns 1 when the connection turned out to be a net-packet one, for the usual receive.
int RecvFirstOfUnheard(NetConn& c, char* cmdOut, char* dataOut, int* result) {
  int first = c.Begin(kFirstArea - 1);
  if (first <= 0) {
    *result = first;
    return 0;
  }
  c.SetKind(kKindNetPack);  // heard from now on
  const NetDeadline d = NetDeadlineFromNow(kRequestMs);
  const uint8_t kind = LookAtFirstBytes(c, d);
  if (kind == kKindNetPack) return 1;
  if (cmdOut) std::strcpy(cmdOut, kind == kKindWebSocket ? "WS" : "HT");
  if (kind == kKindWebSocket) {
    if (dataOut) dataOut[0] = 0;
    *result = 0;
    return 0;
  }
  *result = RecvHttp(c, d, dataOut);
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
  const NetDeadline d = NetDeadlineFromNow(kRequestMs);
  PlatTcpSetTimeouts(s, kSendMs, kFirstRecvMs);
  // A peer that vanished without closing is found by the keep-alive probes.
  PlatTcpSetKeepAlive(s, kKeepIdleS, kKeepIntervalS, kKeepCount);
  if (infoOut) std::sprintf(infoOut, "IP:%s,TCPIP\r\n", peer);
  ResetConnection(s);
  {
    NetConn c(s);
    // The first bytes are looked at where they are held: whatever is not taken here stays
    // for the next receive, so a net packet is never lost.
    int w = c.More(kFirstArea - 1, kFirstRecvMs);
    if (w == kConnMore) {
      const uint8_t kind = LookAtFirstBytes(c, d);
      if (kind == kKindWebSocket) {
        if (infoOut) std::sprintf(infoOut, "IP:%s,WEBSOCKET\r\n", peer);
      } else if (kind == kKindHttp) {
        AcceptHttp(c, d, peer, infoOut);
      } else if (infoOut) {
        AcceptNetPack(c, peer, infoOut);
      }
    } else if (w == kConnTimeUp) {
      // Nothing yet: a late request or upgrade is still told apart at the first receive.
      c.MarkUnheard();
    }
  }
  PlatTcpSetTimeouts(s, kSendMs, kRecvMs);
  return s;
}

namespace {
int Receive(NetConn& c, char* cmdOut, char* snOut, char* dataOut) {
  // After a message that could not be framed the connection's bytes are no longer read; after
  // its last request, there is nothing more to read.
  if (c.Ended()) return c.EndResult();
  uint8_t kind = c.Kind();
  if (kind == kKindNetPack && c.Unheard()) {
    int r = 0;
    if (!RecvFirstOfUnheard(c, cmdOut, dataOut, &r)) return r;
  }
  if (kind == kKindWebSocket) {
    std::unique_ptr<char[]> frame(new char[kWsFrameArea]);
    frame[0] = 0;  // an empty frame leaves the area as it is
    int r = ReadWsFrame(c, frame.get());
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
    int first = c.Begin(kFirstArea - 1);
    if (first <= 0) return first;
    return RecvHttp(c, NetDeadlineFromNow(kRequestMs), dataOut);
  }
  return RecvNetPack(c, cmdOut, snOut, dataOut, KESTRUM_NET_DATA_MAX);
}
}  // namespace

int FV_SocketRecvPack(int socket, char* cmdOut, char* snOut, char* dataOut) {
  NetConn c(socket);
  int r = Receive(c, cmdOut, snOut, dataOut);
  // A close from another thread ends the receive, whatever it was waiting for.
  return c.Closing() ? -1 : r;
}

int FV_SocketSendPack(int socket, int cmd, const char* data) {
  if (socket < 1) return -1;
  NetConn c(socket);  // the number stays this connection's while the send lasts
  return SendPack(c, cmd, data);
}

int SendPack(NetConn& c, int cmd, const char* data) {
  const uint8_t kind = c.Kind();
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
    return kind == kKindWebSocket ? SendWsText(c, text.c_str()) : SendHttpResponse(c, text.c_str());
  }
  std::vector<uint8_t> area(kSendArea, 0);
  int dataLen = 0;
  int n = NetPackBuild(cmd, data, area.data(), area.size(), &dataLen);
  if (n < 0) return n;
  const uint8_t* d = area.data() + kNetHeaderSize;
  WriteDebugLog("0x%X, 0x%X, %d, [%X,%X,%X,%X]\n", c.Socket(), cmd, dataLen, d[0], d[1], d[2], d[3]);
  return c.Send(area.data(), static_cast<size_t>(n));
}

int FV_SocketClose(int socket) {
  if (socket <= 0) return 0;
  // Closed once no call holds the number any more; the record starts over as a net-packet
  // connection before the number can come back.
  CloseConnection(socket);
  return 0;
}

int FV_SocketConnect(const char* host, int port) {
  // SocketOpen starts the new number's record over.
  return SocketOpen(host, port);
}

int FV_PushData(const char* host, int port, char* dataIo) {
  int s = FV_SocketConnect(host, port);
  if (s <= 0) return s;
  int r;
  {
    NetConn c(s);
    SendPack(c, 0, dataIo);
    r = Receive(c, nullptr, nullptr, dataIo);
    if (c.Closing()) r = -1;
    SendPack(c, 255, "");
    c.Close();
  }
  return r;
}
