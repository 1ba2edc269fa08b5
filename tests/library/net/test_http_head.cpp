// The head scanner on its own: what it makes of a head, with the code of a refusal, and which
// bytes behind a request without a length are worth waiting for as the next request line.
#include <gtest/gtest.h>

#include <string>

#include "library/net/net.h"

namespace {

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
    if (c.scan == kHeadBad) {
      EXPECT_EQ(h.code, c.code) << c.name;
    }
    if (c.scan == kHeadWhole) {
      EXPECT_EQ(h.length, c.head.size()) << c.name;
    }
  }
}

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
  for (const Case& c : cases) EXPECT_EQ(RequestLineAhead(c.bytes.data(), c.bytes.size()), c.ahead) << c.bytes;
}

TEST(HttpHead, ReadsAnAnswersHead) {
  const std::string answer = "HTTP/1.1 200 OK \r\nContent-Length: 4\r\n\r\nbody";
  HttpHead h;
  ASSERT_EQ(ScanHttpHead(answer.data(), answer.size(), &h, true), kHeadWhole);
  EXPECT_EQ(h.length, answer.size() - 4);
  EXPECT_EQ(GetContentLength(answer.c_str()), 4);
  EXPECT_EQ(GetContentLength("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\n"), 0);
}

}  // namespace
