// A head that comes in many small pieces costs the example server about what it costs sent
// whole: the head scanner goes on where it stopped instead of reading the head from its first
// byte again for every piece. A 60 KB head in 10000 pieces within its time would cost a
// scanner that starts over each time most of a second of CPU.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
enum { kPieces = 10000, kSpreadMs = 2400 };

// A request whose head is about 60000 bytes of field lines; the connection's last.
std::string BigHead() {
  std::string h = "GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  for (int i = 0; h.size() < 60000; ++i) h += "X-Pad-" + std::to_string(i) + ": " + std::string(90, 'p') + "\r\n";
  return h + "\r\n";
}

// Sends bytes in kPieces pieces spread evenly over kSpreadMs, each in a segment of its own.
void SendInPieces(int s, const std::string& bytes) {
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const size_t piece = (bytes.size() + kPieces - 1) / kPieces;
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0, i = 0; at < bytes.size(); at += piece, ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(i * kSpreadMs * 1000 / kPieces));
    nettest::Send(s, bytes.substr(at, piece));
  }
}

// The server's CPU while the peers (a connection's first request, and one behind a first
// request) send in pieces, each as send(s, bytes) does.
double ServerCpu(const nstest::NetServerProcess& server, const std::string& bytes,
                 std::vector<std::vector<std::string>>* got) {
  const std::vector<nstest::ServerPeer> peers = {
      {"first", [&bytes](int s) { SendInPieces(s, bytes); }, {}},
      {"kept",
       [&bytes](int s) {
         nettest::Send(s, std::string("GET /first HTTP/1.1\r\n\r\n"));
         SendInPieces(s, bytes);
       },
       {}},
  };
  const double before = nstest::ProcCpuSeconds(server.Pid());
  *got = nstest::ServerAnswersSideBySide(server.Port(), peers, 4000);
  return nstest::ProcCpuSeconds(server.Pid()) - before;
}

// Measured against the same pieces of a body of the same size, which the server takes as they
// come: what the pieces cost beyond that is the head's reading. A scanner that starts over for
// every piece would cost several times the body's pieces.
TEST(HeadPieces, AHeadInTenThousandPiecesCostsTheServerWhatItsBytesCost) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  const std::string head = BigHead();
  const std::string body = "POST /body HTTP/1.1\r\nContent-Length: " + std::to_string(head.size()) + "\r\n\r\n";
  std::vector<std::vector<std::string>> got;
  const double bodyCpu = ServerCpu(server, body + std::string(head.size(), 'b'), &got);
  // Too large for the server's areas: refused once it has all come.
  for (const auto& g : got) EXPECT_TRUE(!g.empty() && g.back() == "<end>") << ::testing::PrintToString(g);
  const double headCpu = ServerCpu(server, head, &got);
  EXPECT_EQ(got[0], std::vector<std::string>({"HTTP/1.1 200 OK |GET /big ", "<end>"}));
  EXPECT_EQ(got[1], std::vector<std::string>({"HTTP/1.1 200 OK |GET /first ", "HTTP/1.1 200 OK |GET /big ", "<end>"}));
  EXPECT_LT(headCpu, 2.5 * bodyCpu + 0.05) << "the head's pieces took " << headCpu << " s of the server's CPU, a body's "
                                        << bodyCpu << " s";
}

}  // namespace
