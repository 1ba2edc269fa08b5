// HTTP/1.1: what a request looks like, the server's "200 OK" response and a one-shot client.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "platform/socket.h"

namespace {
enum { kHttpArea = 65536, kUrlField = 256, kHeadWaitMs = 1000 };
}  // namespace

int SplitUrl(const char* url, char* host, int* port, char* path) {
  const char* p = std::strstr(url, "//");
  p = p ? p + 2 : url;
  const char* slash = std::strchr(p, '/');
  size_t hostLen = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
  const char* pathFrom = slash ? slash : p + hostLen;
  std::string hostPart(p, hostLen);
  *port = 80;
  size_t colon = hostPart.find(':');
  if (colon != std::string::npos) {
    *port = std::atoi(hostPart.c_str() + colon + 1);
    hostPart.resize(colon);
  }
  if (!PutHttpField(host, kUrlField, hostPart.c_str(), hostPart.size())) return -1;
  if (!PutHttpField(path, kUrlField, pathFrom, std::strlen(pathFrom))) return -1;
  return 0;
}

std::string HttpResponseHead(size_t bodyLength) {
  char head[512];
  int h = std::snprintf(head, sizeof head,
                        "HTTP/1.1 200 OK \r\nServer: ZEVARIVOVE\r\nAccept-Ranges: bytes\r\nContent-Length: %d\r\n"
                        "Connection: keep-alive\r\nContent-Type: %s\r\n\r\n",
                        static_cast<int>(bodyLength), "text/html");
  return std::string(head, static_cast<size_t>(h));
}

int SendHttpResponse(NetConn& c, const char* body) {
  size_t len = std::strlen(body);
  std::string all = HttpResponseHead(len);
  if (all.size() + len >= kHttpArea) return kNetNoMemory;
  all.append(body, len);
  return c.Send(all.data(), all.size());
}

int FV_HttpResponse(int socket, const char* body) {
  if (socket <= 0 || !body) return -1;
  NetConn c(socket);  // the number stays this connection's while the answer goes out
  return SendHttpResponse(c, body);
}

int HttpReadResponse(NetConn& c, char* bodyIo) {
  int first = c.Begin(kHttpArea);
  if (first <= 0) return first;
  const int ms = PlatTcpRecvTimeoutMs(c.Socket());
  // A head that comes in pieces (a server that writes its status line first) is waited for
  // whole, within the receive time-out and the area, before the answer is read.
  HttpHead h;
  int code = 0;
  const NetDeadline d = NetDeadlineFromNow(static_cast<uint32_t>(ms > 0 ? ms : kHeadWaitMs));
  HttpScan s = ReadHttpHead(c, d, kHttpArea, &h, &code, true);
  const size_t n = c.Size();
  const char* reply = c.Data();
  // Any other status, or no end of the head: the body stays as it was.
  if (s != kHeadWhole || n < 12 || std::memcmp(reply + 9, "200", 3) != 0) {
    c.Drop(n);
    return static_cast<int>(n);
  }
  const size_t announced = h.hasLength ? h.contentLength : 0;
  size_t len = n - h.length;
  std::memcpy(bodyIo, reply + h.length, len);
  bodyIo[len] = 0;
  c.Drop(n);
  // The body is read until its text (up to a NUL) holds a blank line. Each piece is searched
  // with the three bytes before it, never the whole text again.
  size_t text = std::strlen(bodyIo), from = 0;
  const auto blank = [&] {
    const bool found = memmem(bodyIo + from, text - from, "\r\n\r\n", 4) != nullptr;
    from = text > 3 ? text - 3 : 0;
    return found;
  };
  while (!blank() && len < kHttpArea) {
    if (announced > 0 && len >= announced) break;
    int r = c.Read(bodyIo + len, kHttpArea - len);
    if (r <= 0) break;
    if (text == len) text += strnlen(bodyIo + len, static_cast<size_t>(r));
    len += static_cast<size_t>(r);
    bodyIo[len] = 0;
  }
  return static_cast<int>(len);
}

int FV_HttpRequest(const char* method, const char* url, char* bodyIo) {
  if (!method || !url || !bodyIo) return -1;
  char host[kUrlField], path[kUrlField];
  int port = 80;
  if (SplitUrl(url, host, &port, path) != 0 || !host[0]) return -1;
  int sock = FV_SocketConnect(host, port);
  if (sock <= 0) return sock;
  char head[1024];
  int h = std::snprintf(head, sizeof head,
                        "%s %s HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n"
                        "User-Agent: ZEVARIVOVE\r\nHost: %s\r\nCache-Control: no-cache\r\nContent-Length: %d\r\n\r\n",
                        method, path, host, static_cast<int>(std::strlen(bodyIo)));
  std::string request(head, h > 0 && h < static_cast<int>(sizeof head) ? static_cast<size_t>(h) : 0);
  request += bodyIo;
  NetConn c(sock);
  int result;
  if (h <= 0 || h >= static_cast<int>(sizeof head) || request.size() > kHttpArea) {
    result = kNetNoMemory;
  } else {
    result = c.Send(request.data(), request.size());
  }
  if (result > 0) result = HttpReadResponse(c, bodyIo);
  c.Close();
  return result;
}
