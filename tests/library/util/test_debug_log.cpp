// The debug log: nothing at level 0, texts at any other level, packet dumps only above 0,
// and no password in the dump of a connect packet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
