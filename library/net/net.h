// Network services: net packets (0xDD 0xCC), the socket server that tells net-packet,
// WebSocket and HTTP peers apart, the HTTP client and response, and the WebSocket and
// SHA-1 routines under them. Nothing here starts a thread: the application loops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/kestrum_api.h"
#include "library/link/connection.h"

// The exported calls are declared in the public header <kestrum/kestrum.h>.

// Result codes of the network calls besides socket-level values.
enum {
  kNetTimeout = -11,    // a partial message did not complete in time
  kNetNoMemory = -18,   // no working memory, or a message larger than its area
  kNetNoStart = -48,    // no 0xDD 0xCC in the input
  kNetBadSum = -49,     // checksum differs, or the header contradicts itself
  kNetShort = -50,      // input shorter than its packet
  kNetHeadersTooLarge = -51,  // HTTP header lines that do not fit the first-read area
  kNetBadLength = -52,        // an HTTP Content-Length that is no plain number, or two that differ
  kNetTransferCoding = -53,   // an HTTP request with a Transfer-Encoding field (no coding is decoded)
};

enum {
  kNetHeaderSize = 6,     // magic, S, C, u16 L
  kNetMinData = 16,       // a sent packet carries at least 16 data bytes
  kNetMaxSendData = 65528,
};

// --- net packets ---
// Parses one packet like FV_NetPackParse; dataCap bounds the data text (0: unbounded). A
// text that would not fit gives kNetNoMemory. Without tellMissing a short packet leaves
// dataOut alone: a receive that collects the rest keeps the caller's text there (the
// format of an image) for the parse of the whole packet.
int NetPackParse(char* packet, int len, char* cmdOut, char* snOut, char* dataOut, size_t dataCap,
                 bool tellMissing = true);
// Builds the packet of FV_SocketSendPack into out (room bytes); returns its length, or
// kNetNoMemory when the data does not fit. *dataLenOut gets the data length before padding.
int NetPackBuild(int cmd, const char* data, uint8_t* out, size_t room, int* dataLenOut);
// The data text of command 15: the image in the form the text already in out names.
int NetImageText(const uint8_t* data, size_t n, char* out, size_t cap);
// How many bytes the packet at the start of p (n of them) takes on the wire: L + 8 for a
// binary one, 2 (L + 8) characters for one written as hex text ("DDCC..."; characters 9 to 12
// spell L, low byte first). While its header is cut short: 0, and *headerBytes gets the bytes
// that tell the length (6, or 12 characters). -1 when the bytes begin no packet that can be
// framed that way (neither 0xDD 0xCC nor "DDCC" and hex digits).
long NetPackFrame(const uint8_t* p, size_t n, size_t* headerBytes);

// Before each further piece of a packet: the acknowledgement that a networked device sending
// an image waits for, when the held bytes are such a packet.
void AckImagePiece(NetConn& c);
// The outputs of a net packet's parse (see NetPackParse).
struct NetPackOut {
  char* cmd;
  char* sn;
  char* data;
  size_t dataCap;
};
// The one partial-packet loop, of the accept and of the receive: waits, within the deadline,
// until the packet at the start of the connection's held bytes is whole and parses it into
// out. A packet its header frames (NetPackFrame) is waited for to its length, nothing past it
// taken; bytes that begin no header are read as the parser reads them: first what is held
// (within limit) at the accept, or 24 bytes at a receive (limit SIZE_MAX), then up to 1500
// more at a time. Gives the parse result and takes the bytes it covers (with
// the line ends behind a packet written as hex text); with keepUnparsed a result below 0
// leaves them held. kNetTimeout, nothing taken, when the packet did not come whole in time;
// kNetNoMemory, nothing taken, for one longer than limit (SIZE_MAX: none).
int TakeNetPack(NetConn& c, const NetDeadline& d, size_t limit, const NetPackOut& out, bool keepUnparsed);
// The time a net packet has from its first byte to come whole, at the accept or a receive.
enum { kNetPackMs = 3000 };
// The net-packet receive of FV_SocketRecvPack on the connection; dataCap bounds the data text
// (0: unbounded). The text already in dataOut holds until the packet is whole (see
// NetPackParse). A packet is taken off exactly: its header tells its length, so what follows
// stays for the next receive, and a packet that does not come whole in time ends the
// connection's reading. Line ends behind a packet written as hex text are skipped.
int RecvNetPack(NetConn& c, char* cmdOut, char* snOut, char* dataOut, size_t dataCap);
// Asks the networked device on socket for its template (command 3), holding its connection,
// and writes it to templateOut as Base64 text of the library's export form: the text's
// length, -1 for an answer of another command, minus the vein library's code when it refuses
// the template, kNetTimeout when no answer came.
int NetFetchTemplate(int socket, char* templateOut);
// One message of FV_SocketSendPack on the connection, in its kind.
int SendPack(NetConn& c, int cmd, const char* data);

