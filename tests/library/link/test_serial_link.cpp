// NQ_ConnectDev over a serial port: a pseudo-terminal whose master side the module
// simulator serves; KESTRUM_COM7 names its slave side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "library/util/util.h"
#include "tests/library/link/link_test_util.h"
#include "tools/simulator/sim_pty_server.h"

namespace {
using linktest::Command;

// Each test serves a fresh simulated module on a pseudo-terminal and points KESTRUM_COM7 at it, so
// port 7 opens that terminal.
class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.checkEnrollData = false;  // the block tests move patterns, not enrol blobs
    ASSERT_TRUE(pty_.Start());
    setenv("KESTRUM_COM7", pty_.path().c_str(), 1);
  }
  // Closes any handle the test left open before stopping the server.
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    pty_.Stop();
    unsetenv("KESTRUM_COM7");
  }
  // A password is copied into info_ along with its length. On success the same 16 bytes come back
  // holding the device information: the name first and the type at byte 14.
  int Connect(int baudIndex = 4, const char* pwd = nullptr) {
    std::memset(info_, 0, sizeof info_);
    int n = 0;
    if (pwd) {
      n = static_cast<int>(std::strlen(pwd));
      std::memcpy(info_, pwd, static_cast<size_t>(n));
    }
    return NQ_ConnectDev(7, baudIndex, 0, info_, n, &h_);
  }

  sim::Module module_;
  sim::PtyServer pty_{module_};
  DeviceHandle* h_ = nullptr;
  unsigned char info_[16] = {0};
};

TEST_F(SerialLink, ConnectsAndFillsTheRecord) {
  module_.devInfo = "NQ-SER";
  module_.devType = 3;
  ASSERT_EQ(Connect(), 0);
  ASSERT_NE(h_, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(info_), "NQ-SER");
  EXPECT_EQ(info_[14], 3);
  EXPECT_EQ(h_->linkKind, kLinkSerial);
  EXPECT_EQ(h_->port, 7);
  // Serial links move data in blocks of 510 bytes.
  EXPECT_EQ(h_->blockSize, 510u);
  EXPECT_EQ(h_->devType, 3);
  EXPECT_EQ(h_->replyTimeout, 5000);
  EXPECT_STREQ(h_->devInfo, "NQ-SER");
  // The default baud index, 4, is 115200.
  EXPECT_EQ(pty_.Baud(), 115200u);
}

TEST_F(SerialLink, EveryBaudIndexSetsItsRate) {
  const uint32_t rates[8] = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
  // Index i must set rates[i]. Each link is closed and h_ cleared so that TearDown does not close
  // it again.
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(Connect(i), 0) << i;
    EXPECT_EQ(pty_.Baud(), rates[i]) << i;
    EXPECT_EQ(NQ_CloseDev(0, h_), 0);
    h_ = nullptr;
  }
}

TEST_F(SerialLink, RefusedPortsAndRatesOpenNothing) {
  struct Case { int port; int baud; };
  for (Case c : {Case{33, 4}, Case{-1, 4}, Case{7, 8}, Case{7, -1}}) {
    // A non-null sentinel shows that a refused connect writes nullptr back.
    h_ = reinterpret_cast<DeviceHandle*>(0x1);
    // Ports 33 and -1 and baud indexes 8 and -1 are each refused with 1.
    EXPECT_EQ(NQ_ConnectDev(c.port, c.baud, 0, info_, 0, &h_), 1) << c.port << "/" << c.baud;
    EXPECT_EQ(h_, nullptr);
  }
  setenv("KESTRUM_COM9", "/nonexistent/tty", 1);
  // A port whose path cannot be opened is refused the same way, and no request reaches the module.
  EXPECT_EQ(NQ_ConnectDev(9, 4, 0, info_, 0, &h_), 1);
  unsetenv("KESTRUM_COM9");
  EXPECT_TRUE(module_.Requests().empty());
}

TEST_F(SerialLink, WrongPasswordIsReportedAndTheLinkIsFreed) {
  module_.password = "secret-pass";
  // Counting descriptors before and after shows that the port was closed again after the wrong
  // password.
  const int before = linktest::OpenDescriptors();
  EXPECT_EQ(Connect(4, "41730562"), NQ_ERR_PASSWORD);
  EXPECT_EQ(h_, nullptr);
  EXPECT_EQ(linktest::OpenDescriptors(), before);  // the port was closed again
  EXPECT_EQ(Connect(4, "secret-pass"), 0);
}

TEST_F(SerialLink, CommandsOfTheTableAndTheirReplies) {
  ASSERT_EQ(Connect(), 0);
  module_.settings.security = 3;
  // The 16 reply bytes are read as a DevParamReply.
  linktest::Outcome o = Command(h_, NQ_CMD_GET_PARAM);
  ASSERT_EQ(o.result, 0);
  DevParamReply p;
  std::memcpy(&p, o.reply, sizeof p);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.securityLevel, 3);
  EXPECT_EQ(p.baudIndex, 4);
  EXPECT_EQ(p.devId, module_.address);

  uint8_t d[16];
  // Enrols user 12. Command keeps receiving through each progress status, so every placement
  // status lands in steps.
  NqReqEnroll(d, 12, 3);
  o = Command(h_, NQ_CMD_ENROLL, d, 11);
  ASSERT_EQ(o.result, 0);
  // Three placements: 0x20 (first), 0x21, 0x20 (again), 0x21, ... then the final reply.
  const std::vector<uint8_t> want = {0x20, 0x21, 0x20, 0x21, 0x20, 0x21, 0};
  EXPECT_EQ(o.steps, want);
  EXPECT_EQ(NqGetU32(o.reply + 1), 12u);

  NqReqVerify(d, 0);
  // A verify with 0 is expected to name the enrolled user, 12.
  o = Command(h_, NQ_CMD_VERIFY, d, 11);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.reply[0], 0);
  EXPECT_EQ(NqGetU32(o.reply + 1), 12u);

  o = Command(h_, NQ_CMD_GET_USER_NUM);
  ASSERT_EQ(o.result, 0);
  NqUserNum u = NqDecodeUserNum(o.reply);
  EXPECT_EQ(u.users, 1u);
  EXPECT_EQ(u.maxUsers, 1000u);
}

