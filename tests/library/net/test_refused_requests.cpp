// HTTP requests the socket server refuses: a receive loop always reaches the connection's end
// after a refusal, and request lengths are read strictly (RFC 9112, 6.3), so that no request
// can hide inside another's body.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Pair;
using nettest::Text;

const char kFirst[] = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kLongLine = "GET /x HTTP/1.1\r\nX-Long: " + std::string(70000, 'a') + "\r\n\r\n";
const std::string kHalfHead = "GET /x HTTP/1.1\r\nHost: a\r\n";

// A connection accepted without an information area (as the Java bridge accepts) after the
// peer sent its bytes and closed.
int AcceptWithoutInfo(const nettest::Listener& l, const std::string& bytes, int* client) {
  *client = nettest::Connect(l.port);
  nettest::Send(*client, bytes);
  shutdown(*client, SHUT_WR);
  return FV_SocketAccept(l.sock, nullptr);
}

TEST(RefusedRequest, AReceiveLoopReachesTheEndOfTheConnection) {
  struct Case {
    const char* name;
    bool atAccept;  // sent before the accept, which has no information area
    std::string bytes;
    int refusal;
  } cases[] = {
      {"kept connection, header line too long", false, kLongLine, kNetHeadersTooLarge},
      {"kept connection, half a header block", false, kHalfHead, kNetTimeout},
      {"accept without information, header line too long", true, kLongLine, kNetHeadersTooLarge},
      {"accept without information, half a header block", true, kHalfHead, kNetTimeout},
  };
  for (const auto& c : cases) {
    nettest::Listener l;
    int client = -1, server = -1;
    if (c.atAccept) {
      server = AcceptWithoutInfo(l, c.bytes, &client);
    } else {
      client = nettest::Connect(l.port);
      nettest::Send(client, std::string(kFirst));
      std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
      server = FV_SocketAccept(l.sock, info.data());
      nettest::Send(client, c.bytes);
      shutdown(client, SHUT_WR);
    }
    ASSERT_GT(server, 0) << c.name;
    // A caller that reads until 0 or -1.
    std::vector<int> results;
    for (int i = 0; i < 50; ++i) {
      int r = nettest::RecvMessage(server).result;
      results.push_back(r);
      if (r == 0 || r == -1) break;
    }
    EXPECT_EQ(results.front(), c.refusal) << c.name;
    EXPECT_LE(results.size(), 3u) << c.name << ": the loop went on for " << results.size() << " receives";
    EXPECT_TRUE(results.back() == 0 || results.back() == -1) << c.name;
    FV_SocketClose(server);
    PlatTcpClose(client);
  }
}

// A request whose Content-Length cannot be read is refused, and so is one too large for any
// area; the bytes behind its header block (a request hidden in its body here) are never
// served, at accept or later: the next receive gives -1.
TEST(RefusedRequest, ContentLengthIsReadStrictly) {
  const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    const char* name;
    std::string fields;
    int result;         // of the receive; a body length when it is served
    std::string body;
  } cases[] = {
      {"beyond 32 bits", "Content-Length: 4294967301\r\n", kNetNoMemory, ""},
      {"just beyond int", "Content-Length: 2147483648\r\n", kNetNoMemory, ""},
      {"twenty digits", "Content-Length: 100000000000000000000\r\n", kNetNoMemory, ""},
      {"negative", "Content-Length: -5\r\n", kNetBadLength, ""},
      {"plus sign", "Content-Length: +5\r\n", kNetBadLength, ""},
      {"letters", "Content-Length: abc\r\n", kNetBadLength, ""},
      {"number and letters", "Content-Length: 5x\r\n", kNetBadLength, ""},
      {"empty", "Content-Length: \r\n", kNetBadLength, ""},
      {"two that differ", "Content-Length: 5\r\nContent-Length: 6\r\n", kNetBadLength, ""},
      {"a list that differs", "Content-Length: 5, 6\r\n", kNetBadLength, ""},
      {"two the same", "Content-Length: 5\r\ncontent-length: 5\r\n", 5, "hello"},
      {"a list of the same", "Content-Length: 5, 5\r\n", 5, "hello"},
      {"lower case", "content-length: 5\r\n", 5, "hello"},
      {"upper case, blanks and zeros", "CONTENT-LENGTH:\t 005 \r\n", 5, "hello"},
  };
  for (const auto& c : cases) {
    const std::string request = "POST /p HTTP/1.1\r\nHost: a\r\n" + c.fields + "\r\nhello" + hidden;
    const bool served = c.result >= 0;
    // At accept.
    Pair a(Text(request));
    EXPECT_EQ(a.info, served ? "IP:127.0.0.1,HTTP\r\nREQUEST:POST,PARAM:/p,BODYS:" + c.body + "\r\n"
                             : "IP:127.0.0.1,HTTP\r\nERROR:" + std::to_string(c.result) + "\r\n")
        << c.name;
    nettest::Received next = nettest::RecvMessage(a.server);
    if (served) {
      EXPECT_EQ(next.data, "REQUEST:GET,PARAM:/hidden,BODYS:\r\n") << c.name;
    } else {
      EXPECT_EQ(next.result, -1) << c.name << ": " << next.data;
    }
    // On a kept connection.
    Pair k(Text(kFirst));
    nettest::Send(k.client, request);
    nettest::Received r = nettest::RecvMessage(k.server);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.data, served ? "REQUEST:POST,PARAM:/p,BODYS:" + c.body + "\r\n" : "") << c.name;
    next = nettest::RecvMessage(k.server);
    if (served) {
      EXPECT_EQ(next.data, "REQUEST:GET,PARAM:/hidden,BODYS:\r\n") << c.name;
    } else {
      EXPECT_EQ(next.result, -1) << c.name << ": " << next.data;
    }
  }
}

// Without a length the body runs to the next blank line, unless what follows is the next
// request, which begins with a whole request line.
TEST(RefusedRequest, ABodyWithoutLengthIsTakenForTheNextRequestOnlyWhenItIsOne) {
  struct Case {
    const char* name;
    std::string after;  // behind the header block of a request without a length
    std::string body;
    std::string next;  // what the receive after it gives
  } cases[] = {
      {"capitals and a blank", "STATUS READY", "STATUS READY", ""},
      {"two capitals", "OK", "OK", ""},
      {"capitals, blank, a word and a line end", "STATUS READY NOW\r\n", "STATUS READY NOW\r\n", ""},
      {"a request line", "GET /next HTTP/1.1\r\nHost: a\r\n\r\n", "", "REQUEST:GET,PARAM:/next,BODYS:\r\n"},
  };
  for (const auto& c : cases) {
    Pair k(Text(kFirst));
    nettest::Send(k.client, "POST /a HTTP/1.1\r\nHost: a\r\n\r\n" + c.after);
    nettest::Received r = nettest::RecvMessage(k.server);
    EXPECT_EQ(r.result, static_cast<int>(c.body.size())) << c.name;
    EXPECT_EQ(r.data, "REQUEST:POST,PARAM:/a,BODYS:" + c.body + "\r\n") << c.name;
    if (!c.next.empty()) {
      EXPECT_EQ(nettest::RecvMessage(k.server).data, c.next) << c.name;
    }
  }
}

}  // namespace
