// The example server against peers that are slow: a client that sends much and reads late
// (every message it reads is whole, then the connection ends), and clients that trickle a
// request while others come and go.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"
#include "tools/netserver/netserver.h"

namespace {
using nettest::Bytes;
using nettest::Text;

class NetServerSlowPeers : public nstest::ServerTest {};

// A kind of peer: what it sends as message i, and the exact bytes the server echoes for it.
struct SlowCase {
  const char* name;
  int messages;
  bool webSocket;
  Bytes (*send)(int i);
  std::string (*echo)(int i);
  // A whole answer that may stand in for an echo and end the connection: an HTTP request
  // held up on the way (the peer's window was full) is refused once its time is up.
  const char* refusal;
};

// n bytes that tell message i from its neighbours (no hex or Base64 text, so a net packet
// carries them as they are).
std::string TextOf(int i, size_t n) {
  std::string t = std::to_string(i) + ":";
  return t + std::string(n - t.size() - 1, static_cast<char>('a' + i % 26)) + ".";
}
std::string WsText(int i) { return TextOf(i, 60000); }
// Small enough for one receive of the server's; a longer packet is collected in small pieces.
std::string PacketText(int i) { return TextOf(i, 8000); }
std::string Bytes2Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
const char kGetPage[] = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

// Each case sends more than the connection holds (a few MB) in messages that each fit the
// server's receive: 60000-byte WebSocket texts, 8000-byte packets and the test
// page asked for by small requests (many requests in few bytes, so that they all wait on the
// server and its answers alone fill the connection).
const SlowCase kSlowCases[] = {
    {"WebSocket", 120, true, [](int i) { return nettest::ClientFrame(0x81, WsText(i)); },
     [](int i) {
       std::string f = "\x81\x7E";
       f += static_cast<char>(WsText(i).size() >> 8);
       f += static_cast<char>(WsText(i).size() & 0xFF);
       return f + WsText(i);
     },
     nullptr},
    {"NetPacket", 1000, false, [](int i) { return nettest::Packet(0x00, "", Text(PacketText(i))); },
     [](int i) { return Bytes2Text(nettest::Packet(0x00, "", Text(PacketText(i)))); }, nullptr},
    {"Http", 8000, false, [](int) { return Text(kGetPage); },
     [](int) { return nstest::Head200(std::strlen(netserver::TestPage())) + netserver::TestPage(); },
     "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n"
     "Connection: close\r\n\r\nrequest not complete in time\n"},
};

class SlowReader : public NetServerSlowPeers, public ::testing::WithParamInterface<SlowCase> {};

// The peer sends its messages without reading, waits, then reads: the server's answers pile
// up until one cannot go out within the send time-out. What the peer then reads must be the
// answers whole and in order (the last may break off), followed by the connection's end;
// never the start of a new answer inside an old one.
TEST_P(SlowReader, ReadsWholeAnswersThenTheEnd) {
  const SlowCase& c = GetParam();
  int s = nettest::Connect(server_.Port());
  ASSERT_GT(s, 0);
  // A fixed small receive area, so that the answers pile up on the server whatever the
  // system's buffer tuning.
  int area = 128 * 1024;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, &area, sizeof area);
  nstest::SendTimeout(s, 10000);
  if (c.webSocket) {
    ASSERT_EQ(nstest::WsHandshake(s).compare(0, 12, "HTTP/1.1 101"), 0);
  }
  // All at once, in full segments, as a peer that writes faster than it reads does.
  Bytes all;
  for (int i = 0; i < c.messages; ++i) {
    Bytes m = c.send(i);
    all.insert(all.end(), m.begin(), m.end());
  }
  std::thread sender([&] { PlatTcpSendAll(s, all.data(), all.size()); });  // until the server ends it
  // The peer reads only once the server has given the connection up (a slow build of the
  // server may take longer than 3 s to fill it), or after a minute.
  PlatSleepMs(3000);
  for (int i = 0; i < 1200 && server_.Active() > 0; ++i) PlatSleepMs(50);
  std::string got;
  std::vector<char> buf(1 << 16);
  int r;
  while ((r = PlatTcpRecvSome(s, buf.data(), buf.size(), 5000)) > 0) got.append(buf.data(), static_cast<size_t>(r));
  sender.join();
  PlatTcpClose(s);
  EXPECT_NE(r, -2) << "the connection did not end";
  size_t at = 0;
  int whole = 0;
  for (; whole < c.messages && at < got.size(); ++whole) {
    std::string e = c.echo(whole);
    size_t n = std::min(e.size(), got.size() - at);
    if (c.refusal && got.compare(at, std::string::npos, c.refusal) == 0) {
      at = got.size();
      break;
    }
    ASSERT_EQ(got.compare(at, n, e, 0, n), 0) << "answer " << whole << " is not the echo of message " << whole
                                              << ": " << got.substr(at, 80);
    at += n;
    if (n < e.size()) break;  // the answer that broke off, before the end
  }
  EXPECT_EQ(at, got.size());
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, c.messages) << "every answer went out: the case did not fill the connection";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlowReader, ::testing::ValuesIn(kSlowCases),
                         [](const ::testing::TestParamInfo<SlowCase>& i) { return std::string(i.param.name); });

