// A connection becomes a WebSocket one only on a Sec-WebSocket-Key field of its head: the name
// in the request target, or in another field's value, makes no upgrade, and the key is read
// from the field even when the request line holds the name too. Told apart alike when the
// accept sees the head and when it comes too late for the accept (the first receive tells).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "library/net/net.h"
#include "platform/clock.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_process.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nettest::PeerSends;

const char kRfcKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const char kRfcAccept[] = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";

struct Head {
  const char* name;
  std::string bytes;
  std::string served;  // the request as the library tells it; empty for an upgrade
};
const Head kHeads[] = {
    {"the name in the target", "GET /search?q=Sec-WebSocket-Key HTTP/1.1\r\nHost: x\r\n\r\n",
     "HTTP\r\nREQUEST:GET,PARAM:/search?q=Sec-WebSocket-Key,BODYS:\r\n"},
    {"the name in another field's value", "GET /n HTTP/1.1\r\nX-Note: Sec-WebSocket-Key\r\n\r\n",
     "HTTP\r\nREQUEST:GET,PARAM:/n,BODYS:\r\n"},
    {"a field, and the name in the target too",
     "GET /?Sec-WebSocket-Key HTTP/1.1\r\nHost: x\r\nSec-WebSocket-Key: " + std::string(kRfcKey) + "\r\n\r\n", ""},
};

// What the peer reads back within a while: the handshake's answer, or an HTTP response.
std::string Answer(int s) { return nettest::RecvAll(s, 700); }

// One connection whose peer sends the head before the accept looks, or after.
void AcceptAndReceive(const Head& h, bool late) {
  const std::string name = std::string(h.name) + (late ? ", after the accept's look" : "");
  nettest::Listener l;
  int client = nettest::Connect(l.port);
  if (!late) nettest::Send(client, h.bytes);
  std::vector<char> info(KESTRUM_NET_INFO_MAX, 0);
  int server = FV_SocketAccept(l.sock, info.data());
  ASSERT_GT(server, 0) << name;
  std::string told = std::string(info.data()).substr(std::strlen("IP:127.0.0.1,"));
  if (late) {
    EXPECT_EQ(told, "TCPIP\r\n") << name;
    nettest::Send(client, h.bytes);
    nettest::Received r = nettest::RecvMessage(server);
    told = h.served.empty() ? (r.cmd == "WS" ? "WEBSOCKET\r\n" : "cmd " + r.cmd) : nettest::Told(server, r);
  }
  if (h.served.empty()) {
    EXPECT_EQ(told, "WEBSOCKET\r\n") << name;
    const std::string answer = Answer(client);
    EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 101"), 0) << name << ": " << answer;
    EXPECT_NE(answer.find(kRfcAccept), std::string::npos) << name << ": " << answer;
  } else {
    EXPECT_EQ(told, h.served) << name;
    EXPECT_EQ(GetSocketKind(server), kKindHttp) << name;
    EXPECT_EQ(Answer(client), "") << name;  // no handshake went out
  }
  FV_SocketClose(server);
  PlatTcpClose(client);
}

TEST(UpgradeFields, OnlyAFieldUpgrades) {
  std::vector<std::thread> runs;
  for (const Head& h : kHeads)
    for (bool late : {false, true}) runs.emplace_back([&h, late] { AcceptAndReceive(h, late); });
  for (auto& t : runs) t.join();
}

// The example server answers the heads without a key field as HTTP requests, and the one with
// it with the handshake, whether the head comes at once or after the accept's look.
TEST(UpgradeFields, TheExampleServerUpgradesOnlyOnAField) {
  nstest::NetServerProcess server({});
  ASSERT_GT(server.Port(), 0);
  std::vector<std::thread> runs;
  std::vector<std::string> got(2 * std::size(kHeads));
  for (size_t i = 0; i < got.size(); ++i)
    runs.emplace_back([&, i] {
      int s = nettest::Connect(server.Port());
      if (i % 2) PlatSleepMs(300);
      nettest::Send(s, kHeads[i / 2].bytes);
      got[i] = Answer(s);
      PlatTcpClose(s);
    });
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < got.size(); ++i) {
    const Head& h = kHeads[i / 2];
    const std::string name = std::string(h.name) + (i % 2 ? ", late" : "");
    if (h.served.empty()) {
      EXPECT_EQ(got[i].compare(0, 12, "HTTP/1.1 101"), 0) << name << ": " << got[i];
      EXPECT_NE(got[i].find(kRfcAccept), std::string::npos) << name << ": " << got[i];
    } else {
      const std::string line = h.bytes.substr(0, h.bytes.find(" HTTP/1.1"));
      const std::string body = line + " ";  // the server echoes method, target and body
      EXPECT_EQ(got[i].compare(0, 15, "HTTP/1.1 200 OK"), 0) << name << ": " << got[i];
      EXPECT_EQ(got[i].substr(got[i].size() - std::min(got[i].size(), body.size())), body) << name;
    }
  }
}

}  // namespace
