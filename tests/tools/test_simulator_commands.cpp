// The simulator's command set, driven through the library over loopback TCP: settings,
// users and counts, captures with their progress replies, device texts, password, reset.
#include <gtest/gtest.h>

#include "tests/library/link/link_test_util.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {
using linktest::Command;
using linktest::Outcome;

// Each test gets a new simulated module served over loopback and a handle connected with no
// password bytes (length 0); tests steer the simulator by setting module_ fields between commands.
class SimCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    unsigned char info[16] = {0};
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), 0);
  }
  void TearDown() override {
    // The password test closes the handle itself, so h_ is checked before the handle is closed
    // again here.
    if (h_) NQ_CloseDev(0, h_);
  }
  // With the default empty data, the data pointer may be null while the length is 0.
  Outcome Cmd(int cmd, std::vector<uint8_t> data = {}) {
    return Command(h_, cmd, data.data(), static_cast<int>(data.size()));
  }
  // Status 0, or the failure code of a status-1 reply.
  int Code(const Outcome& o) { return o.result != 0 ? -o.result : (o.reply[0] == 0 ? 0 : o.reply[1]); }
  // The reply bytes are copied from reply[0] onto DevParamReply, so the struct's layout must match
  // the reply from its first byte.
  DevParamReply Param() {
    Outcome o = Cmd(NQ_CMD_GET_PARAM);
    DevParamReply p;
    std::memcpy(&p, o.reply, sizeof p);
    return p;
  }
  // Per-user commands take the user number as 4 bytes written by NqPutU32.
  std::vector<uint8_t> Id(uint32_t id) {
    std::vector<uint8_t> d(4);
    NqPutU32(d.data(), id);
    return d;
  }
  Outcome Enroll(uint32_t id, uint8_t captures) {
    uint8_t d[16];
    // NqReqEnroll returns the number of request bytes it wrote into d, and that count is what is
    // sent.
    int n = NqReqEnroll(d, id, captures);
    return Command(h_, NQ_CMD_ENROLL, d, n);
  }
  Outcome Verify(uint32_t id) {
    uint8_t d[16];
    int n = NqReqVerify(d, id);
    return Command(h_, NQ_CMD_VERIFY, d, n);
  }

  // Declared before server_ because server_ is initialised with a reference to it, and members are
  // built in the order they are declared.
  sim::Module module_;
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
};