// --- HTTP ---
enum { kHttpTargetMax = 255 };  // the longest method or target an area of 256 bytes holds
// What the head scanner made of bytes (ScanHttpHead).
enum HttpScan {
  kHeadNot = -1,     // no request: the bytes do not begin with a method and its blank
  kHeadPartial = 0,  // a head that has not ended yet
  kHeadWhole = 1,    // a whole head (HttpHead::length bytes)
  kHeadBad = 2,      // a head that breaks the grammar: HttpHead::code tells how
};
// One HTTP head as the scanner read it; offsets count from the first byte scanned.
struct HttpHead {
  size_t skipped = 0;   // empty lines before the request line
  size_t methodAt = 0, methodLen = 0;
  size_t targetAt = 0, targetLen = 0;
  size_t lineEnd = 0;   // the bytes up to the request line's end, 0 until it is whole
  size_t length = 0;    // the bytes of the whole head, its empty line included
  int minor = -1;       // HTTP/1.<minor>
  // With kHeadBad: kNetBadLength for a head that cannot be framed alike by every reader (a
  // NUL, a CR or LF on its own, a field line that begins with a blank or lacks its colon, a
  // Content-Length that is no number or two that differ), -1 for a request line off the
  // grammar.
  int code = 0;
  bool hasLength = false;
  size_t contentLength = 0;  // SIZE_MAX at most
  bool transferCoding = false;
  bool close = false, keepAlive = false;  // tokens of the Connection field
  bool last = false;  // the connection's last request (it asks to close, or is HTTP/1.0 without keep-alive)
  // The first field line named Sec-WebSocket-Key (any case), without its line end.
  bool wsKey = false;
  size_t wsKeyAt = 0, wsKeyLen = 0;
};
// Reads a head as its bytes come, by RFC 9112's grammar: empty lines, then a request line (a
// method of capital letters, one blank, a target of visible characters, one blank, "HTTP/1."
// and a digit, CR LF); then field lines, a token name right before its colon, to the empty
// line. Fields seen so far are read also while the head has not ended.
// An answer (the client's) is read as small devices write it: a status line and field lines,
// each anything up to its CR LF, to the empty line; of the fields only Content-Length counts,
// its value read as a C number (blanks, a sign, digits), and two that differ leave it unknown.
// Each call is handed the same bytes as the one before it and perhaps more behind them, and
// goes on at the byte where the last one stopped: a head that comes in many pieces is looked at
// once, not once a piece.
class HttpHeadScanner {
 public:
  explicit HttpHeadScanner(bool answer = false) : answer_(answer) {}
  HttpScan Scan(const char* p, size_t n);
  const HttpHead& Head() const { return h_; }
  // A partial request line that stopped on a CR where no CR can stand: the byte behind it only
  // picks the refusal's code.
  bool StrayCr() const { return strayCr_; }

 private:
  HttpScan Refuse(const char* p, size_t n, int otherwise);
  HttpScan Crlf(const char* p, size_t n, int otherwise, bool* ok);
  HttpScan Step(const char* p, size_t n);
  void TakeField(const char* p, size_t valueEnd);
  void TakeAnswerLine(const char* p);

