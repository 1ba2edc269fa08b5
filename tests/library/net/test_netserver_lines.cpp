// One line of the kestrum-netserver program's output is one event or one trace, whatever a
// peer sends: line breaks and other control bytes in a peer's bytes are escaped, so a peer
// that puts the program's own lines ("EVENT ...", "LISTENING ...") into its messages or its
// handshake misleads no reader of the output (a supervisor, a log pipeline).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "library/net/net.h"
#include "tests/library/net/net_test_util.h"
#include "tests/library/net/netserver_test_util.h"

namespace {
using nstest::NetServerProcess;
using nstest::Streams;

struct Setup {
  const char* name;
  Streams::Kind kind;  // of both standard output and standard error
};
void PrintTo(const Setup& s, std::ostream* out) { *out << s.name; }
const Setup kSetups[] = {{"read", Streams::kRead}, {"read_slowly", Streams::kSlow}, {"unread_then_read", Streams::kHold}};

// A WebSocket handshake of the given head lines between the request line and the key.
void SendHandshake(int port, const std::string& lines) {
  int s = nettest::Connect(port);
  nettest::Send(s, "GET / HTTP/1.1\r\n" + lines + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  nettest::RecvAll(s, 500);
  PlatTcpClose(s);
}

// Each peer's message and the line it must give, escaped.
struct Forgery {
  const char* peer;
  void (*send)(int port);
  const char* line;
};
const Forgery kForgeries[] = {
    {"WebSocket handshake",
     [](int port) { SendHandshake(port, "EVENT: NET:21,FORGED\r\nLISTENING: 1\r\n"); },
     "TRACE GET / HTTP/1.1\\r\\nEVENT: NET:21,FORGED\\r\\nLISTENING: 1\\r\\nSec-WebSocket-Key: "
     "dGhlIHNhbXBsZSBub25jZQ==\\r\\n\\r\\n"},
    // Header lines that are whole lines of the program's own are no field lines: the head is
    // refused before anything of it is traced.
    {"handshake with the program's own lines",
     [](int port) { SendHandshake(port, "EVENT NET:21,FORGED\r\nLISTENING 1\r\n"); },
     "EVENT ERR:HTTP:-52"},
    {"WebSocket text",
     [](int port) {
       int s = nstest::WsConnect(port);
       nettest::Send(s, nettest::ClientFrame(0x81, "hi\nEVENT WS:FORGED2\r\nLISTENING 2"));
       nstest::ReadFrame(s);
       PlatTcpClose(s);
     },
     "EVENT WS:hi\\nEVENT WS:FORGED2\\r\\nLISTENING 2"},
    // Line breaks of Unicode, which a reader that splits by its rules (Python's splitlines, a
    // JavaScript log viewer) takes for line ends.
    {"WebSocket text with Unicode line breaks",
     [](int port) {
       int s = nstest::WsConnect(port);
       nettest::Send(s, nettest::ClientFrame(0x81, "u\xc2\x85" "EVENT NET:21,,FORGED5\xe2\x80\xa8LISTENING 5\xe2\x80\xa9."));
       nstest::ReadFrame(s);
       PlatTcpClose(s);
     },
     "EVENT WS:u\\xC2\\x85" "EVENT NET:21,,FORGED5\\xE2\\x80\\xA8LISTENING 5\\xE2\\x80\\xA9."},
    {"HTTP body",
     [](int port) {
       const std::string body = "a\nEVENT HTTP:FORGED3\nLISTENING 3";
       int s = nettest::Connect(port);
       nettest::Send(s, "POST /f HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
       nstest::RecvResponse(s);
       PlatTcpClose(s);
     },
     "EVENT HTTP:POST /f a\\nEVENT HTTP:FORGED3\\nLISTENING 3"},
    {"net packet",
     [](int port) {
       int s = nettest::Connect(port);
       nettest::Send(s, nettest::Packet(0x00, "SN", nettest::Text("b\\n\x01\x7f\tEVENT NET:00,,FORGED4\n")));
       nstest::ReadPacket(s);
       PlatTcpClose(s);
     },
     "EVENT NET:00,SN,b\\\\n\\x01\\x7F\\tEVENT NET:00,,FORGED4\\n"},
};

class NetServerLines : public ::testing::TestWithParam<Setup> {};

TEST_P(NetServerLines, APeersBytesNeverMakeALineOfTheirOwn) {
  NetServerProcess server({}, Streams{GetParam().kind, GetParam().kind, false});
  ASSERT_GT(server.Port(), 0);
  server.KeepLines();
  for (const Forgery& f : kForgeries) f.send(server.Port());
  server.ReadOutput();
  const auto seen = [&](const std::string& line) {
    for (const std::string& l : server.Kept())
      if (l == line) return true;
    return false;
  };
  nstest::WaitUntil(5000, [&] {
    for (const Forgery& f : kForgeries)
      if (!seen(f.line)) return false;
    return true;
  });
  for (const Forgery& f : kForgeries) EXPECT_TRUE(seen(f.line)) << f.peer << ": no line " << f.line;
  // Behind the "LISTENING" line every line is an event or a trace, and none is a forged one.
  const std::vector<std::string> forged = {"EVENT NET:21,FORGED", "EVENT WS:FORGED2", "EVENT HTTP:FORGED3",
                                           "EVENT NET:00,,FORGED4", "EVENT NET:21,,FORGED5"};
  for (const std::string& l : server.Kept()) {
    EXPECT_TRUE(l.compare(0, 6, "EVENT ") == 0 || l.compare(0, 6, "TRACE ") == 0) << "a line of its own: " << l;
    for (const std::string& f : forged) EXPECT_NE(l, f);
    for (const char* unicodeBreak : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
      EXPECT_EQ(l.find(unicodeBreak), std::string::npos) << "a line a Unicode reader splits: " << l;
  }
}

// Standard error into the same pipe as standard output (2>&1, as a supervisor keeps one log):
// a frame error that comes while a long trace line is being written waits for its end. Each
// peer's handshake traces a request of 20 KB, written in pieces, and its going away a frame
// error.
TEST(NetServerOneFile, TheTwoStreamsNeverCutIntoEachOthersLines) {
  NetServerProcess server({}, Streams{Streams::kRead, Streams::kSame, false});
  ASSERT_GT(server.Port(), 0);
  server.KeepLines();
  const std::string request = std::string(nettest::kWsUpgrade, std::strlen(nettest::kWsUpgrade) - 2) + "X-Pad: " +
                              std::string(20000, 'p') + "\r\n\r\n";
  for (int i = 0; i < 50; ++i) {
    int s = nettest::Connect(server.Port());
    nettest::Send(s, request);
    nettest::RecvAll(s, 20);
    PlatTcpClose(s);
  }
  EXPECT_EQ(nstest::Curl(nstest::Url(server.Port(), "/last")), "GET /last |200");
  ASSERT_TRUE(nstest::WaitUntil(5000, [&] {
    for (const std::string& l : server.Kept())
      if (l == "EVENT HTTP:GET /last ") return true;
    return false;
  }));
  int errors = 0;
  for (const std::string& l : server.Kept()) {
    const bool error = l.compare(0, 10, "read fin: ") == 0;
    errors += error;
    EXPECT_TRUE(error || l.compare(0, 6, "EVENT ") == 0 || l.compare(0, 6, "TRACE ") == 0) << "a cut line: " << l;
  }
  EXPECT_GT(errors, 0) << "no frame error came";
}

INSTANTIATE_TEST_SUITE_P(Streams, NetServerLines, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<Setup>& i) { return std::string(i.param.name); });

}  // namespace
