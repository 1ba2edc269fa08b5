// The debug log: nothing at level 0, texts at any other level, packet dumps only above 0,
// and no password in the dump of a connect packet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library/link/link.h"
#include "library/util/util.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

// Each test runs in its own process; it moves into a fresh directory so the log file
// ("Kestrum.txt" in the current directory) is its own.
class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestrum_log_XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    NQ_SetDebug(0);
    SetDebugLogLimit(0);
    std::system(("rm -rf " + dir_).c_str());
  }
  static std::string Log() {
    std::ifstream f("Kestrum.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool LogExists() { return access("Kestrum.txt", F_OK) == 0; }
  std::string dir_;
};

TEST_F(DebugLog, LevelZeroWritesNothing) {
  WriteDebugLog("hello %d\n", 1);
  EXPECT_FALSE(LogExists());
}

TEST_F(DebugLog, LinesAreWrittenAsFormattedAndFlushed) {
  FV_SetDebug(1);
  WriteDebugLog("value %d %s\n", 42, "%s%n");  // the text is never used as a format again
  EXPECT_EQ(Log(), "value 42 %s%n\n");
  NQ_SetDebug(0);
  WriteDebugLog("hidden\n");
  NQ_SetDebug(2);
  WriteDebugLog("again\n");  // switching on again appends to the open file
  EXPECT_EQ(Log(), "value 42 %s%n\nagain\n");
}

TEST_F(DebugLog, LongLinesAreCut) {
  NQ_SetDebug(1);
  std::string big(50000, 'a');
  WriteDebugLog("%s", big.c_str());
  EXPECT_EQ(Log().size(), 40959u);
}

// The log rolls over at its size limit: the full file becomes "Kestrum.txt.1" (one old file
// kept), always at the end of a line, so a line written in pieces (a packet dump) stays whole.
TEST_F(DebugLog, RollsOverAtTheLimitBetweenLines) {
  auto Read = [](const char* name) {
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  constexpr uint64_t kLimit = 4096;
  SetDebugLogLimit(kLimit);
  NQ_SetDebug(1);
  std::string written;
  int lineNo = 0;
  // One line: a text, then a dump of n bytes written byte by byte.
  auto line = [&](int n) {
    char head[32];
    std::snprintf(head, sizeof head, "line %d:", lineNo++);
    WriteDebugLog("%s", head);
    std::vector<unsigned char> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(lineNo + i);
    DumpHexToLog(bytes.data(), n);
    written += head;
    for (unsigned char b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", b);
      written += hex;
    }
    written += "\n";
  };
  auto wholeLines = [](const std::string& t) { return t.empty() || t.back() == '\n'; };

  // Below the limit there is one file.
  while (written.size() < kLimit - 200) line(static_cast<int>(written.size() % 37) + 1);
  EXPECT_FALSE(access("Kestrum.txt.1", F_OK) == 0);
  EXPECT_EQ(Log(), written);
  // The line that reaches the limit is the last of the old file; nothing is lost.
  while (access("Kestrum.txt.1", F_OK) != 0 && written.size() < 4 * kLimit) line(60);
  std::string old = Read("Kestrum.txt.1");
  EXPECT_GE(old.size(), kLimit);
  EXPECT_LT(old.size(), kLimit + 200);
  EXPECT_EQ(old, written);
  EXPECT_TRUE(Log().empty());
  line(5);
  EXPECT_EQ(old + Log(), written);

  // Later roll-overs replace the old file: the two files are the newest lines, whole.
  for (int i = 0; i < 200; ++i) line(i % 50 + 1);
  old = Read("Kestrum.txt.1");
  const std::string cur = Log();
  EXPECT_TRUE(wholeLines(old));
  EXPECT_TRUE(wholeLines(cur));
  EXPECT_GE(old.size(), kLimit);
  EXPECT_LT(cur.size(), kLimit + 200);
  ASSERT_LE(old.size() + cur.size(), written.size());
  EXPECT_EQ(written.substr(written.size() - old.size() - cur.size()), old + cur);
  EXPECT_EQ(old.rfind("line ", 0), 0u);  // the old file begins with a line
  EXPECT_EQ(access("Kestrum.txt.2", F_OK), -1);
}

TEST_F(DebugLog, HexDumpOnlyAboveZeroAndNoPasswordInIt) {
  sim::Module module;
  sim::TcpServer server(module);
  ASSERT_TRUE(server.Start());
  for (int level : {-1, 1}) {
    NQ_SetDebug(level);
    unsigned char info[16] = {0};
    DeviceHandle* h = nullptr;
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server.port(), 0, info, 0, &h), 0);
    NQ_CloseDev(0, h);
    std::string log = Log();
    EXPECT_NE(log.find("sockClient:"), std::string::npos);
    if (level < 0) {
      EXPECT_EQ(log.find("SEND(HEX):"), std::string::npos);
    } else {
      EXPECT_NE(log.find("SEND(HEX):BB AA 00 01 00 08 "), std::string::npos);
      EXPECT_NE(log.find("RECV(HEX):BB AA 01 01 "), std::string::npos);
      // "41730562" in hex must not appear, nor the text itself.
      EXPECT_EQ(log.find("34 31 37 33 30 35 36 32"), std::string::npos);
      EXPECT_EQ(log.find("41730562"), std::string::npos);
    }
  }
}

}  // namespace
