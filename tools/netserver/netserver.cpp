#include "tools/netserver/netserver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>

#include "library/net/net.h"
#include "platform/socket.h"

namespace netserver {
namespace {
enum { kInfoArea = 21040, kDataArea = 140000, kPollMs = 100, kAcceptLoops = 4, kLingerMs = 3000 };

// Value of key in an information or request text ("KEY:value," or up to "\r\n").
std::string Field(const std::string& text, const std::string& key, const char* end) {
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  size_t stop = text.find(end, at);
  return text.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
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

Server::~Server() { Stop(); }

bool Server::Start(int port) {
  listen_ = FV_SocketServerInit(port, nullptr);
  if (listen_ < 0) return false;
  port_ = PlatTcpLocalPort(listen_);
  stop_ = false;
  // Several loops wait on the one listening socket; it does not block, so the loops that
  // lose the race for a connection go back to waiting.
  fcntl(listen_, F_SETFL, fcntl(listen_, F_GETFL, 0) | O_NONBLOCK);
  for (int i = 0; i < kAcceptLoops; ++i) acceptThreads_.emplace_back(&Server::AcceptLoop, this);
  return true;
}

void Server::Stop() {
  if (listen_ < 0) return;
  stop_ = true;
  for (auto& t : acceptThreads_) t.join();
  acceptThreads_.clear();
  {
    // Every connection sees the stop within one poll and ends.
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [this] { return active_ == 0; });
  }
  FV_SocketClose(listen_);
  listen_ = -1;
}

std::vector<std::string> Server::Events() {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

std::string Server::WaitFor(const std::string& prefix, int timeoutMs) {
  std::unique_lock<std::mutex> l(mu_);
  std::string found;
  cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : events_)
      if (e.compare(0, prefix.size(), prefix) == 0) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

void Server::Record(const std::string& e) {
  std::lock_guard<std::mutex> l(mu_);
  events_.push_back(e);
  cv_.notify_all();
  if (verbose_) {
    std::printf("EVENT %s\n", e.c_str());
    std::fflush(stdout);
  }
}

bool Server::WaitReadable(int sock) {
  while (!stop_) {
    int w = PlatTcpWaitReadable(sock, kPollMs);
    if (w != 0) return w > 0;
  }
  return false;
}

void Server::AcceptLoop() {
  std::vector<char> info(kInfoArea, 0);
  while (!stop_) {
    if (PlatTcpWaitReadable(listen_, kPollMs) != 1) continue;
    info[0] = 0;
    int s = FV_SocketAccept(listen_, info.data());
    if (s < 0) continue;
    {
      std::lock_guard<std::mutex> l(mu_);
      ++active_;
    }
    std::thread(&Server::Serve, this, s, std::string(info.data())).detach();
  }
}

void Server::Serve(int sock, std::string info) {
  if (info.find(",WEBSOCKET") != std::string::npos)
    ServeWebSocket(sock);
  else if (info.find(",HTTP") != std::string::npos)
    ServeHttp(sock, info);
  else
    ServeNetPack(sock, info);
  FV_SocketClose(sock);
  ++finished_;
  std::lock_guard<std::mutex> l(mu_);
  --active_;
  cv_.notify_all();
}

void Server::ServeNetPack(int sock, const std::string& info) {
  std::vector<char> data(kDataArea, 0);
  char cmd[8] = {0}, sn[300] = {0};
  bool first = info.find("CMD:") != std::string::npos;
  for (;;) {
    int r;
    if (first) {
      // The accept already read the first packet.
      std::snprintf(cmd, sizeof cmd, "%s", Field(info, "CMD:", ",").c_str());
      std::snprintf(sn, sizeof sn, "%s", Field(info, "SN:", ",").c_str());
      std::string d = Field(info, "DATA:", "\r\n");
      std::memcpy(data.data(), d.c_str(), d.size() + 1);
      r = static_cast<int>(d.size());
      first = false;
    } else {
      if (!WaitReadable(sock)) return;
      std::memset(cmd, 0, sizeof cmd);
      std::memset(sn, 0, sizeof sn);
      data[0] = 0;
      r = FV_SocketRecvPack(sock, cmd, sn, data.data());
    }
    if (r == 0 && !cmd[0]) return;  // the peer closed
    if (r < 0) {
      Record("ERR:NET:" + std::to_string(r));
      // A socket error ends the connection, and so do bytes without a packet start: such a
      // peer speaks something else (a browser whose request came too late for the accept to
      // see it, say) and tries again on a new connection.
      if (r == -1 || r == kNetNoStart) return;
      // A refused packet is answered with its code; the connection stays.
      FV_SocketSendPack(sock, 0xFE, ("ERROR:" + std::to_string(r)).c_str());
      continue;
    }
    int c = static_cast<int>(std::strtol(cmd, nullptr, 16));
    Record("NET:" + std::string(cmd) + "," + sn + "," + data.data());
    if (c == 0xFF) return;  // goodbye
    FV_SocketSendPack(sock, c, data.data());
  }
}

void Server::ServeWebSocket(int sock) {
  std::vector<char> data(kDataArea, 0);
  char cmd[8], sn[300];
  while (WaitReadable(sock)) {
    std::memset(cmd, 0, sizeof cmd);
    std::memset(sn, 0, sizeof sn);
    std::memset(data.data(), 0, 65536);
    int r = FV_SocketRecvPack(sock, cmd, sn, data.data());
    if (r < 0) {
      Record("ERR:WS:" + std::to_string(r));
      return;  // a frame error ends the connection
    }
    if (std::strcmp(cmd, "FF") == 0) return;  // close
    if (std::strcmp(cmd, "01") == 0) continue;  // pong
    if (cmd[0]) {
      Record(std::string("WS:CMD:") + cmd + ",SN:" + sn + ",DATA:" + data.data());
      FV_SocketSendPack(sock, static_cast<int>(std::strtol(cmd, nullptr, 16)), data.data());
    } else {
      Record(std::string("WS:") + data.data());
      FV_SocketSendPack(sock, 0, data.data());
    }
  }
}

void Server::RefuseHttp(int sock, int code) {
  Record("ERR:HTTP:" + std::to_string(code));
  const bool tooLarge = code == kNetNoMemory;
  const std::string text = tooLarge ? "request too large for this server\n" : "bad or incomplete request\n";
  const std::string answer = std::string("HTTP/1.1 ") + (tooLarge ? "413 Content Too Large" : "400 Bad Request") +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
                             "\r\nConnection: close\r\n\r\n" + text;
  PlatTcpSendAll(sock, answer.data(), answer.size());
  // The rest of the request may still be on its way: closing on unread bytes would reset the
  // connection and lose the answer, so the server stops sending and reads on until the peer
  // closes (for a few seconds at most).
  shutdown(sock, SHUT_WR);
  char sink[4096];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
  while (!stop_ && std::chrono::steady_clock::now() < until) {
    int r = PlatTcpRecvSome(sock, sink, sizeof sink, kPollMs);
    if (r == 0 || r == -1) return;
  }
}

void Server::ServeHttp(int sock, const std::string& info) {
  std::string request = info.substr(info.find("\r\n") + 2);
  std::vector<char> data(kDataArea, 0);
  for (;;) {
    if (request.find("REQUEST:") == std::string::npos) {
      // Nothing whole arrived, or it did not fit the library's areas.
      RefuseHttp(sock, std::atoi(Field(request, "ERROR:", "\r\n").c_str()));
      return;
    }
    std::string method = Field(request, "REQUEST:", ",");
    std::string target = Field(request, "PARAM:", ",");
    std::string body = Field(request, "BODYS:", "\r\n");
    Record("HTTP:" + method + " " + target + " " + body);
    const bool head = method == "HEAD";
    const std::string answer =
        target == "/" && (method == "GET" || head) ? TestPage() : method + " " + target + " " + body;
    if (head) {
      // The header block a GET would get, and no body.
      const std::string h = HttpResponseHead(answer.size());
      PlatTcpSendAll(sock, h.data(), h.size());
    } else {
      FV_HttpResponse(sock, answer.c_str());
    }
    if (!WaitReadable(sock)) return;
    data[0] = 0;
    int r = FV_SocketRecvPack(sock, nullptr, nullptr, data.data());
    if (r == 0 && !data[0]) return;  // closed
    if (r < 0) {
      RefuseHttp(sock, r);
      return;
    }
    request = data.data();
  }
}

}  // namespace netserver