TEST_F(SimCommands, SettingsChangeAndBadValuesAreRefused) {
  struct Case { int cmd; uint8_t value; int code; };
  // The last three rows hold out-of-range values and expect code 5; the Param checks that follow
  // show that a refused value, such as baud 8, leaves the earlier setting (6) in place.
  const Case cases[] = {
      {NQ_CMD_SET_SECURITY, 4, 0}, {NQ_CMD_SET_TIMEOUT, 20, 0},        {NQ_CMD_SET_REENROLL_CHECK, 0, 0},
      {NQ_CMD_SET_ONEFINGER_CHECK, 0, 0}, {NQ_CMD_SET_USB_MODE, 1, 0}, {NQ_CMD_SET_BAUD, 6, 0},
      {NQ_CMD_SET_BAUD, 8, 5},     {NQ_CMD_SET_REENROLL_CHECK, 2, 5},  {NQ_CMD_SET_USB_MODE, 2, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(Code(Cmd(c.cmd, {c.value})), c.code) << c.cmd << "/" << int(c.value);
  DevParamReply p = Param();
  EXPECT_EQ(p.securityLevel, 4);
  EXPECT_EQ(p.fingerTimeout, 20);
  EXPECT_EQ(p.reenrollCheck, 0);
  EXPECT_EQ(p.sameFingerCheck, 0);
  EXPECT_EQ(p.usbMode, 1);
  EXPECT_EQ(p.baudIndex, 6);
  // The factory command sets the baud index back to 4 and the re-enrol check back to 1.
  EXPECT_EQ(Code(Cmd(NQ_CMD_FACTORY)), 0);
  p = Param();
  EXPECT_EQ(p.baudIndex, 4);
  EXPECT_EQ(p.reenrollCheck, 1);
  EXPECT_EQ(Code(Cmd(0x77)), NQ_ERR_UNSUPPORTED);
}

TEST_F(SimCommands, UsersCountsAndDeletion) {
  // On a fresh module the first free user number is 1, read from reply bytes 1 to 4.
  EXPECT_EQ(NqGetU32(Cmd(NQ_CMD_GET_EMPTY_ID).reply + 1), 1u);
  module_.placedFinger = 11;
  ASSERT_EQ(Code(Enroll(1, 2)), 0);
  // User 1 now has 2 templates, so the first free number becomes 2.
  ASSERT_EQ(Code(Enroll(1, 1)), 0);  // a second template of the same user
  EXPECT_EQ(NqGetU32(Cmd(NQ_CMD_GET_EMPTY_ID).reply + 1), 2u);
  EXPECT_EQ(Code(Enroll(2, 1)), NQ_ERR_DUPLICATE);  // the finger is user 1's
  module_.placedFinger = 22;
  // With a new finger, user 3 brings the totals to 2 users and 3 templates (2 for user 1 and 1 for
  // user 3).
  ASSERT_EQ(Code(Enroll(3, 1)), 0);
  NqUserNum u = NqDecodeUserNum(Cmd(NQ_CMD_GET_USER_NUM).reply);
  EXPECT_EQ(u.users, 2u);
  EXPECT_EQ(u.templates, 3u);
  EXPECT_EQ(u.maxTempPerUser, 6);
  EXPECT_EQ(Cmd(NQ_CMD_GET_USER_TEMP_NUM, Id(1)).reply[1], 2);
  // Number 0 is refused as invalid, and number 2 was never enrolled, so it has no template.
  EXPECT_EQ(Code(Cmd(NQ_CMD_DEL_USER, Id(0))), NQ_ERR_INVALID_ID);
  EXPECT_EQ(Code(Cmd(NQ_CMD_DEL_USER, Id(2))), NQ_ERR_NO_TEMPLATE);
  EXPECT_EQ(Code(Cmd(NQ_CMD_DEL_USER, Id(1))), 0);
  EXPECT_EQ(Code(Cmd(NQ_CMD_DEL_USER, Id(1))), NQ_ERR_NO_TEMPLATE);
  EXPECT_EQ(NqDecodeUserNum(Cmd(NQ_CMD_GET_USER_NUM).reply).users, 1u);
  EXPECT_EQ(Code(Cmd(NQ_CMD_DEL_ALL)), 0);
  // The handle's replyTimeout follows the last command: 100000 after delete-all, against 6000
  // after a verify.
  EXPECT_EQ(h_->replyTimeout, 100000);
  EXPECT_EQ(NqDecodeUserNum(Cmd(NQ_CMD_GET_USER_NUM).reply).users, 0u);
  // With a capacity of 0 no number is free.
  module_.maxUsers = 0;
  EXPECT_EQ(Code(Cmd(NQ_CMD_GET_EMPTY_ID)), NQ_ERR_NO_EMPTY_ID);
}

TEST_F(SimCommands, CapturesAnswerWithProgressThenTheirResult) {
  module_.placedFinger = 5;
  ASSERT_EQ(Code(Enroll(7, 1)), 0);
  Outcome o = Verify(7);
  // The progress codes the library collected before the final reply; the user number found is then
  // at bytes 1 to 4.
  EXPECT_EQ(o.steps, (std::vector<uint8_t>{0x20, 0x21, 0}));
  EXPECT_EQ(NqGetU32(o.reply + 1), 7u);
  EXPECT_EQ(h_->replyTimeout, 6000);
  o = Verify(0);  // 1:N
  EXPECT_EQ(NqGetU32(o.reply + 1), 7u);
  module_.placedFinger = 6;
  EXPECT_EQ(Code(Verify(7)), NQ_ERR_VERIFY_FAIL);
  EXPECT_EQ(Code(Verify(0)), NQ_ERR_VERIFY_FAIL);
  EXPECT_EQ(Code(Verify(8)), NQ_ERR_NO_TEMPLATE);
  module_.placedFinger = 0;  // nobody comes: "place finger", then the time-out code
  o = Verify(7);
  // Without a finger, one progress step is followed by 1, and the reply carries the time-out code.
  EXPECT_EQ(o.steps, (std::vector<uint8_t>{0x20, 1}));
  EXPECT_EQ(o.reply[1], NQ_ERR_TIMEOUT);
  module_.placedFinger = 5;
  // The forced capture failure makes enrolment of user 9 fail, and the template count below shows
  // that nothing was stored.
  module_.captureFailCode = NQ_ERR_IMAGE;
  EXPECT_EQ(Code(Enroll(9, 1)), NQ_ERR_IMAGE);
  EXPECT_EQ(Cmd(NQ_CMD_GET_USER_TEMP_NUM, Id(9)).reply[1], 0);  // a failed enrolment stores nothing
  // User 7 already holds one template, so with a limit of 1 another enrolment is refused.
  module_.maxTempPerUser = 1;
  EXPECT_EQ(Code(Enroll(7, 1)), NQ_ERR_USER_FULL);
}

TEST_F(SimCommands, DeviceTextsClockAndDebugInfo) {
  Outcome o = Cmd(NQ_CMD_GET_SN);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o.reply + 1), module_.serialNumber.size()), module_.serialNumber);
  std::vector<uint8_t> name = {'G', 'a', 't', 'e', ' ', '3'};
  EXPECT_EQ(Code(Cmd(NQ_CMD_SET_DEVNAME, name)), 0);
  EXPECT_EQ(module_.devName, "Gate 3");
  uint8_t d[16] = {0};
  int n = NqReqSetClock(d, NqClock{27, 2, 28, 23, 59, 30, 0}, 6);
  EXPECT_EQ(Code(Command(h_, NQ_CMD_SET_DATETIME, d, n)), 0);
  NqClock c = NqDecodeClock(Cmd(NQ_CMD_GET_DATETIME).reply);
  EXPECT_EQ(c.year, 27);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.second, 30);
  // Month 13 is out of range, so the clock is refused with NQ_ERR_PARAM.
  n = NqReqSetClock(d, NqClock{27, 13, 1, 0, 0, 0, 0}, 7);
  EXPECT_EQ(Code(Command(h_, NQ_CMD_SET_DATETIME, d, n)), NQ_ERR_PARAM);
  o = Cmd(NQ_CMD_GET_DEBUG_INFO);
  // The debug command's reply gives only the length; the text itself is fetched by NQ_ReadData
  // with exactly that many bytes.
  uint32_t len = NqGetU32(o.reply + 1);
  ASSERT_EQ(len, module_.debugInfo.size());
  std::vector<uint8_t> text(len);
  ASSERT_EQ(NQ_ReadData(0, NQ_CMD_GET_DEBUG_INFO, text.data(), static_cast<int>(len), h_), 0);
  EXPECT_EQ(std::string(text.begin(), text.end()), module_.debugInfo);
}

