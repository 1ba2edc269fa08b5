// Serving one connection in its kind, from the accept's information to the connection's end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <sys/socket.h>

#include <string>
#include <utility>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "platform/socket.h"
#include "tools/netserver/info_text.h"
#include "tools/netserver/netserver.h"

namespace netserver {
namespace {
enum { kLingerMs = 3000, kCloseGoingAway = 1001, kRefusedCmd = 0xFE, kTrimAfter = 64 };

// The data area of one receive, zero-filled as the library's terminal texts need (they are
// written without a terminator), had for the receive alone: a connection that waits for its
// peer holds none.
struct DataArea {
  char* p = static_cast<char*>(std::calloc(KESTRUM_NET_DATA_MAX, 1));
  ~DataArea() { std::free(p); }
  DataArea() = default;
  DataArea(const DataArea&) = delete;
  DataArea& operator=(const DataArea&) = delete;
};

// One FV_SocketRecvPack into a data area of its own; data gets the text it wrote.
int Receive(int sock, char* cmd, char* sn, std::string* data) {
  DataArea area;
  if (!area.p) return kNetNoMemory;
  int r = FV_SocketRecvPack(sock, cmd, sn, area.p);
  *data = area.p;
  return r;
}

struct Refusal {
  const char* status;
  const char* text;
};
// The HTTP answer to a request the library refused with code.
Refusal HttpRefusal(int code) {
  switch (code) {
    case kNetTimeout: return {"408 Request Timeout", "request not complete in time\n"};
    case kNetNoMemory: return {"413 Content Too Large", "request too large for this server\n"};
    case kNetHeadersTooLarge: return {"431 Request Header Fields Too Large", "header lines too large for this server\n"};
    case kNetTransferCoding: return {"501 Not Implemented", "transfer codings are not supported\n"};
    default: return {"400 Bad Request", "bad or incomplete request\n"};
  }
}
}  // namespace

const char* TestPage() {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrum net server</title></head><body>\n"
         "<pre id=\"log\"></pre><script>\n"
         "const texts = ['hello vein', 'TERMINAL=1\\r\\nDUID:T0001\\r\\nPASSWORD:4173\\r\\n'];\n"
         "const got = [];\n"
         "const log = (t) => { document.getElementById('log').textContent += t + '\\n'; };\n"
         "const ws = new WebSocket('ws://' + location.host + '/vein');\n"
         "ws.onopen = () => { log('open'); ws.send(texts[0]); };\n"
         "ws.onmessage = (e) => {\n"
         "  if (got.length == texts.length) return;\n"
         "  got.push(e.data); log('got ' + e.data);\n"
         "  if (got.length < texts.length) ws.send(texts[got.length]);\n"
         "  else ws.send('RESULT:' + got.join('|'));\n"
         "};\n"
         "ws.onerror = () => log('error');\n"
         "</script></body></html>\n";
}

Server::Wait Server::WaitReadable(int sock, const char* kind) {
  int w = Poll(sock, idleMs_);
  if (w > 0) return kReadable;
  if (w < 0) return kGone;
  // A peer that went away without a word (power, cable, a NAT's time-out) must not hold a
  // thread and a socket for ever.
  Record(std::string("IDLE:") + kind);
  return kIdle;
}

void Server::Serve(int sock, std::string info) {
  if (info.find(",WEBSOCKET") != std::string::npos) {
    std::string().swap(info);
    ServeWebSocket(sock);
  } else if (info.find(",HTTP") != std::string::npos) {
    std::string request = info.substr(info.find("\r\n") + 2);
    std::string().swap(info);
    ServeHttp(sock, std::move(request));
  } else {
    ServeNetPack(sock, std::move(info));
  }
  FV_SocketClose(sock);
  ++finished_;
  bool trim = false;
  {
    std::lock_guard<std::mutex> l(mu_);
    --active_;
    pauseUntil_ = Clock::time_point();  // a descriptor came free
    cv_.notify_all();
    // Once the last of many connections has ended, the allocator gives the pages it keeps
    // free back to the system: after a crowd of peers the server's memory is what it was.
    if (active_ == 0 && finished_ - trimmedAt_ >= kTrimAfter) {
      trimmedAt_ = finished_;
      trim = true;
    }
  }
  if (trim) malloc_trim(0);
}

void Server::ServeNetPack(int sock, std::string info) {
  char cmd[KESTRUM_NET_CMD_MAX], sn[KESTRUM_NET_SN_MAX];
  PacketText first;
  bool pending = ReadPacketText(info, &first);  // the accept already read the first packet
  std::string().swap(info);
  for (;;) {
    // Declared in the loop, so that the last packet is not held while the next is waited for.
    PacketText p;
    int r;
    if (pending) {
      p = std::move(first);
      first = PacketText();
      r = static_cast<int>(p.data.size());
      pending = false;
    } else {
      if (WaitReadable(sock, "NET") != kReadable) return;
      std::memset(cmd, 0, sizeof cmd);
      std::memset(sn, 0, sizeof sn);
      r = Receive(sock, cmd, sn, &p.data);
      // A peer whose first bytes came too late for the accept to see them is classified by
      // this first receive: a WebSocket upgrade (already answered) or an HTTP request.
      if (std::strcmp(cmd, "WS") == 0) return ServeWebSocket(sock);
      if (std::strcmp(cmd, "HT") == 0) return ServeHttp(sock, r < 0 ? "ERROR:" + std::to_string(r) + "\r\n" : p.data);
      p.cmd = cmd;
      p.sn.assign(sn, strnlen(sn, sizeof sn));
    }
    if (r == 0 && p.cmd.empty()) return;  // the peer closed
    if (r < 0) {
      Record("ERR:NET:" + std::to_string(r));
      // A socket error ends the connection, and so do bytes without a packet start: such a
      // peer speaks something else.
      if (r == -1 || r == kNetNoStart) return;
      // A refused packet is answered with its code; the connection stays.
      if (FV_SocketSendPack(sock, kRefusedCmd, ("ERROR:" + std::to_string(r)).c_str()) < 0) return;
      continue;
    }
    int c = static_cast<int>(std::strtol(p.cmd.c_str(), nullptr, 16));
    Record("NET:" + p.cmd, "," + p.sn + "," + p.data);
    if (c == 0xFF) return;  // goodbye
    int sent = FV_SocketSendPack(sock, c, p.data.c_str());
    if (sent == -1) return;  // the answer could not go out whole: the connection is over
    if (sent < 0) {
      // An echo that cannot be built (too much data for one packet) is answered like a
      // refused packet, so the device does not wait for nothing.
      Record("ERR:NET:" + std::to_string(sent));
      if (FV_SocketSendPack(sock, kRefusedCmd, ("ERROR:" + std::to_string(sent)).c_str()) < 0) return;
    }
  }
}

void Server::ServeWebSocket(int sock) {
  char cmd[KESTRUM_NET_CMD_MAX], sn[KESTRUM_NET_SN_MAX];
  for (;;) {
    // Declared in the loop, so that the last text is not held while the next is waited for.
    std::string data;
    Wait w = WaitReadable(sock, "WS");
    if (w == kIdle) {
      NetConn c(sock);
      SendWsClose(c, kCloseGoingAway);
    }
    if (w != kReadable) return;
    std::memset(cmd, 0, sizeof cmd);
    std::memset(sn, 0, sizeof sn);
    int r = Receive(sock, cmd, sn, &data);
    if (r < 0) {
      Record("ERR:WS:" + std::to_string(r));
      return;  // a frame error ends the connection
    }
    if (std::strcmp(cmd, "FF") == 0) return;  // close
    if (std::strcmp(cmd, "01") == 0) continue;  // pong
    int sent;
    if (cmd[0]) {
      Record("WS", std::string(":CMD:") + cmd + ",SN:" + std::string(sn, strnlen(sn, sizeof sn)) +
                       ",DATA:" + data);
      sent = FV_SocketSendPack(sock, static_cast<int>(std::strtol(cmd, nullptr, 16)), data.c_str());
    } else {
      Record("WS", ":" + data);
      sent = FV_SocketSendPack(sock, 0, data.c_str());
    }
    if (sent == -1) return;  // the echo could not go out whole: the connection is over
    if (sent < 0) Record("ERR:WS:" + std::to_string(sent));
  }
}

void Server::RefuseHttp(int sock, int code) {
  Record("ERR:HTTP:" + std::to_string(code));
  const Refusal refusal = HttpRefusal(code);
  const std::string text = refusal.text;
  const std::string answer = std::string("HTTP/1.1 ") + refusal.status +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\nConnection: close\r\n\r\n" + text;
  if (NetConn(sock).Send(answer.data(), answer.size()) < 0) return;
  // The rest of the request may still be on its way: closing on unread bytes would reset the
  // connection and lose the answer, so the server stops sending and reads on until the peer
  // closes (for a few seconds at most).
  shutdown(sock, SHUT_WR);
  char sink[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The socket alone: the linger takes what the peer still sends, not what the library holds.
    if (left.count() <= 0 || PollSocket(sock, static_cast<int>(left.count())) != 1) return;
    int r = PlatTcpRecvSome(sock, sink, sizeof sink, 0);
    if (r == 0 || r == -1) return;
  }
}

bool Server::AnswerHttp(int sock, const std::string& request) {
  RequestText q;
  if (!ReadRequestText(request, &q)) {
    // Nothing whole arrived, or it did not fit the library's areas.
    RefuseHttp(sock, ReadErrorCode(request));
    return false;
  }
  Record("HTTP", ":" + q.method + " " + q.target + " " + q.body);
  const bool head = q.method == "HEAD";
  const std::string answer =
      q.target == "/" && (q.method == "GET" || head) ? TestPage() : q.method + " " + q.target + " " + q.body;
  if (head) {
    // The header block a GET would get, and no body.
    const std::string h = HttpResponseHead(answer.size());
    return NetConn(sock).Send(h.data(), h.size()) >= 0;
  }
  return FV_HttpResponse(sock, answer.c_str()) >= 0;
}

void Server::ServeHttp(int sock, std::string request) {
  for (;;) {
    if (!AnswerHttp(sock, request)) return;
    // Nothing of the answered request is held while the next one is waited for.
    std::string().swap(request);
    if (WaitReadable(sock, "HTTP") != kReadable) return;
    int r = Receive(sock, nullptr, nullptr, &request);
    if (r == 0 && request.empty()) return;  // closed
    if (r < 0) {
      RefuseHttp(sock, r);
      return;
    }
  }
}

}  // namespace netserver