// Clients that trickle a request body, a byte every 50 ms, hold only their own connections:
// new HTTP, WebSocket and net-packet peers are answered while they trickle, and each
// trickler gets "408 Request Timeout" once its request has taken too long.
TEST_F(NetServerSlowPeers, TricklersDoNotHoldTheDoor) {
  using Clock = std::chrono::steady_clock;
  const int kTricklers = 6;
  const int port = server_.Port();
  const Clock::time_point start = Clock::now();
  auto ms = [&](Clock::time_point t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count(); };
  std::vector<std::string> trickled(kTricklers);
  std::vector<Clock::time_point> trickleAnswered(kTricklers, Clock::time_point::max());
  std::vector<std::thread> tricklers;
  for (int t = 0; t < kTricklers; ++t) {
    tricklers.emplace_back([&, t] {
      int s = nettest::Connect(port);
      nettest::Send(s, std::string("POST /trickle HTTP/1.1\r\nHost: a\r\nContent-Length: 200\r\n\r\n"));
      // 200 bytes at 50 ms would take ten seconds; the server answers long before.
      for (int i = 0; i < 200 && PlatTcpWaitReadable(s, 50) == 0; ++i) nettest::Send(s, std::string("b"));
      trickled[t] = nettest::RecvAll(s, 3000);
      trickleAnswered[t] = Clock::now();
      PlatTcpClose(s);
    });
  }
  PlatSleepMs(300);  // every trickler is at work
  struct Good {
    const char* name;
    std::string (*run)(int port);
    std::string expected;
  } good[] = {
      {"curl", [](int p) { return nstest::Curl(nstest::Url(p, "/good")); }, "GET /good |200"},
      {"WebSocket",
       [](int p) {
         int s = nstest::WsConnect(p);
         if (s < 0) return std::string("no handshake");
         nettest::Send(s, nettest::ClientFrame(0x81, "good text"));
         std::string echo = nstest::ReadFrame(s).payload;
         PlatTcpClose(s);
         return echo;
       },
       "good text"},
      {"net packet",
       [](int p) {
         int s = FV_SocketConnect("127.0.0.1", p);
         std::string echo = nstest::Exchange(s, 0, "good device").data;
         FV_SocketClose(s);
         return echo;
       },
       "good device"},
  };
  std::vector<std::string> answers(std::size(good));
  std::vector<Clock::time_point> goodAnswered(std::size(good));
  std::vector<std::thread> peers;
  for (size_t g = 0; g < std::size(good); ++g)
    peers.emplace_back([&, g] {
      answers[g] = good[g].run(port);
      goodAnswered[g] = Clock::now();
    });
  for (auto& p : peers) p.join();
  for (auto& t : tricklers) t.join();
  const Clock::time_point firstRefusal = *std::min_element(trickleAnswered.begin(), trickleAnswered.end());
  for (size_t g = 0; g < std::size(good); ++g) {
    EXPECT_EQ(answers[g], good[g].expected) << good[g].name;
    EXPECT_LT(goodAnswered[g], firstRefusal) << good[g].name << " was answered only after a trickler was refused ("
                                             << ms(goodAnswered[g]) << " ms, " << ms(firstRefusal) << " ms)";
  }
  for (int t = 0; t < kTricklers; ++t)
    EXPECT_EQ(trickled[t].compare(0, 30, "HTTP/1.1 408 Request Timeout\r\n"), 0) << trickled[t].substr(0, 60);
  EXPECT_EQ(server_.Count("ERR:HTTP:-11"), kTricklers);
}

}  // namespace
