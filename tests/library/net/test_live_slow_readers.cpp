// Peers that read slowly but keep reading, as a phone on a weak network does, on a loopback
// as small as a real network's (a network namespace of the test's own, MTU 1500): every
// message reaches them whole, however long it takes. A peer that stops reading is still let go.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/own_network.h"
#include "tools/netserver/netserver.h"

namespace {
using nettest::SendKind;
using nettest::Text;

// A connection of kind k accepted by the library, its client with a small receive area.
struct SmallPair {
  nettest::Listener l;
  int client = -1, server = -1;
  explicit SmallPair(const SendKind& k) {
    client = nettest::ConnectSmall(l.port);
    nettest::Send(client, std::string(k.first));
    std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
    server = FV_SocketAccept(l.sock, info.data());
    if (GetSocketKind(server) == kKindWebSocket) nettest::RecvAll(client, 200);  // the handshake's answer
  }
  ~SmallPair() {
    FV_SocketClose(server);
    PlatTcpClose(client);
  }
};

// Reads at about 30 KB/s (3000 bytes each 100 ms) until `bytes` have come, the connection ends
// or `stopAfter` bytes have been read (then it reads nothing more for `pauseMs`, and then the
// rest quickly).
std::string ReadSlowly(int s, size_t bytes, size_t stopAfter = SIZE_MAX, int pauseMs = 0) {
  std::string got;
  char buf[3000];
  bool paused = false;
  while (got.size() < bytes) {
    if (!paused && got.size() >= stopAfter) {
      PlatSleepMs(pauseMs);
      paused = true;
    }
    size_t want = sizeof buf;
    if (!paused && stopAfter != SIZE_MAX && stopAfter - got.size() < want) want = stopAfter - got.size();
    int n = PlatTcpRecvSome(s, buf, want, 5000);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    if (!paused) PlatSleepMs(100);
  }
  return got;
}

// What went wrong for one kind, "" when nothing did.
std::string LiveReaderOf(const SendKind& k) {
  const int kMessages = 2;
  SmallPair p(k);
  std::string got;
  std::thread reader([&] { got = ReadSlowly(p.client, SIZE_MAX); });
  std::string out;
  int size = 0;
  for (int i = 0; i < kMessages; ++i) {
    int r = k.send(p.server, *k.message);
    if (r <= 0 || (size && r != size)) out += std::string(k.name) + ": send " + std::to_string(i) + " gave " + std::to_string(r) + "; ";
    if (r > 0) size = r;
  }
  FV_SocketClose(p.server);  // the reader sees the end once it has read everything
  p.server = -1;
  reader.join();
  size_t end = 0;
  int whole = nettest::WholeMessages(got, k, &end);
  if (whole != kMessages || end != got.size())
    out += std::string(k.name) + ": " + std::to_string(whole) + " whole messages of " + std::to_string(kMessages) +
           " in " + std::to_string(got.size()) + " bytes; ";
  return out;
}

// A reader that takes one message slowly, then stops for longer than the send time-out: a
// send fails, and what the peer then reads is whole messages and the end.
std::string StoppedReaderOf(const SendKind& k) {
  SmallPair p(k);
  std::string got;
  const size_t one = k.message->size() + 100;  // about one message on the wire
  std::thread reader([&] { got = ReadSlowly(p.client, SIZE_MAX, one, 4000); });
  int failed = -1, sent = 0;
  for (int i = 0; i < 500 && failed < 0; ++i) {
    int r = k.send(p.server, *k.message);
    if (r == -1) failed = i;
    if (r > 0) ++sent;
  }
  int after = k.send(p.server, *k.message);
  reader.join();
  std::string out;
  if (failed < 0) out += std::string(k.name) + ": no send failed; ";
  if (after != -1) out += std::string(k.name) + ": a send after the failure gave " + std::to_string(after) + "; ";
  size_t end = 0;
  int whole = nettest::WholeMessages(got, k, &end);
  // Behind the whole messages at most the start of one more: less than a message on the wire.
  if (whole < 1 || whole > sent || got.size() - end >= k.length(got, 0))
    out += std::string(k.name) + ": " + std::to_string(whole) + " whole messages, " + std::to_string(got.size() - end) +
           " bytes behind them; ";
  return out;
}

// Each kind on a connection of its own, all at once.
std::string ForEveryKind(std::string (*run)(const SendKind&)) {
  std::vector<std::string> out(std::size(nettest::kSendKinds));
  std::vector<std::thread> kinds;
  for (size_t i = 0; i < out.size(); ++i) kinds.emplace_back([&, i] { out[i] = run(nettest::kSendKinds[i]); });
  for (auto& t : kinds) t.join();
  std::string all;
  for (const auto& o : out) all += o;
  return all;
}

TEST(LiveSlowReader, GetsEveryMessageWholeInEachKind) {
  std::optional<std::string> r = nettest::InOwnNetwork([] { return ForEveryKind(LiveReaderOf); });
  if (!r) GTEST_SKIP() << nettest::kNoOwnNetwork;
  EXPECT_EQ(*r, "");
}

TEST(LiveSlowReader, AReaderThatStopsIsStillLetGo) {
  std::optional<std::string> r = nettest::InOwnNetwork([] { return ForEveryKind(StoppedReaderOf); });
  if (!r) GTEST_SKIP() << nettest::kNoOwnNetwork;
  EXPECT_EQ(*r, "");
}

// The example server's echo of 60000-byte texts to a WebSocket client with an 8 KB receive
// area that reads about 30 KB/s: every echo comes whole, and the connection stays.
TEST(LiveSlowReader, TheExampleServerEchoesEveryTextToASlowWebSocketClient) {
  std::optional<std::string> r = nettest::InOwnNetwork([] {
    netserver::Server server;
    if (!server.Start(0)) return std::string("no server");
    int s = nettest::ConnectSmall(server.Port());
    nettest::Send(s, std::string(nettest::kWsUpgrade));
    std::string head = nettest::RecvAll(s, 300);
    const int kTexts = 3;
    nettest::Bytes frames;
    for (int i = 0; i < kTexts; ++i) {
      nettest::Bytes f = nettest::ClientFrame(0x81, std::to_string(i) + std::string(59999, 'x'));
      frames.insert(frames.end(), f.begin(), f.end());
    }
    std::thread sender([&] { nettest::Send(s, frames); });
    const size_t frame = 4 + 60000;
    std::string got = ReadSlowly(s, kTexts * frame);
    sender.join();
    std::string out;
    if (head.compare(0, 12, "HTTP/1.1 101") != 0) out += "no handshake; ";
    for (int i = 0; i < kTexts; ++i)
      if (got.size() < (i + 1) * frame || got.compare(i * frame + 4, 60000, std::to_string(i) + std::string(59999, 'x')) != 0)
        out += "echo " + std::to_string(i) + " did not come whole; ";
    // The connection is still there: one more text is echoed.
    nettest::Send(s, nettest::ClientFrame(0x81, "still here"));
    if (nettest::Recv(s, 12).size() != 12) out += "the connection ended; ";
    PlatTcpClose(s);
    server.Stop();
    return out;
  });
  if (!r) GTEST_SKIP() << nettest::kNoOwnNetwork;
  EXPECT_EQ(*r, "");
}

}  // namespace
