// The head scanner on its own: what it makes of a head, with the code of a refusal, and which
// bytes behind a request without a length are worth waiting for as the next request line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "library/net/net.h"

namespace {

// Everything the scanner tells of a head, for comparing two readings.
std::string Told(HttpScan s, const HttpHead& h) {
  // Every field is joined into one string, so a mismatch prints all of them at once.
  return std::to_string(s) + " skipped " + std::to_string(h.skipped) + " method " + std::to_string(h.methodAt) + "+" +
         std::to_string(h.methodLen) + " target " + std::to_string(h.targetAt) + "+" + std::to_string(h.targetLen) +
         " line " + std::to_string(h.lineEnd) + " length " + std::to_string(h.length) + " minor " +
         std::to_string(h.minor) + " code " + std::to_string(h.code) + " cl " + std::to_string(h.hasLength) + ":" +
         std::to_string(h.contentLength) + " te " + std::to_string(h.transferCoding) + " conn " +
         std::to_string(h.close) + std::to_string(h.keepAlive) + std::to_string(h.last) + " key " +
         std::to_string(h.wsKey) + ":" + std::to_string(h.wsKeyAt) + "+" + std::to_string(h.wsKeyLen);
}

// Three outcomes are told apart. kHeadNot is for bytes that cannot begin a request line at all (a
// lower-case method, no method, no blank after it). Code -1 is for a line that begins like a
// request but breaks the grammar later. kNetBadLength is for field lines or lengths that could
// frame the message in two ways.
TEST(HttpHead, ScansByTheGrammar) {
  struct Case {
    const char* name;
    std::string head;
    HttpScan scan;
    int code;  // with kHeadBad
  } cases[] = {
      {"plain", "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", kHeadWhole, 0},
      {"empty lines first", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n", kHeadWhole, 0},
      {"cut in the request line", "GET /a HT", kHeadPartial, 0},
      {"cut between CR and LF", "GET /a HTTP/1.1\r\nHost: x\r", kHeadPartial, 0},
      {"lower-case method", "get /a HTTP/1.1\r\n\r\n", kHeadNot, 0},
      {"no method", " /a HTTP/1.1\r\n\r\n", kHeadNot, 0},
      {"no blank behind the method", "GET/a HTTP/1.1\r\n\r\n", kHeadNot, 0},
      {"two blanks", "GET  /a HTTP/1.1\r\n\r\n", kHeadBad, -1},
      {"blank in the target", "GET /a b HTTP/1.1\r\n\r\n", kHeadBad, -1},
      {"version with a tail", "GET /a HTTP/1.1x\r\n\r\n", kHeadBad, -1},
      {"no version", "GET /aHTTP/1.1\r\nX: y\r\n\r\n", kHeadBad, -1},
      {"CR in the target", "GET /a\rb HTTP/1.1\r\n\r\n", kHeadBad, kNetBadLength},
      {"bare LF behind the request line", "GET /a HTTP/1.1\nHost: x\r\n\r\n", kHeadBad, kNetBadLength},
      {"bare LF behind a field", "POST /a HTTP/1.1\r\nHost: x\nContent-Length: 3\r\n\r\n", kHeadBad, kNetBadLength},
      {"bare CR behind a field", "POST /a HTTP/1.1\r\nHost: x\rContent-Length: 3\r\n\r\n", kHeadBad, kNetBadLength},
      {"NUL in a value", std::string("GET /a HTTP/1.1\r\nHost: x\0y\r\n\r\n", 30), kHeadBad, kNetBadLength},
      {"fold", "GET /a HTTP/1.1\r\nHost: x\r\n Content-Length: 3\r\n\r\n", kHeadBad, kNetBadLength},
      {"tab fold", "GET /a HTTP/1.1\r\nHost: x\r\n\tmore\r\n\r\n", kHeadBad, kNetBadLength},
      {"blank behind the request line", "GET /a HTTP/1.1\r\n Host: x\r\n\r\n", kHeadBad, kNetBadLength},
      {"no colon", "GET /a HTTP/1.1\r\nHost x\r\n\r\n", kHeadBad, kNetBadLength},
      {"blank before the colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", kHeadBad, kNetBadLength},
      {"two lengths that differ", "POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", kHeadBad,
       kNetBadLength},
      {"a length that is no number", "POST /a HTTP/1.1\r\nContent-Length: 3x\r\n\r\n", kHeadBad, kNetBadLength},
  };
  for (const Case& c : cases) {
    HttpHead h;
    EXPECT_EQ(ScanHttpHead(c.head.data(), c.head.size(), &h), c.scan) << c.name;
    // The code is only checked for kHeadBad; for the other outcomes it is left unchecked.
    if (c.scan == kHeadBad) {
      EXPECT_EQ(h.code, c.code) << c.name;
    }
    if (c.scan == kHeadWhole) {
      // The length counts skipped empty lines too. "empty lines first" is 4+15+2+2 = 23 bytes, the
      // whole string.
      EXPECT_EQ(h.length, c.head.size()) << c.name;
    }
  }
}

// Field names and Connection tokens are matched without regard to case, and each token whole, so
// "closed" is not "close". A list of equal lengths counts as one. HTTP/1.0 is last unless
// keep-alive is given.
TEST(HttpHead, ReadsTheFieldsThatFrameAndEndAConnection) {
  struct Case {
    const char* name;
    std::string head;
    bool hasLength;
    size_t length;
    bool coding, last;
  } cases[] = {
      {"length", "POST /a HTTP/1.1\r\ncontent-length: 12\r\n\r\n", true, 12, false, false},
      {"a list of one length", "POST /a HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", true, 5, false, false},
      {"chunked", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false, 0, true, false},
      {"close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", false, 0, false, true},
      {"close among others", "GET /a HTTP/1.1\r\nconnection: keep-alive, Close\r\n\r\n", false, 0, false, true},
      {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", false, 0, false, true},
      {"HTTP/1.0 kept", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false, 0, false, false},
      {"a word that only contains close", "GET /a HTTP/1.1\r\nConnection: closed\r\n\r\n", false, 0, false, false},
  };
  for (const Case& c : cases) {
    HttpHead h;
    // If the scan is not whole, the case stops here, because its fields would mean nothing.
    ASSERT_EQ(ScanHttpHead(c.head.data(), c.head.size(), &h), kHeadWhole) << c.name;
    EXPECT_EQ(h.hasLength, c.hasLength) << c.name;
    EXPECT_EQ(h.contentLength, c.length) << c.name;
    EXPECT_EQ(h.transferCoding, c.coding) << c.name;
    EXPECT_EQ(h.last, c.last) << c.name;
  }
}

// 1: a whole request line; 0: one still on its way that a client may pipeline; -1: a body.
TEST(HttpHead, TellsARequestLineOnItsWayFromABody) {
  struct Case {
    std::string bytes;
    int ahead;
  } cases[] = {
      {"GET /two HTTP/1.1\r\n", 1},
      {"\r\nGET /two HTTP/1.1\r\n", 1},
      {"LOCK /x HTTP/1.1\r\n", 1},
      {"G", 0},
      {"GE", 0},
      {"GET /tw", 0},
      {"GET /two HTTP/1.1\r", 0},
      {"P", 0},
      {"HEAD", 0},
      {"OPTIONS * HTTP/1.", 0},
      // A CR where a request line cannot hold one: no line, whatever the next byte.
      {"PUT \r", -1},
      {"GET /x\r", -1},
      {"GET /x HTTP/1.\r", -1},
      {"\r\nGET /x HTTP/1\r", -1},
      {"\r\n", 0},
      {"STATUS READY", -1},
      {"OK", -1},
      {"HEADER", -1},
      {"get /x", -1},
      {"GET  /x", -1},
      {"LOCK /x", -1},
      {"GET /" + std::string(255, 't'), -1},
      {"GET /" + std::string(254, 't'), 0},
  };
  // "/" plus 254 't' is a 255-character target, still worth waiting for; one more makes it -1. An
  // unknown method such as LOCK counts only once its line is whole: "LOCK /x" alone gives -1.
  for (const Case& c : cases) EXPECT_EQ(RequestLineAhead(c.bytes.data(), c.bytes.size()), c.ahead) << c.bytes;
}

// An answer is framed by its empty line and its Content-Length, whatever its other lines look
// like: small devices write heads that no request could have.
TEST(HttpHead, ReadsAnAnswersHeadAsDevicesWriteIt) {
  struct Case {
    const char* name;
    std::string head;
    HttpScan scan;
    size_t length;  // the Content-Length, 0 for none
  } cases[] = {
      {"plain", "HTTP/1.1 200 OK \r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"a blank in a name", "HTTP/1.1 200 OK\r\nX Powered: a\r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"a blank before the colon", "HTTP/1.1 200 OK\r\nServer : a\r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"a folded line", "HTTP/1.1 200 OK\r\nServer: a\r\n b\r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"a signed length", "HTTP/1.1 200 OK\r\nContent-Length: +4\r\n\r\n", kHeadWhole, 4},
      {"a lower-case name, no blank", "HTTP/1.1 200 OK\r\ncontent-length:4\r\n\r\n", kHeadWhole, 4},
      {"a bare LF in a line", "HTTP/1.1 200 OK\r\nX: a\nb\r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"no fields", "HTTP/1.1 200 OK\r\n\r\n", kHeadWhole, 0},
      {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", kHeadWhole, 0},
      {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n", kHeadWhole,
       0},
      {"two alike", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\n", kHeadWhole, 4},
      {"a blank before the colon of the length", "HTTP/1.1 200 OK\r\nContent-Length : 4\r\n\r\n", kHeadWhole, 0},
      {"no empty line yet", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", kHeadPartial, 4},
      {"a NUL before the empty line", std::string("HTTP/1.1 200 OK\r\nX: \0\r\n\r\n", 23), kHeadBad, 0},
  };
  for (const Case& c : cases) {
    HttpHead h;
    // The true argument scans the head as an answer. Odd field lines are let through, but a NUL
    // still gives kHeadBad. A negative length, two lengths that differ, or a blank before the
    // colon leave no length. A partial head already tells the length it has seen.
    EXPECT_EQ(ScanHttpHead(c.head.data(), c.head.size(), &h, true), c.scan) << c.name;
    if (c.scan == kHeadWhole) {
      EXPECT_EQ(h.length, c.head.size()) << c.name;
    }
    // contentLength is only compared when hasLength is set, since without a length its value is
    // not checked.
    EXPECT_EQ(h.hasLength ? h.contentLength : 0, c.length) << c.name;
    // GetContentLength must agree with the scanner. For the NUL case, c_str hands it only the text
    // before the NUL, which holds no length, hence 0.
    EXPECT_EQ(GetContentLength((c.head + "body").c_str()), static_cast<int>(c.scan == kHeadBad ? 0 : c.length)) << c.name;
  }
}

// The field a WebSocket upgrade needs, as a field of the head: never the request line.
TEST(HttpHead, FindsTheWebSocketKeyField) {
  struct Case {
    std::string head;
    std::string line;  // the field line, empty for none
  } cases[] = {
      {"GET / HTTP/1.1\r\nSec-WebSocket-Key: k1\r\nSec-WebSocket-Key: k2\r\n\r\n", "Sec-WebSocket-Key: k1"},
      {"GET / HTTP/1.1\r\nsec-websocket-key:k\r\n\r\n", "sec-websocket-key:k"},
      {"GET /?Sec-WebSocket-Key HTTP/1.1\r\nHost: x\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nX-Note: Sec-WebSocket-Key\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nSec-WebSocket-Key-Old: k\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    HttpHead h;
    ASSERT_EQ(ScanHttpHead(c.head.data(), c.head.size(), &h), kHeadWhole) << c.head;
    EXPECT_EQ(h.wsKey, !c.line.empty()) << c.head;
    // The key's span is the whole field line without its CRLF, and only the first of two fields
    // counts. With no key, the span must be empty and start inside the head, or substr would
    // throw.
    EXPECT_EQ(c.head.substr(h.wsKeyAt, h.wsKeyLen), h.wsKey ? c.line : c.head.substr(0, 0)) << c.head;
  }
}

// Heads of every kind the scanner tells apart, to be cut anywhere.
std::vector<std::string> HeadsToCut() {
  std::vector<std::string> heads = {
      "GET /a HTTP/1.1\r\nHost: x\r\n\r\n",
      "\r\n\r\nPOST /a HTTP/1.0\r\nContent-Length: 5, 5\r\nConnection: keep-alive, close\r\n\r\nbody",
      "PUT /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\nSec-WebSocket-Key: k\r\nContent-Length: 3\r\n\r\n",
      "GET /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
      "GET /a HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n",
      "GET /a\rb HTTP/1.1\r\n\r\n",
      "GET /a HTTP/1.1\nHost: x\r\n\r\n",
      "get /a HTTP/1.1\r\n\r\n",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ / HTTP/1.1\r\n\r\n",
      "GET /a HTTP/1.1\r\nHost : x\r\n\r\n",
      std::string("GET /a HTTP/1.1\r\nX: \0\r\n\r\n", 26),
      "HTTP/1.1 200 OK\r\nX Powered: a\r\nContent-Length: +4\r\n\r\nbody",
  };
  // And mutations of them: one byte replaced, a fixed sequence.
  std::mt19937 rng(40);
  // Only the 12 original heads are mutated, so the list ends with 412 heads.
  const size_t plain = heads.size();
  for (int k = 0; k < 400; ++k) {
    std::string h = heads[rng() % plain];
    // The length is given because the literal holds a NUL, and a string built from a char pointer
    // would stop at it.
    static const std::string kBytes("\r\n\0 :,\tAz5/", 11);
    // Any position may be replaced, including a CR or LF of a line end.
    h[rng() % h.size()] = kBytes[rng() % kBytes.size()];
    heads.push_back(h);
  }
  return heads;
}

// Resumed scanning, handed the same bytes again with more behind them, tells at every cut what
// one scan of the bytes so far tells: the head in pieces reads as the head whole.
TEST(HttpHead, ResumedScanningTellsWhatOneScanTells) {
  // The fixed seed makes every run cut the heads at the same places.
  std::mt19937 rng(9);
  for (const std::string& head : HeadsToCut())
    for (bool answer : {false, true})
      for (int pieces = 0; pieces < 3; ++pieces) {
        // Every byte a piece of its own first, then pieces of random lengths.
        HttpHeadScanner resumed(answer);
        HttpHeadScanner line;
        // n starts at 0, so the empty prefix is checked as well. Pieces 1 and 2 both take random
        // steps of 1 to 9 bytes, giving two different walks. A step may pass the head's end, so
        // the whole head is checked after the loop.
        for (size_t n = 0; n <= head.size(); n += pieces == 0 ? 1 : 1 + rng() % 9) {
          HttpHead whole;
          const HttpScan s = ScanHttpHead(head.data(), n, &whole, answer);
          const HttpScan r = resumed.Scan(head.data(), n);
          ASSERT_EQ(Told(r, resumed.Head()), Told(s, whole)) << head << " cut at " << n << (answer ? " (answer)" : "");
          // RequestLineAhead is only defined for requests, so the kept line state is only checked
          // when the bytes are not an answer.
          if (!answer) {
            ASSERT_EQ(RequestLineAhead(line, head.data(), n), RequestLineAhead(head.data(), n)) << head << " cut at " << n;
          }
        }
        HttpHead whole;
        // This check covers the whole head, in case the last random step skipped past the final
        // prefix.
        EXPECT_EQ(resumed.Scan(head.data(), head.size()), ScanHttpHead(head.data(), head.size(), &whole, answer));
      }
}

}  // namespace
