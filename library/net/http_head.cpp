// The one reading of an HTTP/1.1 head (RFC 9112, 2.2, 3 and 5), for requests and for the
// client's answers: every path that looks at bytes as HTTP asks this scanner, so that no two
// places can disagree about where a head ends or what it says. It keeps its place between the
// pieces of a head, so each byte is looked at once (twice for a CR whose LF comes later).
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

// The scanner's places: where the byte it looks at next stands.
enum State {
  kEmptyLines,  // empty lines before the request line
  kMethod,
  kTarget,
  kVersion,     // "HTTP/1." and its digit
  kLineEnd,     // the request line's CR LF
  kFieldStart,  // a field line, or the empty line that ends the head
  kFieldName,
  kFieldValue,  // up to its CR LF
  kAnswerLine,  // a line of an answer, status line or field, up to its CR LF
  kDecided,     // result_ stands
};

// A byte that breaks the line structure: a NUL, a CR without its LF, an LF without its CR.
// Such a head cannot be framed the same way by every reader. 0 when the byte at i is none of
// them, -2 while a CR's partner has not come yet.
int LineFault(const char* p, size_t n, size_t i) {
  const char c = p[i];
  if (c == 0 || c == '\n') return kNetBadLength;
  if (c == '\r') {
    if (i + 1 >= n) return -2;
    return p[i + 1] == '\n' ? 0 : kNetBadLength;
  }
  return 0;
}

// Whether c goes on the run of the token under way (taken bytes of it so far): a method, a
// target, a field name or value.
bool InRun(int state, char c, size_t taken) {
  switch (state) {
    case kMethod: return IsUpper(c) && taken < kMaxMethod;
    case kTarget: return IsVisible(c);
    case kFieldName: return IsToken(c);
    case kFieldValue: return IsValueChar(c) || IsBlank(c);
    default: return false;
  }
}

