// The example server end to end: our own net-packet client, curl for HTTP, a real browser
// and Python websockets for WebSocket, bad peers beside good ones, and many clients at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
using nettest::Packet;
using nettest::Text;
using nstest::Curl;
using nstest::Exchange;
using nstest::Head200;
using nstest::kPython;
using nstest::Reply;
using nstest::RunCommand;
using nstest::WsPeer;

class NetServices : public nstest::ServerTest {
 protected:
  std::string Url(const std::string& path = "/") { return "http://127.0.0.1:" + std::to_string(server_.Port()) + path; }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const auto& e : server_.Events()) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

TEST_F(NetServices, NetPacketClientExchangesEveryForm) {
  int s = FV_SocketConnect("127.0.0.1", server_.Port());
  ASSERT_GT(s, 0);
  struct Case {
    int cmd;
    const char* data;
    std::string cmdText, answer;
  } cases[] = {
      {0x00, "hello, server", "00", "hello, server"},
      {0x03, "3q2+7wABAgMEBQYHCAkKCwwN", "03", "3q2+7wABAgMEBQYHCAkKCwwN"},  // a template as Base64
      {0x21, "0102A0FF", "21", "0102A0FF000000000000000000000000"},  // hex, filled up to 16 bytes
      {0x01, nullptr, "01", ""},
  };
  for (const auto& c : cases) {
    Reply r = Exchange(s, c.cmd, c.data);
    EXPECT_EQ(r.cmd, c.cmdText) << c.cmdText;
    EXPECT_EQ(r.data, c.answer) << c.cmdText;
  }
  FV_SocketClose(s);
  // One push: connect, send, answer, goodbye.
  char push[256] = "pushed text";
  EXPECT_EQ(FV_PushData("127.0.0.1", server_.Port(), push), 11);
  EXPECT_STREQ(push, "pushed text");
  EXPECT_FALSE(server_.WaitFor("NET:FF", 5000).empty());
}

TEST_F(NetServices, BadPeersAreAnsweredWithTheirCodeWhileOthersAreServed) {
  int shortPeer = nettest::Connect(server_.Port());
  Bytes pk = Packet(0x00, "", Text("never whole"));
  nettest::Send(shortPeer, Bytes(pk.begin(), pk.end() - 3));
  int badPeer = FV_SocketConnect("127.0.0.1", server_.Port());
  ASSERT_GT(badPeer, 0);
  EXPECT_EQ(Exchange(badPeer, 0, "first is fine").data, "first is fine");
  Bytes bad = Packet(0x00, "", Text("checksum off"));
  bad.back() ^= 1;
  nettest::Send(badPeer, bad);
  char cmd[8] = {0}, data[256] = {0};
  EXPECT_EQ(FV_SocketRecvPack(badPeer, cmd, nullptr, data), 9);
  EXPECT_STREQ(cmd, "FE");
  EXPECT_STREQ(data, "ERROR:-49");
  // The same connection serves on.
  EXPECT_EQ(Exchange(badPeer, 0, "after the error").data, "after the error");
  // And a new peer is served.
  int good = FV_SocketConnect("127.0.0.1", server_.Port());
  EXPECT_EQ(Exchange(good, 0, "mean while").data, "mean while");
  FV_SocketClose(good);
  FV_SocketClose(badPeer);
  PlatTcpClose(shortPeer);
}

// A device's first packet of 3000 bytes with a bad checksum gets the same answer whether it
// arrives whole or, as over a real network, in pieces of 1000 and 2000 bytes 30 ms apart; so
// does a good one.
TEST_F(NetServices, AFirstPacketInPiecesIsAnsweredAsAWholeOneIs) {
  const std::string& text = nettest::kSegmentsText;
  const Bytes good = Packet(0x00, "", Text(text)), bad = nettest::WithBadSum(good);
  struct Case {
    const char* name;
    const Bytes* packet;
    size_t firstPiece;
    int cmd;
    std::string answer;
  } cases[] = {
      {"bad checksum, whole", &bad, bad.size(), 0xFE, "ERROR:-49"},
      {"bad checksum, in pieces", &bad, 1000, 0xFE, "ERROR:-49"},
      {"good, in pieces", &good, 1000, 0x00, text},
  };
  for (const auto& c : cases) {
    int s = nettest::Connect(server_.Port());
    nettest::Send(s, Bytes(c.packet->begin(), c.packet->begin() + c.firstPiece));
    PlatSleepMs(30);
    nettest::Send(s, Bytes(c.packet->begin() + c.firstPiece, c.packet->end()));
    nstest::PacketSeen seen = nstest::ReadPacket(s);
    EXPECT_EQ(seen.cmd, c.cmd) << c.name;
    EXPECT_EQ(seen.text, c.answer) << c.name;
    PlatTcpClose(s);
  }
}

