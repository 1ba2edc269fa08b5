// The example server under floods: thousands of messages written in one send reach it cut at
// whatever byte TCP cuts them, its receive queue full; every one is answered, in order. And a
// request it must not frame (a transfer coding) is refused with nothing behind it served.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Packet;
using nettest::Text;

class Floods : public nstest::ServerTest {};

// Under the sanitizers every message costs the server some milliseconds: fewer messages
// there, enough to fill the queues all the same.
#ifdef KESTRUM_TEST_ASAN
const int kFloodPackets = 5000;
const std::vector<int> kFloodRequests = {2000};
#else
const int kFloodPackets = 20000;
const std::vector<int> kFloodRequests = {2000, 6000};
#endif

// The length of the HTTP answer at p on the wire, 0 while its head is not whole.
size_t AnswerLength(const std::string& s, size_t p) {
  size_t blank = s.find("\r\n\r\n", p);
  if (blank == std::string::npos) return 0;
  size_t cl = s.find("Content-Length: ", p);
  if (cl == std::string::npos || cl > blank) return 0;
  return blank + 4 - p + std::strtoul(s.c_str() + cl + 16, nullptr, 10);
}

// Reads from s until the peer has sent `want` whole messages (message(bytes, at) gives the
// length of the one at `at`, 0 while it is not whole) or stays silent for 5 s; each whole
// message goes to seen.
template <typename Length, typename Seen>
size_t ReadMessages(int s, size_t want, Length length, Seen seen) {
  std::string got;
  size_t at = 0, count = 0;
  char buf[65536];
  while (count < want) {
    size_t len;
    while (count < want && (len = length(got, at)) != 0 && at + len <= got.size()) {
      seen(got.substr(at, len), count++);
      at += len;
    }
    if (count == want) break;
    if (at > (1u << 20)) {
      got.erase(0, at);
      at = 0;
    }
    int n = PlatTcpRecvSome(s, buf, sizeof buf, 5000);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return count;
}

TEST_F(Floods, PacketsInOneSendAreAllEchoedInOrder) {
  const int kPackets = kFloodPackets;
  Bytes all;
  for (int i = 0; i < kPackets; ++i) {
    char text[17];
    std::snprintf(text, sizeof text, "packet %06d...", i);  // 16 characters: not hex, not Base64
    Bytes p = Packet(0x00, "", Text(text));
    all.insert(all.end(), p.begin(), p.end());
  }
  int s = nettest::Connect(server_.Port());
  ASSERT_GE(s, 0);
  std::thread writer([&] { nettest::Send(s, all); });
  int wrong = 0, firstWrong = -1;
  size_t n = ReadMessages(
      s, kPackets, nettest::PacketLength, [&](const std::string& m, size_t i) {
        char text[17];
        std::snprintf(text, sizeof text, "packet %06d...", static_cast<int>(i));
        if (m.size() != 24 || m.compare(6, 16, text) != 0) {
          if (!wrong++) firstWrong = static_cast<int>(i);
        }
      });
  writer.join();
  EXPECT_EQ(n, static_cast<size_t>(kPackets));
  EXPECT_EQ(wrong, 0) << "the first wrong echo is number " << firstWrong;
  EXPECT_EQ(server_.Count("ERR:NET:-49"), 0);
  PlatTcpClose(s);
}

TEST_F(Floods, PipelinedRequestsInOneSendAreAllAnsweredInOrder) {
  const std::string body(1000, 'q');  // within the 1024-byte body area of a later receive
  for (int requests : kFloodRequests) {
    std::string all;
    for (int i = 0; i < requests; ++i)
      all += "POST /p" + std::to_string(i) + " HTTP/1.1\r\nHost: a\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    int s = nettest::Connect(server_.Port());
    ASSERT_GE(s, 0);
    std::thread writer([&] { nettest::Send(s, all); });
    int wrong = 0;
    std::string firstWrong;
    size_t n = ReadMessages(s, static_cast<size_t>(requests), AnswerLength,
                            [&](const std::string& m, size_t i) {
                              const std::string echo = "POST /p" + std::to_string(i) + " " + body;
                              if (m.compare(0, 15, "HTTP/1.1 200 OK") != 0 ||
                                  m.size() < echo.size() || m.compare(m.size() - echo.size(), echo.size(), echo) != 0) {
                                if (!wrong++) firstWrong = "number " + std::to_string(i) + ": " + m.substr(0, 80);
                              }
                            });
    writer.join();
    EXPECT_EQ(n, static_cast<size_t>(requests)) << requests << " requests";
    EXPECT_EQ(wrong, 0) << requests << " requests, the first wrong answer is " << firstWrong;
    PlatTcpClose(s);
  }
  EXPECT_EQ(server_.Count("ERR:HTTP:-11"), 0);
}

// A transfer coding is refused with 501 and the connection ends; a request inside the
// chunk is never served, at accept or on a kept connection.
TEST_F(Floods, ATransferCodingIsRefusedAndNothingBehindItServed) {
  const std::string hidden = "GET /hidden HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string chunked = "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              [&] {
                                char size[16];
                                std::snprintf(size, sizeof size, "%zx\r\n", hidden.size());
                                return std::string(size);
                              }() +
                              hidden + "\r\n0\r\n\r\n";
  for (bool kept : {false, true}) {
    int s = nettest::Connect(server_.Port());
    ASSERT_GE(s, 0);
    std::vector<std::string> answers;
    if (kept) {
      nettest::Send(s, std::string("GET /first HTTP/1.1\r\nHost: a\r\n\r\n"));
      answers = nstest::RecvResponses(s, 1);
      ASSERT_EQ(answers.size(), 1u);
    }
    nettest::Send(s, chunked);
    const std::string rest = nettest::RecvAll(s, 5000);
    EXPECT_EQ(rest.compare(0, 30, "HTTP/1.1 501 Not Implemented\r\n"), 0) << (kept ? "kept: " : "accept: ") << rest;
    EXPECT_EQ(rest.find("/hidden"), std::string::npos) << rest;
    PlatTcpClose(s);
  }
  EXPECT_EQ(server_.Count("ERR:HTTP:-53"), 2);
  for (const auto& e : server_.Events()) EXPECT_EQ(e.find("/hidden"), std::string::npos) << e;
}

}  // namespace
