// HTTP/1.1: what a request looks like, the server's "200 OK" response and a one-shot client.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "library/net/net.h"
#include "library/net/net_io.h"
#include "platform/socket.h"

namespace {
enum { kHttpArea = 65536, kUrlField = 256, kMaxMethod = 20, kHeadWaitMs = 1000 };

const char* FindIn(const char* from, const char* end, const char* what) {
  if (end <= from) return nullptr;
  return static_cast<const char*>(memmem(from, static_cast<size_t>(end - from), what, std::strlen(what)));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The value of a Content-Length field (p to end, without its line end): one decimal number,
// or a list of the same number ("5, 5", which RFC 9110 lets a recipient take as 5), blanks
// around. False for anything else; a number too large for size_t saturates.
bool ReadLengthValue(const char* p, const char* end, size_t* out) {
  bool have = false;
  size_t value = 0;
  for (;;) {
    while (p < end && IsBlank(*p)) ++p;
    if (p == end || !IsDigit(*p)) return false;
    size_t v = 0;
    for (; p < end && IsDigit(*p); ++p) {
      size_t digit = static_cast<size_t>(*p - '0');
      v = v > (SIZE_MAX - digit) / 10 ? SIZE_MAX : v * 10 + digit;
    }
    if (have && v != value) return false;
    value = v;
    have = true;
    while (p < end && IsBlank(*p)) ++p;
    if (p == end) break;
    if (*p++ != ',') return false;
  }
  *out = value;
  return true;
}
}  // namespace

int ReadFramingFields(const char* head, size_t n, size_t* length, bool* transferCoding) {
  static const char kLength[] = "content-length";
  static const char kCoding[] = "transfer-encoding";
  const char* end = head + n;
  const char* line = static_cast<const char*>(memmem(head, n, "\r\n", 2));
  bool found = false;
  size_t value = 0;
  *transferCoding = false;
  // The first line is the request (or status) line; fields follow, one a line, up to the
  // blank line or the end of the text.
  while (line && (line += 2) < end) {
    const char* eol = static_cast<const char*>(memmem(line, static_cast<size_t>(end - line), "\r\n", 2));
    const char* stop = eol ? eol : end;
    if (stop == line) break;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(stop - line)));
    const char* nameEnd = colon;
    while (nameEnd && nameEnd > line && IsBlank(nameEnd[-1])) --nameEnd;
    const size_t nameLen = colon ? static_cast<size_t>(nameEnd - line) : 0;
    const bool isLength = nameLen == sizeof kLength - 1 && strncasecmp(line, kLength, nameLen) == 0;
    const bool isCoding = nameLen == sizeof kCoding - 1 && strncasecmp(line, kCoding, nameLen) == 0;
    // A blank between a framing field's name and its colon is refused (RFC 9112, 5.1): a
    // proxy in front may read the field where this server would not.
    if ((isLength || isCoding) && nameEnd != colon) return kNetBadLength;
    if (isCoding) *transferCoding = true;
    if (isLength) {
      size_t v = 0;
      // Two fields that differ leave the body's end unknown, as does a value that is no
      // plain number: such a message cannot be framed (RFC 9112, 6.3).
      if (!ReadLengthValue(colon + 1, stop, &v) || (found && v != value)) return kNetBadLength;
      value = v;
      found = true;
    }
    line = eol;
  }
  *length = found ? value : 0;
  return found ? 1 : 0;
}

int ReadContentLength(const char* head, size_t n, size_t* length) {
  bool coding = false;
  return ReadFramingFields(head, n, length, &coding);
}

int GetContentLength(const char* text) {
  size_t n = 0;
  if (ReadContentLength(text, std::strlen(text), &n) != 1) return 0;
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int ScanRequestLine(const char* p, size_t n) {
  const char* end = p + n;
  const char* q = p;
  while (q < end && q - p <= kMaxMethod && *q >= 'A' && *q <= 'Z') ++q;
  if (q - p > kMaxMethod) return -1;
  if (q == end) return 0;
  if (q == p || *q++ != ' ') return -1;
  const char* target = q;
  while (q < end && *q != ' ' && *q != '\r' && *q != '\n' && *q != 0) ++q;
  if (q == end) return 0;
  if (q == target || *q++ != ' ') return -1;
  // "HTTP/1.", a digit and the line's end; '#' stands for the digit.
  static const char kTail[] = "HTTP/1.#\r\n";
  for (size_t i = 0; i < sizeof kTail - 1; ++i, ++q) {
    if (q == end) return 0;
    if (kTail[i] == '#' ? !IsDigit(*q) : *q != kTail[i]) return -1;
  }
  return 1;
}

bool BeginsWithRequestLine(const char* p, size_t n) { return ScanRequestLine(p, n) == 1; }

bool PutHttpField(char* out, size_t cap, const char* from, size_t n) {
  if (n + 1 > cap) return false;
  std::memcpy(out, from, n);
  out[n] = 0;
  return true;
}

size_t HttpHeadLength(const char* text, size_t n) {
  const char* blank = FindIn(text, text + n, "\r\n\r\n");
  return blank ? static_cast<size_t>(blank - text) + 4 : 0;
}

bool MayBeHttpRequest(const char* text, size_t n) {
  // Net packets begin with 0xDD 0xCC, or as hex text with "DDCC".
  static const char kHexStart[] = "DDCC";
  if (n && std::memcmp(text, kHexStart, n < 4 ? n : 4) == 0) return false;
  size_t i = 0;
  while (i < n && i <= kMaxMethod && text[i] >= 'A' && text[i] <= 'Z') ++i;
  if (i == n) return i > 0 && i <= kMaxMethod;  // a method still on its way
  return i > 0 && text[i] == ' ';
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
  int first = NetRecv(sock, reply.data(), kHttpArea);
  if (first <= 0) return first;
  // A head that comes in pieces (a server that writes its status line first) is waited for
  // whole, within the receive time-out and the area, before the answer is read.
  size_t got = static_cast<size_t>(first);
  const int recvMs = PlatTcpRecvTimeoutMs(sock);
  const NetDeadline d = NetDeadlineFromNow(static_cast<uint32_t>(recvMs > 0 ? recvMs : kHeadWaitMs));
  while (!HttpHeadLength(reply.data(), got) && got < kHttpArea) {
    int r = NetRecvBefore(sock, reply.data() + got, kHttpArea - got, d);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  const int n = static_cast<int>(got);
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
