// Network services: net packets (0xDD 0xCC), the socket server that tells net-packet,
// WebSocket and HTTP peers apart, the HTTP client and response, and the WebSocket and
// SHA-1 routines under them. Nothing here starts a thread: the application loops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "library/kestrum_api.h"
#include "library/net/socket_kind.h"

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
// Bytes of a whole binary packet whose first bytes are at p (n of them): 0 when the header
// is not complete or the magic is missing.
size_t NetPackLength(const uint8_t* p, size_t n);

// The net-packet receive of FV_SocketRecvPack; dataCap bounds the data text (0: unbounded).
// The text already in dataOut holds until the packet is whole (see NetPackParse).
int RecvNetPack(int socket, char* cmdOut, char* snOut, char* dataOut, size_t dataCap);
// Asks the networked device on socket for its template (command 3) and writes it to
// templateOut as Base64 text of the library's export form: the text's length, -1 for an
// answer of another command, minus the vein library's code when it refuses the template,
// kNetTimeout when no answer came.
int NetFetchTemplate(int socket, char* templateOut);

// --- HTTP ---
struct NetDeadline;
// Copies n characters and a terminator into a field of cap bytes; false (nothing written)
// when they would not fit.
bool PutHttpField(char* out, size_t cap, const char* from, size_t n);
// The bytes of the header block that begins text (n bytes): request line, header lines and
// the blank line; 0 while the blank line has not come.
size_t HttpHeadLength(const char* text, size_t n);
// True when text (n bytes) can be the beginning of an HTTP request: a method of capital
// letters and a blank, or the first letters of one; never the start of a net packet
// (0xDD 0xCC, or "DDCC" as hex text).
bool MayBeHttpRequest(const char* text, size_t n);
// Whether text (n bytes) begins with a request line: a method of capital letters, a target,
// "HTTP/1." and a digit, each after one blank, and the line's end. 1 when a whole one stands
// there, 0 when the bytes so far could still grow into one, -1 when they cannot.
int ScanRequestLine(const char* text, size_t n);
bool BeginsWithRequestLine(const char* text, size_t n);
// Looks at the request waiting on socket (have bytes already peeked into area, cap bytes)
// until its header block is whole, asleep between the pieces: the bytes peeked (area
// NUL-terminated); the same when they cannot begin a request; kNetHeadersTooLarge when the
// area fills first; kNetTimeout when the peer stops sending or the deadline passes first; 0
// when the peer closed before sending; -1 on a socket error. seen (when given) gets the count
// of bytes looked at, also with a code.
int PeekHttpHead(int socket, char* area, size_t cap, int have, const NetDeadline& d, int* seen = nullptr);
// Takes exactly one request off the socket: its header block and its Content-Length of body
// (without one, the body runs to the next blank line unless the next request follows). Each
// piece of the body waits at most the deadline's piece time (the socket's receive time-out
// unless it names one), the whole at most until the deadline. Areas hold methodCap,
// targetCap and bodyCap bytes. Returns the body length; 0 when the peer closed before
// sending; -1 when the bytes are not a request (they are dropped); kNetNoMemory when the
// body or a field would not fit (the request's body is taken off within the deadline);
// kNetTimeout when it was not whole in time; kNetHeadersTooLarge; kNetBadLength when its
// framing fields cannot be read; kNetTransferCoding for a Transfer-Encoding field. Where the
// refused request's end is not known (a timeout, header lines too large, framing fields
// that cannot be read, a transfer coding, a length beyond 2^31 - 1, a body that did not come
// in time) the socket is marked refused (socket_kind.h): what follows cannot be trusted.
int RecvHttpRequest(int socket, char* area, size_t cap, int have, const NetDeadline& d, char* method,
                    size_t methodCap, char* target, size_t targetCap, char* body, size_t bodyCap);
// Refuses a request whose end is not known: the seen bytes of it are taken off, and the
// socket is marked refused (socket_kind.h), so later receives give -1.
void RefuseUnframed(int socket, size_t seen);
// 1 when the text (n bytes) has the form of a request: "HTTP", a method and target ended
// by blanks, and the blank line that ends the headers.
int IsHttpRequestText(const char* text, int n);
// The framing fields of a header block (head, n bytes, from its first line on; field names
// in any case): 1 and *length for a Content-Length, 0 without one (*length 0), kNetBadLength
// for a value that is not a plain decimal number (a list of one number repeated counts as
// that number), for two fields that differ, and for a Content-Length or Transfer-Encoding
// field with a blank before its colon. *transferCoding tells whether a Transfer-Encoding
// field stands there. A number too large for size_t gives SIZE_MAX.
int ReadFramingFields(const char* head, size_t n, size_t* length, bool* transferCoding);
// The same for the Content-Length alone.
int ReadContentLength(const char* head, size_t n, size_t* length);
// The Content-Length of a header text, 0 without one or for one that cannot be read, INT_MAX
// at most.
int GetContentLength(const char* text);
// Splits a URL into host (without port), port (80 by default) and path; -1 for a host or
// path longer than 255 characters. Areas hold 256 bytes.
int SplitUrl(const char* url, char* host, int* port, char* path);
// The header block of the "200 OK" response for a body of bodyLength bytes, blank line included.
std::string HttpResponseHead(size_t bodyLength);
int SendHttpResponse(int socket, const char* body);
// The client's reading of a response: a "200" status puts the body (what arrives of it, at
// most 65536 bytes) into bodyIo (65537 bytes) and gives its length; any other answer leaves
// bodyIo alone and gives the byte count of the first receive.
int HttpReadResponse(int socket, char* bodyIo);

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
// 1002) or does not fit the area (close 1009); the connection is shut down then.
int ReadWsFrame(int socket, char* buffer);
void UnmaskWsPayload(char* payload, int length, const char* key);
int BuildWsFrame(int mask, int capacity, int opcode, const char* payload, unsigned length, char* out);
void RandomMaskKey(char* out, unsigned count);
int SendWsText(int socket, const char* text);
// A close frame with the status code (none for 0); the send result, -1 on failure.
int SendWsClose(int socket, unsigned code);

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
int SendAck(int socket);
// Terminal text of a WebSocket peer: command text and value (at most KESTRUM_NET_DATA_MAX - 1
// characters, else kNetNoMemory and nothing written); see FV_SocketRecvPack.
int ParseTerminalText(const char* text, char* cmdOut, char* dataOut);
// The partial-packet loop: buf holds have bytes of a packet (area of cap bytes); more are
// received until the packet parses, an error shows or about 3 seconds pass (kNetTimeout).
// dataOut is written only by the parse of the whole packet.
int CollectNetPack(int socket, char* buf, size_t have, size_t cap, char* cmdOut, char* snOut, char* dataOut,
                   size_t dataCap);