TEST_F(NetServices, CurlRequests) {
  std::string page = Curl(Url());
  EXPECT_NE(page.find("new WebSocket("), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 4), "|200");
  EXPECT_EQ(Curl("-d 'user=7&name=li' " + Url("/enrol?x=1")), "POST /enrol?x=1 user=7&name=li|200");
  // Two requests on one kept connection.
  EXPECT_EQ(Curl(Url("/a") + " " + Url("/b")), "GET /a |200GET /b |200");
  struct Bad {
    const char* name;
    std::string args;
  } bad[] = {
      {"lying Content-Length", "-H 'Content-Length: 500' -d 'short' " + Url("/lie")},
      {"over-long target", Url("/" + std::string(400, 'x'))},
      {"over-long header block", "-H 'X-Big: " + std::string(70000, 'h') + "' " + Url("/big")},
  };
  for (const auto& b : bad) {
    std::string out = Curl(b.args);
    EXPECT_EQ(out.find("|200"), std::string::npos) << b.name << ": " << out.substr(0, 80);
    // The server answers the next peer.
    EXPECT_EQ(Curl(Url("/next")), "GET /next |200") << b.name;
  }
}

TEST_F(NetServices, HttpBodyTooLargeIsRefusedWith413) {
  const std::string refusal = "request too large for this server\n|413";
  // Larger than the accept's body area, and larger than that of a later request.
  nstest::TempFile atAccept(std::string(30000, 'b')), later(std::string(2000, 'b'));
  ASSERT_FALSE(atAccept.path.empty());
  ASSERT_FALSE(later.path.empty());
  EXPECT_EQ(Curl("--data-binary @" + atAccept.path + " " + Url("/big")), refusal);
  EXPECT_EQ(Curl(Url("/a") + " --next -w '|%{http_code}' --data-binary @" + later.path + " " + Url("/b")),
            "GET /a |200" + refusal);
  // A client that sends the whole body at once, without waiting for a go-ahead, still gets
  // the answer before the connection ends.
  int s = nettest::Connect(server_.Port());
  nettest::Send(s, "POST /big HTTP/1.1\r\nHost: a\r\nContent-Length: 30000\r\n\r\n" + std::string(30000, 'b'));
  std::string answer = nettest::RecvAll(s, 5000);
  PlatTcpClose(s);
  EXPECT_EQ(answer.compare(0, 32, "HTTP/1.1 413 Content Too Large\r\n"), 0) << answer.substr(0, 80);
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
  const std::string tail = "\r\n\r\nrequest too large for this server\n";
  EXPECT_EQ(answer.substr(answer.size() - std::min(answer.size(), tail.size())), tail);
  EXPECT_EQ(server_.Count("ERR:HTTP:-18"), 3);
  // The server answers the next peer.
  EXPECT_EQ(Curl(Url("/next")), "GET /next |200");
}