  bool answer_;
  int state_ = 0;
  size_t i_ = 0;     // the next byte to look at
  size_t mark_ = 0;  // where the token (or line) under way began
  size_t nameAt_ = 0, nameLen_ = 0, version_ = 0;
  bool haveLength_ = false, lengthConflict_ = false, strayCr_ = false;
  HttpScan result_ = kHeadPartial;
  HttpHead h_;
};
// The scanner over the n bytes at p at once.
HttpScan ScanHttpHead(const char* p, size_t n, HttpHead* h, bool answer = false);
// Whether the bytes at p (n of them) begin a request line: 1 a whole one, 0 one still on its
// way that is worth waiting for (a method that clients pipeline, or the first letters of one,
// and a target that fits its area), -1 neither. With a scanner of its own, handed the same
// bytes again as more come, each is looked at once.
int RequestLineAhead(const char* p, size_t n);
int RequestLineAhead(HttpHeadScanner& s, const char* p, size_t n);
// Copies n characters and a terminator into a field of cap bytes; false (nothing written)
// when they would not fit.
bool PutHttpField(char* out, size_t cap, const char* from, size_t n);
// Reads the head at the start of the connection's held bytes as it comes, asleep between the
// pieces, within the deadline and an area of cap bytes: what the scanner made of it. For a
// head that did not end, *code tells why: kNetHeadersTooLarge when the area filled first,
// kNetTimeout when the peer stopped sending or the time ran out, 0 when the peer ended before
// sending anything, -1 on a socket error.
HttpScan ReadHttpHead(NetConn& c, const NetDeadline& d, size_t cap, HttpHead* h, int* code, bool answer = false);
// Takes exactly one request off the connection: its head, and the body its framing gives it
// (its Content-Length, or without one the text to the next blank line unless the next request
// line follows; bytes that may still become one wait a while for their line's end). The
// deadline bounds the whole request, head and body. Areas hold methodCap, targetCap and
// bodyCap bytes. Returns the body length; 0 when the peer closed before sending; -1 when the
// bytes are no request or its request line breaks the grammar; kNetNoMemory when a field or
// the body would not fit (the request's body is taken off too); kNetTimeout when it was not
// whole in time; kNetHeadersTooLarge; kNetBadLength for a head that cannot be framed;
// kNetTransferCoding for a Transfer-Encoding field. Where a refused request's end is not
// known, the connection's reading ends refused: what follows cannot be trusted. A request
// that is the connection's last ends its reading once it is taken, and so does one whose body
// was taken without a blank line behind it (where a next request would begin is not known).
int RecvHttpRequest(NetConn& c, const NetDeadline& d, char* method, size_t methodCap, char* target,
                    size_t targetCap, char* body, size_t bodyCap);
// The Content-Length of a head's text (a request or an answer), 0 without one or for one
// that cannot be read, INT_MAX at most.
int GetContentLength(const char* text);
// Splits a URL into host (without port), port (80 by default) and path; -1 for a host or
// path longer than 255 characters. Areas hold 256 bytes.
int SplitUrl(const char* url, char* host, int* port, char* path);
// The header block of the "200 OK" response for a body of bodyLength bytes, blank line included.
std::string HttpResponseHead(size_t bodyLength);
int SendHttpResponse(NetConn& c, const char* body);
// The client's reading of a response: a "200" status puts the body (what arrives of it, at
// most 65536 bytes) into bodyIo (65537 bytes) and gives its length; any other answer leaves
// bodyIo alone and gives the byte count of the first receive.
int HttpReadResponse(NetConn& c, char* bodyIo);

// --- WebSocket ---
// Header of one frame as read.
struct WsFrameHeader {
  uint8_t first;      // the whole first byte
  uint8_t opcode;     // bits 0 to 3
  uint8_t mask;       // 1 when the payload is masked
  uint64_t length;    // payload length
  uint8_t key[4];     // masking key
};
enum { kWsFrameArea = 65536 };
int ReadCrlfLine(int position, char* lineOut, const char* text);
int WebSocketHandshake(char* request, int length);
int ReadWsFrameHeader(int socket, WsFrameHeader* h);
// Reads one frame into buffer (kWsFrameArea bytes) and returns its opcode (0 when FIN is
// clear). A ping is answered with a pong of the same payload and a close with a close of
// the peer's status code. -1 on a failed receive or send, and for a frame that breaks the
// protocol (unmasked, a fragmented or over-long control frame, a bad close code: close
// 1002) or does not fit the area (close 1009); the connection's reading ends then and it is
// shut down.
int ReadWsFrame(NetConn& c, char* buffer);
void UnmaskWsPayload(char* payload, int length, const char* key);
int BuildWsFrame(int mask, int capacity, int opcode, const char* payload, unsigned length, char* out);
void RandomMaskKey(char* out, unsigned count);
int SendWsText(NetConn& c, const char* text);
// A close frame with the status code (none for 0); the send result, -1 on failure.
int SendWsClose(NetConn& c, unsigned code);

// --- SHA-1 ---
struct Sha1Context {
  uint32_t h[5];
  uint32_t blocks;     // 64-byte blocks absorbed
  uint8_t buf[64];     // block being filled; the digest after Sha1Final
  uint32_t pending;    // bytes waiting in buf
};
void Sha1Init(Sha1Context* c);
void Sha1Update(Sha1Context* c, const char* data, unsigned length);
void Sha1Final(Sha1Context* c);
void Sha1Digest(const char* data, char* digestOut, unsigned length);

// --- internal helpers of the server ---
// Sends the 4-byte acknowledgement 01 00 00 00.
int SendAck(NetConn& c);
// Terminal text of a WebSocket peer: command text and value (at most KESTRUM_NET_DATA_MAX - 1
// characters, else kNetNoMemory and nothing written); see FV_SocketRecvPack.
int ParseTerminalText(const char* text, char* cmdOut, char* dataOut);