// The value of an answer's Content-Length (p to end) as a C number: blanks, a sign, digits;
// false without digits.
bool ReadAnswerLength(const char* p, const char* end, long long* out) {
  while (p < end && (IsBlank(*p) || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')) ++p;
  bool minus = false;
  if (p < end && (*p == '+' || *p == '-')) minus = *p++ == '-';
  if (p == end || !IsDigit(*p)) return false;
  long long v = 0;
  for (; p < end && IsDigit(*p); ++p) v = v > (LLONG_MAX - 9) / 10 ? LLONG_MAX : v * 10 + (*p - '0');
  *out = minus ? -v : v;
  return true;
}
}  // namespace

// The result for the byte at i_, which does not fit where it stands: what breaks lines gives
// kNetBadLength, anything else `otherwise`.
HttpScan HttpHeadScanner::Refuse(const char* p, size_t n, int otherwise) {
  const int f = LineFault(p, n, i_);
  if (f == -2) {
    strayCr_ = true;
    return kHeadPartial;
  }
  h_.code = f ? f : otherwise;
  return kHeadBad;
}

// Expects CR LF at i_ and steps over it (*ok).
HttpScan HttpHeadScanner::Crlf(const char* p, size_t n, int otherwise, bool* ok) {
  *ok = false;
  if (p[i_] != '\r') return Refuse(p, n, otherwise);
  if (i_ + 1 >= n) return kHeadPartial;
  if (p[i_ + 1] != '\n') return Refuse(p, n, otherwise);
  i_ += 2;
  *ok = true;
  return kHeadPartial;
}

// A request's field line whose value ends at valueEnd, its CR LF passed.
void HttpHeadScanner::TakeField(const char* p, size_t valueEnd) {
  const char* name = p + nameAt_;
  const char* v = p + mark_;
  const char* e = p + valueEnd;
  if (NameIs(name, nameLen_, "content-length")) {
    size_t len = 0;
    // Two fields that differ leave the body's end unknown, as does a value that is no plain
    // number: such a message cannot be framed (RFC 9112, 6.3).
    if (!ReadLengthValue(v, e, &len) || (haveLength_ && len != h_.contentLength)) {
      h_.code = kNetBadLength;
      result_ = kHeadBad;
      return;
    }
    h_.contentLength = len;
    h_.hasLength = haveLength_ = true;
  } else if (NameIs(name, nameLen_, "transfer-encoding")) {
    h_.transferCoding = true;
  } else if (NameIs(name, nameLen_, "connection")) {
    if (ListHas(v, e, "close")) h_.close = true;
    if (ListHas(v, e, "keep-alive")) h_.keepAlive = true;
  } else if (NameIs(name, nameLen_, "sec-websocket-key") && !h_.wsKey) {
    h_.wsKey = true;
    h_.wsKeyAt = nameAt_;
    h_.wsKeyLen = valueEnd - nameAt_;
  }
}

// A field line of an answer, mark_ to i_ (its CR): only a Content-Length is read.
void HttpHeadScanner::TakeAnswerLine(const char* p) {
  static const char kName[] = "content-length:";
  const size_t len = i_ - mark_;
  if (len < sizeof kName - 1 || strncasecmp(p + mark_, kName, sizeof kName - 1) != 0) return;
  long long v = 0;
  const bool number = ReadAnswerLength(p + mark_ + sizeof kName - 1, p + i_, &v);
  // Only a length above 0 frames the body; two that differ leave its end to the peer's close.
  const size_t value = number && v > 0 ? static_cast<size_t>(v) : 0;
  if (lengthConflict_ || (haveLength_ && value != h_.contentLength)) {
    lengthConflict_ = true;
    h_.hasLength = false;
    h_.contentLength = 0;
    return;
  }
  haveLength_ = true;
  h_.contentLength = value;
  h_.hasLength = value > 0;
}

// One step at i_: kHeadPartial to go on (i_ moved, or the state changed) or to wait when i_ is
// at the end or on a CR whose partner is missing; any other value decides.
HttpScan HttpHeadScanner::Step(const char* p, size_t n) {
  const char c = p[i_];
  if (InRun(state_, c, i_ - mark_)) {
    ++i_;
    return kHeadPartial;
  }
  bool ok = false;
  switch (state_) {
    case kEmptyLines: {
      if (c != '\r' && c != '\n') {
        h_.skipped = i_;
        mark_ = i_;
        state_ = kMethod;
        return kHeadPartial;
      }
      const int f = LineFault(p, n, i_);
      if (f == -2) return kHeadPartial;
      if (f) return Refuse(p, n, kNetBadLength);
      i_ += 2;
      h_.skipped = i_;
      return kHeadPartial;
    }
    case kMethod:
      // Until a method and its blank have come, the bytes are no request at all.
      if (i_ == mark_ || c != ' ') return kHeadNot;
      h_.methodAt = mark_;
      h_.methodLen = i_ - mark_;
      mark_ = h_.targetAt = ++i_;
      state_ = kTarget;
      return kHeadPartial;
    case kTarget:
      if (i_ == mark_ || c != ' ') return Refuse(p, n, -1);
      h_.targetLen = i_ - mark_;
      ++i_;
      version_ = 0;
      state_ = kVersion;
      return kHeadPartial;
    case kVersion:
      if (version_ < sizeof kHttpVersion - 1) {
        if (c != kHttpVersion[version_]) return Refuse(p, n, -1);
      } else {
        if (!IsDigit(c)) return Refuse(p, n, -1);
        h_.minor = c - '0';
        state_ = kLineEnd;
      }
      ++version_;
      ++i_;
      return kHeadPartial;
    case kLineEnd: {
      HttpScan s = Crlf(p, n, -1, &ok);
      if (!ok) return s;
      h_.lineEnd = i_;
      state_ = kFieldStart;
      return kHeadPartial;
    }
    case kFieldStart:
      if (c == '\r' || c == '\n' || c == 0) {
        HttpScan s = Crlf(p, n, kNetBadLength, &ok);
        if (!ok) return s;
        h_.length = i_;
        // A request that says so, or one of HTTP/1.0 that does not ask to keep the
        // connection, is the connection's last (RFC 9112, 9.3 and 9.6).
        if (h_.close || (h_.minor == 0 && !h_.keepAlive)) h_.last = true;
        return kHeadWhole;
      }
      // A line that begins with a blank folds onto the one before it (obs-fold), or stands
      // between the request line and the fields: refused, never unfolded (RFC 9112, 5.2).
      mark_ = nameAt_ = i_;
      state_ = kFieldName;
      return kHeadPartial;
    case kFieldName:
      // A field name runs right up to its colon: a blank before it is refused (5.1).
      if (i_ == mark_ || c != ':') return Refuse(p, n, kNetBadLength);
      nameLen_ = i_ - mark_;
      mark_ = ++i_;
      state_ = kFieldValue;
      return kHeadPartial;
    case kFieldValue: {
      const size_t valueEnd = i_;
      HttpScan s = Crlf(p, n, kNetBadLength, &ok);
      if (!ok) return s;
      state_ = kFieldStart;
      TakeField(p, valueEnd);
      return result_;
    }
    case kAnswerLine:
      // A NUL ends the text a C reader of the answer sees: no end of the head within it.
      if (c == 0) {
        h_.code = kNetBadLength;
        return kHeadBad;
      }
      if (c != '\r') {
        ++i_;
        return kHeadPartial;
      }
      if (i_ + 1 >= n) return kHeadPartial;
      if (p[i_ + 1] != '\n') {
        ++i_;
        return kHeadPartial;
      }
      if (i_ == mark_ && mark_ > 0) {
        h_.length = i_ + 2;
        return kHeadWhole;
      }
      if (mark_ > 0) TakeAnswerLine(p);
      i_ += 2;
      mark_ = i_;
      return kHeadPartial;
  }
  return result_;
}

HttpScan HttpHeadScanner::Scan(const char* p, size_t n) {
  if (state_ == kDecided) return result_;
  if (i_ == 0 && state_ == kEmptyLines && answer_) state_ = kAnswerLine;
  strayCr_ = false;
  for (;;) {
    if (i_ >= n) return kHeadPartial;
    const size_t at = i_;
    const int state = state_;
    HttpScan s = Step(p, n);
    if (s != kHeadPartial) {
      result_ = s;
      state_ = kDecided;
      return s;
    }
    // Neither moved nor changed place: the step waits for the byte behind i_.
    if (i_ == at && state_ == state) return kHeadPartial;
  }
}

HttpScan ScanHttpHead(const char* p, size_t n, HttpHead* h, bool answer) {
  HttpHeadScanner s(answer);
  HttpScan r = s.Scan(p, n);
  *h = s.Head();
  return r;
}

int RequestLineAhead(const char* p, size_t n) {
  HttpHeadScanner s;
  return RequestLineAhead(s, p, n);
}

int RequestLineAhead(HttpHeadScanner& scanner, const char* p, size_t n) {
  HttpScan s = scanner.Scan(p, n);
  const HttpHead& h = scanner.Head();
  if (h.lineEnd) return 1;
  // A CR where none can stand ends any hope of a request line now, whatever follows it.
  if (s != kHeadPartial || scanner.StrayCr()) return -1;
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
