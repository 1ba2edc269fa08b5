// HTTP requests the socket server refuses: a receive loop always reaches the connection's end
// after a refusal, and request lengths are read strictly (RFC 9112, 6.3), so that no request
// can hide inside another's body.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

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
// area or one with a transfer coding (none is decoded); the bytes behind its header block (a request hidden in its body here) are never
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
      {"a blank before the colon", "Content-Length : 5\r\n", kNetBadLength, ""},
      {"a tab before the colon", "Content-Length\t: 5\r\n", kNetBadLength, ""},
      {"chunked", "Transfer-Encoding: chunked\r\n", kNetTransferCoding, ""},
      {"chunked, lower case, beside a length", "Content-Length: 5\r\ntransfer-encoding: chunked\r\n",
       kNetTransferCoding, ""},
      {"a coding with a blank before the colon", "Transfer-Encoding : chunked\r\n", kNetBadLength, ""},
      {"two the same", "Content-Length: 5\r\ncontent-length: 5\r\n", 5, "hello"},
      {"a field that only begins like a length", "Content-Length-X: 7\r\nContent-Length: 5\r\n", 5, "hello"},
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

// A request hidden right behind a refused one, in the refused request's body or header
// lines, is never served to a caller that reads on until 0 or -1. Where the refused
// request's end is known and its body comes in time, its body is taken off and the request
// sent after it is served; otherwise every later receive gives -1.
TEST(RefusedRequest, ARequestHiddenBehindARefusedOneIsNeverServed) {
  const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: x\r\n\r\nxx\r\n\r\n";
  const std::string after = "GET /after HTTP/1.1\r\nHost: x\r\n\r\n";
  auto body = [&](size_t n) { return hidden + std::string(n - hidden.size(), 'b'); };
  // A header block of 65535 bytes without its blank line, the hidden request right behind.
  std::string overlong = "GET /x HTTP/1.1\r\nX-Long: ";
  overlong += std::string(65535 - overlong.size() - 2, 'a') + "\r\n";
  struct Case {
    const char* name;
    bool atAccept;
    std::string head;     // sent first
    std::string rest;     // sent after the pause
    int pauseMs;
    int refusal;
    bool afterServed;     // a request sent once all is sent is served
  } cases[] = {
      {"body too large on a kept connection, body 30 ms late",
       false, "POST /p HTTP/1.1\r\nContent-Length: 2000\r\n\r\n", body(2000), 30, kNetNoMemory, true},
      {"body too large at accept, body 30 ms late",
       true, "POST /p HTTP/1.1\r\nContent-Length: 30000\r\n\r\n", body(30000), 30, kNetNoMemory, true},
      {"body too large, the rest past the request's time",
       false, "POST /p HTTP/1.1\r\nContent-Length: 2000\r\n\r\n0123456789", body(1990), 3300, kNetNoMemory, false},
      {"body not whole in time",
       false, "POST /p HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789", body(90), 3300, kNetTimeout, false},
      {"header lines beyond the area", false, overlong, hidden, 30, kNetHeadersTooLarge, false},
      {"header lines beyond the area at accept", true, overlong, hidden, 30, kNetHeadersTooLarge, false},
  };
  // The cases wait out the request's time side by side.
  std::vector<std::thread> runs;
  for (const auto& c : cases) {
    runs.emplace_back([&c, &after] {
      nettest::Listener l;
      int client = nettest::Connect(l.port);
      std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
      int server = -1, first = 0;
      std::thread peer;
      if (c.atAccept) {
        peer = std::thread([&] {
          nettest::Send(client, c.head);
          PlatSleepMs(c.pauseMs);
          nettest::Send(client, c.rest);
        });
        server = FV_SocketAccept(l.sock, info.data());
        const std::string want = "IP:127.0.0.1,HTTP\r\nERROR:" + std::to_string(c.refusal) + "\r\n";
        EXPECT_EQ(std::string(info.data()), want) << c.name;
        first = c.refusal;
      } else {
        nettest::Send(client, std::string(kFirst));
        server = FV_SocketAccept(l.sock, info.data());
        peer = std::thread([&] {
          nettest::Send(client, c.head);
          PlatSleepMs(c.pauseMs);
          nettest::Send(client, c.rest);
        });
        first = nettest::RecvMessage(server).result;
      }
      peer.join();
      EXPECT_EQ(first, c.refusal) << c.name;
      nettest::Send(client, after);
      // A caller that reads until the end meets neither the hidden request nor garbage.
      std::vector<std::string> served;
      for (int i = 0; i < 5; ++i) {
        nettest::Received r = nettest::RecvMessage(server);
        // 0 with a request text is a request without a body; without one, the end.
        if (r.result == -1 || (r.result == 0 && r.data.empty())) break;
        served.push_back(r.data);
      }
      const std::vector<std::string> want =
          c.afterServed ? std::vector<std::string>{"REQUEST:GET,PARAM:/after,BODYS:\r\n"} : std::vector<std::string>{};
      EXPECT_EQ(served, want) << c.name;
      FV_SocketClose(server);
      PlatTcpClose(client);
    });
  }
  for (auto& t : runs) t.join();
}

}  // namespace
