// A socket closed from another thread while a receive waits on it (an interface thread that
// stops its reader): the waiting receive returns -1, nothing it holds is freed under it, and
// the socket's number stays taken until the receive is out.
// Run under AddressSanitizer and ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"

namespace {
using nettest::Bytes;
using nettest::Pair;
using nettest::Text;

struct Kind {
  const char* name;
  std::string first;    // sent before the accept
  std::string partial;  // the start of a message the receive waits for the rest of
};

TEST(CloseWhileReceiving, TheWaitingReceiveReturnsMinusOne) {
  const Bytes packet = nettest::Packet(0x00, "", Text(std::string(2000, 'x')));
  const Kind kinds[] = {
      {"net packet", "", std::string(packet.begin(), packet.begin() + 700)},
      {"HTTP request", "GET / HTTP/1.1\r\n\r\n", "POST /a HTTP/1.1\r\nContent-Length: 900\r\n\r\nsome of it"},
      {"HTTP head", "GET / HTTP/1.1\r\n\r\n", "POST /a HTTP/1.1\r\nHost: x"},
      {"WebSocket frame", nettest::kWsUpgrade, "\x81\xFE\x01"},
  };
  for (const Kind& k : kinds) {
    for (int round = 0; round < 10; ++round) {
      const std::string name = std::string(k.name) + ", round " + std::to_string(round);
      Pair p(Text(k.first));
      if (GetSocketKind(p.server) == kKindWebSocket) nettest::RecvAll(p.client, 200);
      nettest::Send(p.client, k.partial);
      std::atomic<bool> inside{false};
      int result = 0;
      std::thread reader([&] {
        inside = true;
        result = nettest::RecvMessage(p.server).result;
      });
      while (!inside) PlatSleepMs(1);
      PlatSleepMs(30 + 7 * round);  // the receive has taken the first bytes and waits
      const int sock = p.server;
      EXPECT_EQ(FV_SocketClose(sock), 0);
      // The peer goes on sending while the close is under way.
      nettest::Send(p.client, std::string(400, 'y'));
      reader.join();
      EXPECT_EQ(result, -1) << name;
      p.server = -1;
    }
  }
}

}  // namespace
