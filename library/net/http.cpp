// HTTP/1.1: the request parser of the server, its "200 OK" response and a one-shot client.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "library/net/net_io.h"

namespace {
enum { kHttpArea = 65536, kUrlField = 256 };

// Copies n characters into a field of cap bytes; false when they would not fit.
bool PutField(char* out, size_t cap, const char* from, size_t n) {
  if (n + 1 > cap) return false;
  std::memcpy(out, from, n);
  out[n] = 0;
  return true;
}

const char* FindIn(const char* from, const char* end, const char* what) {
  size_t w = std::strlen(what);
  for (const char* p = from; p + w <= end; ++p)
    if (std::memcmp(p, what, w) == 0) return p;
  return nullptr;
}
}  // namespace

int GetContentLength(const char* text) {
  int n = 0;
  const char* p = std::strstr(text, "Content-Length:");
  if (p && std::sscanf(p, "Content-Length: %d\r\n", &n) == 1) return n;
  p = std::strstr(text, "content-length:");
  if (p && std::sscanf(p, "content-length: %d\r\n", &n) == 1) return n;
  return 0;
}

int IsHttpRequestText(const char* text, int n) {
  if (!text || n <= 0) return 0;
  const char* end = text + strnlen(text, static_cast<size_t>(n));
  if (!FindIn(text, end, "HTTP")) return 0;
  const char* sp1 = static_cast<const char*>(std::memchr(text, ' ', static_cast<size_t>(end - text)));
  if (!sp1) return 0;
  const char* sp2 = static_cast<const char*>(std::memchr(sp1 + 1, ' ', static_cast<size_t>(end - sp1 - 1)));
  return sp2 && FindIn(sp2, end, "\r\n\r\n") ? 1 : 0;
}

int ParseHttpRequest(const char* text, int socket, int n, char* method, size_t methodCap, char* target,
                     size_t targetCap, char* body, size_t bodyCap) {
  if (!IsHttpRequestText(text, n)) return -1;
  const char* end = text + strnlen(text, static_cast<size_t>(n));
  const char* sp1 = static_cast<const char*>(std::memchr(text, ' ', static_cast<size_t>(end - text)));
  const char* sp2 = static_cast<const char*>(std::memchr(sp1 + 1, ' ', static_cast<size_t>(end - sp1 - 1)));
  const char* blank = FindIn(sp2, end, "\r\n\r\n");
  // A method or target longer than its area is refused rather than cut.
  if (!PutField(method, methodCap, text, static_cast<size_t>(sp1 - text)) ||
      !PutField(target, targetCap, sp1 + 1, static_cast<size_t>(sp2 - sp1 - 1)))
    return kNetNoMemory;
  // Only the header lines are searched for the body length.
  std::string headers(text, static_cast<size_t>(blank - text) + 2);
  int announced = GetContentLength(headers.c_str());
  const char* b = blank + 4;
  size_t have = static_cast<size_t>(end - b);
  if (announced <= 0) {
    const char* stop = FindIn(b, end, "\r\n\r\n");
    size_t len = stop ? static_cast<size_t>(stop - b) : have;
    if (!PutField(body, bodyCap, b, len)) return kNetNoMemory;
    return static_cast<int>(len);
  }
  size_t want = static_cast<size_t>(announced);
  if (want + 1 > bodyCap) return kNetNoMemory;
  // Bytes received straight after the text may hold NULs: count them from n, not strlen.
  have = static_cast<size_t>(text + n - b);
  size_t got = have < want ? have : want;
  std::memcpy(body, b, got);
  while (got < want) {
    int r = NetRecv(socket, body + got, want - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  body[got] = 0;
  // A body shorter than announced is a failed receive, never a whole request.
  if (got < want) return kNetTimeout;
  return announced;
}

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
  if (!PutField(host, kUrlField, hostPart.c_str(), hostPart.size())) return -1;
  if (!PutField(path, kUrlField, pathFrom, std::strlen(pathFrom))) return -1;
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

int SendHttpResponse(int socket, const char* body) {
  size_t len = std::strlen(body);
  std::string all = HttpResponseHead(len);
  if (all.size() + len >= kHttpArea) return kNetNoMemory;
  all.append(body, len);
  return NetSend(socket, all.data(), all.size());
}

int FV_HttpResponse(int socket, const char* body) {
  if (socket <= 0 || !body) return -1;
  return SendHttpResponse(socket, body);
}

int HttpReadResponse(int sock, char* bodyIo) {
  std::vector<char> reply(kHttpArea + 1, 0);
  int n = NetRecv(sock, reply.data(), kHttpArea);
  if (n <= 0) return n;
  const char* blank =
      n >= 12 && std::memcmp(reply.data() + 9, "200", 3) == 0 ? std::strstr(reply.data() + 12, "\r\n\r\n") : nullptr;
  // Any other status, or no end of the headers: the body stays as it was.
  if (!blank) return n;
  std::string headers(reply.data(), static_cast<size_t>(blank - reply.data()) + 2);
  int announced = GetContentLength(headers.c_str());
  size_t len = static_cast<size_t>(reply.data() + n - (blank + 4));
  std::memcpy(bodyIo, blank + 4, len);
  bodyIo[len] = 0;
  while (!std::strstr(bodyIo, "\r\n\r\n") && len < kHttpArea) {
    if (announced > 0 && len >= static_cast<size_t>(announced)) break;
    int r = NetRecv(sock, bodyIo + len, kHttpArea - len);
    if (r <= 0) break;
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
  int result;
  if (h <= 0 || h >= static_cast<int>(sizeof head) || request.size() > kHttpArea) {
    result = kNetNoMemory;
  } else {
    result = NetSend(sock, request.data(), request.size());
  }
  if (result > 0) result = HttpReadResponse(sock, bodyIo);
  FV_SocketClose(sock);
  return result;
}