TEST_F(SimCommands, PasswordChangeTakesEffectAtTheNextConnect) {
  const std::string fresh = "Fresh-Pass-01";
  std::vector<uint8_t> pwd(fresh.begin(), fresh.end());
  // A 3-byte password is refused, and the password set before stays in effect.
  EXPECT_EQ(Code(Cmd(NQ_CMD_SET_PASSWORD, {1, 2, 3})), NQ_ERR_PARAM);
  ASSERT_EQ(Code(Cmd(NQ_CMD_SET_PASSWORD, pwd)), 0);
  EXPECT_EQ(Code(Cmd(NQ_CMD_CHECK_PASSWORD, pwd)), 0);
  EXPECT_EQ(Code(Cmd(NQ_CMD_CHECK_PASSWORD, {'4', '1', '7', '3', '0', '5', '6', '2'})), NQ_ERR_PASSWORD);
  EXPECT_EQ(Code(Cmd(NQ_CMD_RESET)), 0);
  EXPECT_EQ(module_.resets, 1);
  // The handle is disconnected and closed here, and h_ is cleared so that TearDown does not close
  // it a second time.
  EXPECT_EQ(NQ_Disconnect(0, h_), 0);
  EXPECT_EQ(NQ_CloseDev(0, h_), 0);
  h_ = nullptr;
  unsigned char info[16] = {0};
  // The connect that worked in SetUp, with length 0, is now refused; only the new password's 13
  // bytes are accepted.
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), NQ_ERR_PASSWORD);
  std::memcpy(info, fresh.data(), fresh.size());
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, static_cast<int>(fresh.size()), &h_), 0);
}

}  // namespace
