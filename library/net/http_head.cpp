// The one reading of an HTTP/1.1 head (RFC 9112, 2.2, 3 and 5), for requests and for the
// client's answers: every path that looks at bytes as HTTP asks this scanner, so that no two
// places can disagree about where a head ends or what it says.
#include <climits>
#include <cstdint>
#include <cstring>

#include <strings.h>

#include "library/net/net.h"

namespace {
enum { kMaxMethod = 20 };
const char kHttpVersion[] = "HTTP/1.";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Visible characters of a request target.
bool IsVisible(char c) { return c > 0x20 && c < 0x7F; }
// Token characters of a field name (RFC 9110, 5.6.2).
bool IsToken(char c) {
  if ((c >= 'a' && c <= 'z') || IsUpper(c) || IsDigit(c)) return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}
// Characters of a field value besides blanks: visible ones and bytes of 0x80 and above.
bool IsValueChar(char c) { return IsVisible(c) || static_cast<unsigned char>(c) >= 0x80; }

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

// Whether the comma-separated list of tokens p to end holds `token` (any case).
bool ListHas(const char* p, const char* end, const char* token) {
  const size_t n = std::strlen(token);
  while (p < end) {
    while (p < end && (IsBlank(*p) || *p == ',')) ++p;
    const char* item = p;
    while (p < end && *p != ',') ++p;
    const char* itemEnd = p;
    while (itemEnd > item && IsBlank(itemEnd[-1])) --itemEnd;
    if (static_cast<size_t>(itemEnd - item) == n && strncasecmp(item, token, n) == 0) return true;
  }
  return false;
}

bool NameIs(const char* name, size_t len, const char* what) {
  return len == std::strlen(what) && strncasecmp(name, what, len) == 0;
}

struct Scanner {
  const char* p;
  size_t n;
  size_t i = 0;
  HttpHead* h;

  bool AtEnd() const { return i >= n; }
  // A byte that breaks the line structure: a NUL, a CR without its LF, an LF without its CR.
  // Such a head cannot be framed the same way by every reader. 0 when the byte at i is none
  // of them, or when a CR's partner has not come yet (-2).
  int LineFault() const {
    const char c = p[i];
    if (c == 0 || c == '\n') return kNetBadLength;
    if (c == '\r') {
      if (i + 1 >= n) return -2;
      return p[i + 1] == '\n' ? 0 : kNetBadLength;
    }
    return 0;
  }
  // The result for a byte that does not fit where it stands: what breaks lines gives -52,
  // anything else the fault `otherwise`.
  HttpScan Refuse(int otherwise) {
    const int f = LineFault();
    if (f == -2) return kHeadPartial;
    h->code = f ? f : otherwise;
    return kHeadBad;
  }
  // Expects CR LF at i.
  HttpScan Crlf(bool* ok, int otherwise) {
    *ok = false;
    if (AtEnd()) return kHeadPartial;
    if (p[i] != '\r') return Refuse(otherwise);
    if (i + 1 >= n) return kHeadPartial;
    if (p[i + 1] != '\n') return Refuse(otherwise);
    i += 2;
    *ok = true;
    return kHeadPartial;
  }

  HttpScan RequestLine() {
    // Empty lines before the request line are skipped (RFC 9112, 2.2).
    while (!AtEnd() && (p[i] == '\r' || p[i] == '\n')) {
      const int f = LineFault();
      if (f == -2) return kHeadPartial;
      if (f) return Refuse(kNetBadLength);
      i += 2;
    }
    h->skipped = i;
    const size_t method = i;
    while (!AtEnd() && IsUpper(p[i]) && i - method < kMaxMethod) ++i;
    if (AtEnd()) return kHeadPartial;
    // Until a method and its blank have come, the bytes are no request at all.
    if (i == method || p[i] != ' ') return kHeadNot;
    h->methodAt = method;
    h->methodLen = i - method;
    ++i;
    const size_t target = i;
    h->targetAt = target;
    while (!AtEnd() && IsVisible(p[i])) ++i;
    if (AtEnd()) return kHeadPartial;
    if (i == target || p[i] != ' ') return Refuse(-1);
    h->targetLen = i - target;
    ++i;
    for (size_t k = 0; k < sizeof kHttpVersion - 1; ++k, ++i) {
      if (AtEnd()) return kHeadPartial;
      if (p[i] != kHttpVersion[k]) return Refuse(-1);
    }
    if (AtEnd()) return kHeadPartial;
    if (!IsDigit(p[i])) return Refuse(-1);
    h->minor = p[i] - '0';
    ++i;
    bool ok;
    HttpScan s = Crlf(&ok, -1);
    if (!ok) return s;
    h->lineEnd = i;
    return kHeadWhole;
  }

