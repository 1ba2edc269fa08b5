// The kestrum-netserver program's bound for a send that makes no progress (--send-timeout,
// each connection's SO_SNDTIMEO, 60 s unless told), on a loopback as small as a real
// network's (own_network.h, MTU 1500). A reader that keeps reading, however slowly, gets every
// echo, even where the kernel gives the sender no sign of it for seconds; a reader that pauses
// for less than the bound keeps its connection; one that stops is let go.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"
#include "tests/library/net/own_network.h"

namespace {
using nstest::NetServerProcess;

const size_t kText = 60000;
const size_t kEcho = 4 + kText;  // the server's frame: 0x81, 126 and a 16-bit length, the text

std::string TextOf(int i) {
  const std::string t = std::to_string(i) + ":";
  return t + std::string(kText - t.size(), static_cast<char>('a' + i % 26));
}

// A WebSocket client of port with the handshake done, its receive area fixed at rcvbuf bytes
// before the connect (0: the system's default, which grows as the client reads); -1 when it
// failed.
int WsClient(int port, int rcvbuf) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (rcvbuf) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      nstest::WsHandshake(s).compare(0, 12, "HTTP/1.1 101") != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The client's texts 0 to count - 1, sent in one go from a thread of its own: the server
// reads each as it is done with the echo before.
class Sender {
 public:
  Sender(int s, int count) : s_(s) {
    nettest::Bytes all;
    for (int i = 0; i < count; ++i) {
      nettest::Bytes f = nettest::ClientFrame(0x81, TextOf(i));
      all.insert(all.end(), f.begin(), f.end());
    }
    thread_ = std::thread([this, all = std::move(all)] { PlatTcpSendAll(s_, all.data(), all.size()); });
  }
  // Ends the client's connection (and so a send still under way).
  ~Sender() {
    shutdown(s_, SHUT_RDWR);
    thread_.join();
    close(s_);
  }

 private:
  int s_;
  std::thread thread_;
};

// Reads until `bytes` have come, the connection ends (*ended) or nothing comes for 10 s:
// piece bytes at a time, each after everyMs.
std::string ReadAtPace(int s, size_t bytes, size_t piece, int everyMs, bool* ended = nullptr) {
  std::string got;
  std::vector<char> buf(piece);
  while (got.size() < bytes) {
    int n = PlatTcpRecvSome(s, buf.data(), std::min(piece, bytes - got.size()), 10000);
    if (n <= 0) {
      if (ended) *ended = n != -2;
      break;
    }
    got.append(buf.data(), static_cast<size_t>(n));
    if (everyMs) PlatSleepMs(everyMs);
  }
  return got;
}

// The echoes at the start of got that are whole and in order.
int WholeEchoes(const std::string& got) {
  int whole = 0;
  for (size_t at = 0; got.size() >= at + kEcho; at += kEcho, ++whole)
    if (static_cast<uint8_t>(got[at]) != 0x81 || got.compare(at + 4, kText, TextOf(whole)) != 0) break;
  return whole;
}

// A reader as a phone on a weak network is: 8 KB every 250 ms, with the default receive
// area, against the default send buffers. Linux leaves such a sender without a sign of
// progress for seconds at a time (window updates come late, zero-window probes back off):
// a bound of a second would cut it off after an echo or two.
TEST(NetServerSendTimeout, AReaderThatKeepsReadingGetsEveryEcho) {
  std::optional<std::string> r = nettest::InOwnNetwork(
      [] {
        const int kTexts = 20;
        NetServerProcess server({});
        if (server.Port() <= 0) return std::string("the program did not start");
        int s = WsClient(server.Port(), 0);
        if (s < 0) return std::string("no WebSocket handshake");
        std::string got;
        {
          Sender sender(s, kTexts);
          got = ReadAtPace(s, kTexts * kEcho, 8192, 250);
        }
        const int whole = WholeEchoes(got);
        if (whole == kTexts && got.size() == kTexts * kEcho) return std::string();
        return std::to_string(whole) + " of " + std::to_string(kTexts) + " echoes whole in " +
               std::to_string(got.size()) + " bytes";
      },
      nettest::kDefaultSendBuffers);
  if (!r) GTEST_SKIP() << nettest::kNoOwnNetwork;
  EXPECT_EQ(*r, "");
}

// A reader that takes a few echoes, then nothing for pauseMs, then reads on at once; the
// program's bound is 2 s, the library's own is 1 s.
struct Pause {
  const char* name;
  int pauseMs;
  bool kept;  // the connection stays, every echo whole; else it ends behind whole echoes
};
const Pause kPauses[] = {
    {"a reader that pauses for less than the bound", 1300, true},
    {"a reader that stops", 6000, false},
};

// What went wrong for the reader, "" when nothing did.
std::string PausedReader(int port, const Pause& p) {
  const int kTexts = 30, kBefore = 3;
  // A small fixed receive area: the echoes fill the connection soon after the reader stops.
  int s = WsClient(port, 64 * 1024);
  if (s < 0) return std::string(p.name) + ": no WebSocket handshake; ";
  std::string got, out;
  bool ended = false;
  {
    Sender sender(s, kTexts);
    got = ReadAtPace(s, kBefore * kEcho, 65536, 0);
    PlatSleepMs(p.pauseMs);
    got += ReadAtPace(s, (kTexts - kBefore) * kEcho, 65536, 0, &ended);
    if (p.kept) {
      // Still there: one more text is echoed.
      nettest::Send(s, nettest::ClientFrame(0x81, "still here"));
      if (nettest::Recv(s, 12).size() != 12) out += std::string(p.name) + ": the connection ended; ";
    }
  }
  const int whole = WholeEchoes(got);
  const size_t behind = got.size() - static_cast<size_t>(whole) * kEcho;
  if (p.kept && (whole != kTexts || behind != 0))
    out += std::string(p.name) + ": " + std::to_string(whole) + " of " + std::to_string(kTexts) + " echoes whole, " +
           std::to_string(behind) + " bytes behind them; ";
  if (!p.kept && (!ended || whole < kBefore || whole >= kTexts || behind >= kEcho))
    out += std::string(p.name) + (ended ? ": the connection ended" : ": the connection did not end") + " behind " +
           std::to_string(whole) + " whole echoes and " + std::to_string(behind) + " bytes; ";
  return out;
}

TEST(NetServerSendTimeout, APauseShorterThanTheBoundKeepsTheConnectionAStopDoesNot) {
  std::optional<std::string> r = nettest::InOwnNetwork([] {
    NetServerProcess server({"--send-timeout", "2"});
    if (server.Port() <= 0) return std::string("the program did not start");
    std::vector<std::string> out(std::size(kPauses));
    std::vector<std::thread> readers;
    for (size_t i = 0; i < out.size(); ++i)
      readers.emplace_back([&, i] { out[i] = PausedReader(server.Port(), kPauses[i]); });
    for (auto& t : readers) t.join();
    std::string all;
    for (const auto& o : out) all += o;
    return all;
  });
  if (!r) GTEST_SKIP() << nettest::kNoOwnNetwork;
  EXPECT_EQ(*r, "");
}

}  // namespace
