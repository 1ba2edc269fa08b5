// An answer under way while another thread closes its connection: the number stays the
// answer's until the send is out, so the connection the next accept gets, under the same
// number or another, receives nothing of it. Run under AddressSanitizer and ThreadSanitizer
// too.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>

#include "library/net/net.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "tests/library/net/net_test_util.h"

namespace {

void SmallBuffer(int s, int option) {
  int small = 4096;
  setsockopt(s, SOL_SOCKET, option, &small, sizeof small);
}

struct Sender {
  const char* name;
  int (*send)(int socket, const std::string& body);
};
const Sender kSenders[] = {
    {"FV_HttpResponse", [](int s, const std::string& body) { return FV_HttpResponse(s, body.c_str()); }},
    {"FV_SocketSendPack", [](int s, const std::string& body) { return FV_SocketSendPack(s, 0, body.c_str()); }},
};

TEST(AnswerCloseRace, NoByteOfAnAnswerReachesTheNextConnection) {
  const std::string body(60000, 'A');  // not hex, not Base64: a net packet sends it as it is
  nettest::Listener l;
  for (const Sender& sender : kSenders) {
    for (int round = 0; round < 6; ++round) {
      const std::string name = std::string(sender.name) + ", round " + std::to_string(round);
      int first = nettest::ConnectSmall(l.port, 4096);  // takes a few kB, then nothing
      ASSERT_GT(first, 0);
      int s = FV_SocketAccept(l.sock, nullptr);
      ASSERT_GT(s, 0);
      SmallBuffer(s, SO_SNDBUF);
      std::atomic<bool> inside{false};
      int sent = 0;
      std::thread answer([&] {
        inside = true;
        sent = sender.send(s, body);
      });
      while (!inside) PlatSleepMs(1);
      PlatSleepMs(30 + 5 * round);  // the send waits for room
      // The next peer waits in the backlog, so the accept right behind the close takes it.
      int second = nettest::Connect(l.port);
      EXPECT_EQ(FV_SocketClose(s), 0);
      int next = FV_SocketAccept(l.sock, nullptr);
      answer.join();
      EXPECT_EQ(sent, -1) << name << ": the close ends the answer";
      EXPECT_EQ(nettest::RecvAll(second, 200).size(), 0u) << name << ": bytes of the answer reached the next peer";
      FV_SocketClose(next);
      PlatTcpClose(first);
      PlatTcpClose(second);
    }
  }
}

}  // namespace