  // The status line of an answer: anything up to its CR LF.
  HttpScan StatusLine() {
    while (!AtEnd() && p[i] != '\r' && p[i] != '\n' && p[i] != 0) ++i;
    if (AtEnd()) return kHeadPartial;
    bool ok;
    HttpScan s = Crlf(&ok, kNetBadLength);
    return ok ? kHeadWhole : s;
  }

  // Field lines up to the empty line that ends the head.
  HttpScan Fields() {
    bool haveLength = false;
    for (;;) {
      if (AtEnd()) return kHeadPartial;
      if (p[i] == '\r' || p[i] == '\n' || p[i] == 0) {
        bool ok;
        HttpScan s = Crlf(&ok, kNetBadLength);
        if (!ok) return s;
        h->length = i;
        return kHeadWhole;
      }
      // A line that begins with a blank folds onto the one before it (obs-fold), or stands
      // between the request line and the fields: refused, never unfolded (RFC 9112, 5.2).
      const size_t name = i;
      while (!AtEnd() && IsToken(p[i])) ++i;
      if (AtEnd()) return kHeadPartial;
      // A field name runs right up to its colon: a blank before it is refused (5.1).
      if (i == name || p[i] != ':') return Refuse(kNetBadLength);
      const size_t nameLen = i - name;
      ++i;
      const size_t value = i;
      while (!AtEnd() && (IsValueChar(p[i]) || IsBlank(p[i]))) ++i;
      if (AtEnd()) return kHeadPartial;
      const size_t valueEnd = i;
      bool ok;
      HttpScan s = Crlf(&ok, kNetBadLength);
      if (!ok) return s;
      const char* v = p + value;
      const char* e = p + valueEnd;
      if (NameIs(p + name, nameLen, "content-length")) {
        size_t len = 0;
        // Two fields that differ leave the body's end unknown, as does a value that is no
        // plain number: such a message cannot be framed (RFC 9112, 6.3).
        if (!ReadLengthValue(v, e, &len) || (haveLength && len != h->contentLength)) {
          h->code = kNetBadLength;
          return kHeadBad;
        }
        h->contentLength = len;
        h->hasLength = haveLength = true;
      } else if (NameIs(p + name, nameLen, "transfer-encoding")) {
        h->transferCoding = true;
      } else if (NameIs(p + name, nameLen, "connection")) {
        if (ListHas(v, e, "close")) h->close = true;
        if (ListHas(v, e, "keep-alive")) h->keepAlive = true;
      }
    }
  }
};
}  // namespace

HttpScan ScanHttpHead(const char* p, size_t n, HttpHead* h, bool answer) {
  *h = HttpHead{};
  Scanner s{p, n, 0, h};
  HttpScan r = answer ? s.StatusLine() : s.RequestLine();
  if (r != kHeadWhole) return r;
  r = s.Fields();
  if (r != kHeadWhole) return r;
  // A request that says so, or one of HTTP/1.0 that does not ask to keep the connection, is
  // the connection's last (RFC 9112, 9.3 and 9.6).
  if (!answer && (h->close || (h->minor == 0 && !h->keepAlive))) h->last = true;
  return kHeadWhole;
}

int RequestLineAhead(const char* p, size_t n) {
  HttpHead h;
  HttpScan s = ScanHttpHead(p, n, &h, false);
  if (h.lineEnd) return 1;
  if (s != kHeadPartial) return -1;
  // Still on its way: worth waiting for when it may become the line of a method that
  // clients pipeline, with a target that fits its area.
  static const char* const kPipelined[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  const char* m = p + h.skipped;
  size_t letters = h.methodLen;
  if (!letters)
    while (h.skipped + letters < n && IsUpper(m[letters])) ++letters;
  bool pipelined = false;
  for (const char* known : kPipelined) {
    const size_t len = std::strlen(known);
    if (h.methodLen ? letters == len : letters <= len) pipelined |= std::memcmp(m, known, letters) == 0;
  }
  if (!pipelined) return -1;
  const size_t target = h.targetLen ? h.targetLen : h.targetAt ? n - h.targetAt : 0;
  return target > kHttpTargetMax ? -1 : 0;
}

int GetContentLength(const char* text) {
  HttpHead h;
  if (ScanHttpHead(text, std::strlen(text), &h, true) == kHeadBad || !h.hasLength) return 0;
  return h.contentLength > INT_MAX ? INT_MAX : static_cast<int>(h.contentLength);
}
