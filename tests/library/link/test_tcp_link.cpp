// TCP links to the module simulator on 127.0.0.1: host names, a peer that goes away in the
// middle of a transfer, and connects into the library's default record.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/library/link/link_test_util.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

using linktest::OpenDescriptors;

// Each test gets a running simulator, and TearDown closes h_ only when a connect filled it in.
class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
  }
  sim::Module module_;
  // module_ is declared before server_, so it is built first and can be handed to the server here.
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
  unsigned char info_[16] = {0};
};

TEST_F(TcpLink, HostNameIsResolvedAndDeviceTypeTwoTakesLargerBlocks) {
  // With devType 2 the link takes blocks of 1198 bytes; the next test leaves it unset and gets
  // 510.
  module_.devType = 2;
  ASSERT_EQ(NQ_ConnectSocket("localhost", server_.port(), 0, info_, 0, &h_), 0);
  EXPECT_EQ(h_->linkKind, kLinkTcp);
  EXPECT_EQ(h_->blockSize, 1198u);
  // Only the low byte of the TCP port is kept: port 50001 (0xC351) is stored as 0x51.
  EXPECT_EQ(h_->port, server_.port() & 0xFF);
  EXPECT_EQ(linktest::Command(h_, NQ_CMD_GET_PARAM).result, 0);
  // A non-null value first, so the check below shows that a failed connect writes nullptr.
  DeviceHandle* other = reinterpret_cast<DeviceHandle*>(0x1);
  EXPECT_EQ(NQ_ConnectSocket("no-such-host.invalid", server_.port(), 0, info_, 0, &other), NQ_ERR_FAIL);
  EXPECT_EQ(other, nullptr);
}

TEST_F(TcpLink, PeerClosingMidTransferFailsTheReadWithoutHanging) {
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info_, 0, &h_), 0);
  EXPECT_EQ(h_->blockSize, 510u);
  module_.enrollData[3] = linktest::Pattern(3000);
  uint8_t d[16];
  NqReqReadEnroll(d, 3, false, 0);
  ASSERT_EQ(linktest::Command(h_, NQ_CMD_READ_ENROLL, d, 6).reply[0], 0);
  server_.CloseAfterNextOutput();  // the connection closes after the next bytes it sends
  std::vector<uint8_t> back(3000, 0);
  // 3000 bytes take several 510-byte blocks, and the closed peer must turn this into a failure
  // rather than a wait.
  EXPECT_EQ(NQ_ReadData(0, NQ_CMD_READ_ENROLL, back.data(), 3000, h_), NQ_ERR_FAIL);
  EXPECT_NE(linktest::Command(h_, NQ_CMD_GET_PARAM).result, 0);  // the send or the receive fails
  EXPECT_EQ(NQ_CloseDev(0, h_), 0);
  h_ = nullptr;
}

TEST_F(TcpLink, ReconnectingTheDefaultRecordClosesItsEarlierLink) {
  sim::PtyServer pty(module_);
  ASSERT_TRUE(pty.Start());
  setenv("KESTRUM_COM2", pty.path().c_str(), 1);
  // A null handle connects into the library's default record.
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info_, 0, nullptr), 0);
  // Counted after the first link: the serial connect and the TCP reconnect must each close the
  // link before them.
  const int before = OpenDescriptors();
  ASSERT_EQ(NQ_ConnectDev(2, 4, 0, info_, 0, nullptr), 0);
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info_, 0, nullptr), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(linktest::Command(nullptr, NQ_CMD_GET_SN).result, 0);
  EXPECT_EQ(NQ_CloseDev(0, nullptr), 0);
  // The record is empty after the first close, so a second close gives 1.
  EXPECT_EQ(NQ_CloseDev(0, nullptr), 1);
  unsetenv("KESTRUM_COM2");
}

}  // namespace