TEST_F(NetServices, HeadGetsTheHeadersAlone) {
  struct Case {
    std::string target;
    size_t length;  // of the body a GET would get
  } cases[] = {
      {"/", std::strlen(netserver::TestPage())},
      {"/x", std::strlen("HEAD /x ")},
  };
  int s = nettest::Connect(server_.Port());
  for (const auto& c : cases) {
    nettest::Send(s, "HEAD " + c.target + " HTTP/1.1\r\nHost: a\r\n\r\n");
    std::string answer = nettest::RecvAll(s, 300);
    EXPECT_EQ(answer, Head200(c.length)) << c.target;
  }
  // The connection serves on: the next answer is a response of its own.
  nettest::Send(s, "GET /after HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(nettest::RecvAll(s, 300), Head200(11) + "GET /after ");
  PlatTcpClose(s);
  std::string head = Curl("-I " + Url());
  EXPECT_NE(head.find("Content-Length: " + std::to_string(std::strlen(netserver::TestPage()))), std::string::npos);
  EXPECT_EQ(head.substr(head.size() - 4), "|200");
}

TEST_F(NetServices, StandardClientKeepsAnIdleConnectionAndClosesWith1000) {
  ASSERT_EQ(RunCommand(std::string(kPython) + " -c 'import websockets' 2>&1").status, 0)
      << "the Python websockets package is missing: tools/setup.sh installs python3-websockets";
  nstest::CommandResult r = RunCommand(WsPeer("keepalive " + std::to_string(server_.Port())));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("close code 1000"), std::string::npos) << r.out;
  // The pings never reached the server's loop as texts; the one text did.
  EXPECT_EQ(Count("WS:"), 1);
  EXPECT_EQ(Count("WS:hello vein"), 1);
  EXPECT_EQ(Count("ERR:WS"), 0);
}

bool HaveChromium() { return access("/usr/bin/chromium", X_OK) == 0; }

TEST_F(NetServices, BrowserExchangesWebSocketTexts) {
  if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed";
  char dir[] = "/tmp/kestrum_chromium_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string userDir = std::string("--user-data-dir=") + dir;
  std::string url = Url();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl("/usr/bin/chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
          "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
          userDir.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  std::string result = server_.WaitFor("WS:RESULT:", 60000);
  kill(-pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) PlatSleepMs(100);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::system((std::string("rm -rf ") + dir).c_str());
  std::string events;
  for (const auto& e : server_.Events()) events += e.substr(0, 80) + "\n";
  EXPECT_EQ(result, "WS:RESULT:hello vein|CMD:0B\r\nDATA:4173\r\n") << events;
  EXPECT_GT(Count("HTTP:GET / "), 0);
  EXPECT_GT(Count("WS:hello vein"), 0);
  EXPECT_GT(Count("WS:CMD:0B,SN:T0001,DATA:4173"), 0);
}

TEST_F(NetServices, ManyClientsAtOnceAreAllAnswered) {
  const int kClients = 200;
  // At most this many clients are between connecting and their first answer, so that the
  // listening socket's backlog of 100 never overflows (an overflowing backlog makes the
  // kernel hold connections back for seconds).
  const int kConnecting = 40;
  std::mutex mu;
  std::condition_variable cv;
  int connecting = 0;
  std::atomic<int> sent{0}, answered{0}, wrong{0}, failedConnects{0};
  std::vector<std::thread> clients;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> l(mu);
        cv.wait(l, [&] { return connecting < kConnecting; });
        ++connecting;
      }
      int s = FV_SocketConnect("127.0.0.1", server_.Port());
      for (int k = 0; s > 0 && (k == 0 || std::chrono::steady_clock::now() < until); ++k) {
        std::string text = "client " + std::to_string(i) + " message " + std::to_string(k);
        ++sent;
        Reply r = Exchange(s, 0, text.c_str());
        if (r.data == text && r.cmd == "00")
          ++answered;
        else if (++wrong < 5)
          std::fprintf(stderr, "WRONG %d [%s] [%s] for [%s]\n", r.result, r.cmd.c_str(), r.data.c_str(), text.c_str());
        if (k == 0) {
          std::lock_guard<std::mutex> l(mu);
          --connecting;
          cv.notify_all();
        }
      }
      if (s <= 0) {
        ++failedConnects;
        std::lock_guard<std::mutex> l(mu);
        --connecting;
        cv.notify_all();
        return;
      }
      FV_SocketSendPack(s, 0xFF, "");
      FV_SocketClose(s);
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(failedConnects, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(answered, sent);
  EXPECT_GE(sent, kClients);
  EXPECT_EQ(server_.Count("NET:00"), sent);
}

}  // namespace