TEST_F(SerialLink, BlockTransfersInSerialBlocks) {
  ASSERT_EQ(Connect(), 0);
  // 1300 bytes split as 510 + 510 + 280, so writing the pattern and reading it back make four full
  // blocks.
  std::vector<uint8_t> blob = linktest::Pattern(1300);
  uint8_t d[16];
  NqReqWriteEnroll(d, 4, static_cast<uint32_t>(blob.size()));
  ASSERT_EQ(Command(h_, NQ_CMD_WRITE_ENROLL, d, 8).reply[0], 0);
  ASSERT_EQ(NQ_WriteData(0, NQ_CMD_WRITE_ENROLL, blob.data(), static_cast<int>(blob.size()), h_), 0);
  NqReqReadEnroll(d, 4, false, 0);
  linktest::Outcome o = Command(h_, NQ_CMD_READ_ENROLL, d, 6);
  ASSERT_EQ(o.reply[0], 0);
  ASSERT_EQ(NqGetU32(o.reply + 1), blob.size());
  std::vector<uint8_t> back(blob.size());
  ASSERT_EQ(NQ_ReadData(0, NQ_CMD_READ_ENROLL, back.data(), static_cast<int>(back.size()), h_), 0);
  EXPECT_EQ(back, blob);
  int full = 0;
  for (const sim::BlockEvent& b : module_.Blocks()) {
    EXPECT_LE(b.length, 510u);
    full += b.length == 510u;
  }
  EXPECT_EQ(full, 4);  // two full blocks each way
}

TEST_F(SerialLink, StaleBytesOnTheLineNeverAnswerTheNextCommand) {
  ASSERT_EQ(Connect(), 0);
  // A late reply to a first command arrives after its reader gave up.
  sim::Faults f;
  f.lateReply = 1;
  f.lateMs = 200;
  module_.SetFaults(f);
  uint8_t area[16] = {0};
  ASSERT_EQ(NQ_SendPacket(0, NQ_CMD_GET_SN, 0, 0, area, h_), 0);
  // The reply timeout drops to 50 ms, under the 200 ms delay, so the receive gives up. The 600 ms
  // sleep then lets the late reply reach the line.
  h_->replyTimeout = 50;
  uint8_t pack[24];
  EXPECT_EQ(NQ_RecvPacket(0, pack, h_), NQ_ERR_NOT_OPEN);
  usleep(600000);
  // The next command purges the line first, so its reply is its own.
  linktest::Outcome o = Command(h_, NQ_CMD_GET_PARAM);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(o.reply[1], module_.settings.fwMajor);  // not the serial-number text of the late reply
}

TEST_F(SerialLink, PasswordsNeverReachTheDebugDump) {
  // Debug output is written to the working directory, so the test moves into a fresh temporary
  // one.
  char dir[] = "/tmp/kestrum-seriallog-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  NQ_SetDebug(1);
  module_.password = "Pw0rd-9876";
  ASSERT_EQ(Connect(4, "Pw0rd-9876"), 0);
  const char* fresh = "NewSecret-42";
  ASSERT_EQ(Command(h_, NQ_CMD_SET_PASSWORD, reinterpret_cast<const uint8_t*>(fresh), 12).reply[0], 0);
  ASSERT_EQ(Command(h_, NQ_CMD_CHECK_PASSWORD, reinterpret_cast<const uint8_t*>(fresh), 12).reply[0], 0);
  NQ_SetDebug(0);
  FILE* f = std::fopen(DebugLogPath(), "r");
  ASSERT_NE(f, nullptr);
  std::string log;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, n);
  std::fclose(f);
  // The dumped packets that carry the passwords must show ** where their data would be.
  EXPECT_NE(log.find("SEND(HEX):BB AA 00 01 00 0A ** "), std::string::npos) << log;
  EXPECT_NE(log.find("SEND(HEX):BB AA 00 0A 00 0C ** "), std::string::npos);
  // "Pw0r" and "NewS" in hex: neither password shows up in any form.
  EXPECT_EQ(log.find("50 77 30 72"), std::string::npos);
  EXPECT_EQ(log.find("4E 65 77 53"), std::string::npos);
  EXPECT_EQ(log.find("Pw0rd"), std::string::npos);
  EXPECT_EQ(log.find("NewSecret"), std::string::npos);
  // The module did take the new password.
  EXPECT_EQ(module_.password, fresh);
  // The log is removed and the directory left, so that rmdir finds it empty and not in use.
  std::remove(DebugLogPath());
  EXPECT_EQ(chdir("/"), 0);
  rmdir(dir);
}

}  // namespace
