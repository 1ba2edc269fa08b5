// What makes a reply the answer to a request: the whole expected address, and the command
// asked for. Also the log lines of argument refusals and of a refused TCP connect.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/debug_log_dir.h"

namespace {

// Each case pairs the address a call expects with the byte a reply comes from; in this table an
// expectation of 0 takes a reply from 9, while 5 against 6, and 256 or 261 against 0 or 5, give -3
// although their low bytes agree.
TEST(ReplyAddress, TheWholeExpectedAddressMustMatch) {
  struct Case {
    int expected;
    uint8_t replyFrom;
    int result;
  } cases[] = {{0, 0, 0}, {0, 9, 0}, {5, 5, 0}, {5, 6, -3}, {256, 0, -3}, {256 + 5, 5, -3}, {-1, 0xFF, -3}};
  for (const Case& c : cases) {
    uint8_t p[24];
    // The filled packet is 24 bytes, with command 0x10 and no data.
    ASSERT_EQ(NQP_FillPacket(p, c.replyFrom, 0x10, 0, nullptr, 0), 24);
    EXPECT_EQ(NQP_CheckPacket(c.expected, p, nullptr, nullptr), c.result) << c.expected << " " << int(c.replyFrom);
  }
}

class ReplyRules : public simtest::Connected {
 protected:
  // Replies to cmd come back as replies to `as`, with `length` data bytes declared.
  void AnswerAs(uint8_t cmd, uint8_t as, uint8_t length) {
    std::lock_guard<std::mutex> g(module_.lock());
    // The reply keeps the module's own address but carries command `as`, the declared length and
    // data bytes 0 and 2.
    module_.SetHandler(cmd, [as, length](sim::Module& m, const sim::Packet&) {
      sim::Packet p;
      p.address = m.address;
      p.command = as;
      p.length = length;
      p.data[0] = 0;
      p.data[1] = 2;
      m.ReplyRaw(p);
    });
  }
};

TEST_F(ReplyRules, AReplyFromAnotherAddressIsInvalidAboveTheLowByteToo) {
  module_.address = 6;
  unsigned char data[16] = {0}, pack[24];
  ASSERT_EQ(NQ_SendPacket(6, NQ_CMD_FINGER_STATUS, 0, 0, data, h_), 0);
  EXPECT_EQ(NQ_RecvPacket(6, pack, h_), 0);
  // 256 + 6 shares the module's low byte 6, yet the reply is refused as NQ_ERR_DATA.
  ASSERT_EQ(NQ_SendPacket(256 + 6, NQ_CMD_FINGER_STATUS, 0, 0, data, h_), 0);
  EXPECT_EQ(NQ_RecvPacket(256 + 6, pack, h_), NQ_ERR_DATA);
}

TEST_F(ReplyRules, AReplyToAnotherCommandIsAFailureEvenWithoutData) {
  module_.fingerState = 2;
  AnswerAs(NQ_CMD_FINGER_STATUS, 0x11, 0);
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), -1);
  int state = -5;
  EXPECT_EQ(NQP_GetFingerStatus(h_, 0, &state), NQ_ERR_FAIL);
  // The refused reply leaves the out-argument at its starting -5.
  EXPECT_EQ(state, -5);
  AnswerAs(NQ_CMD_FINGER_STATUS, 0x11, 7);
  // With 7 data bytes declared, the result is that length, not a failure code.
  EXPECT_EQ(NQP_GetFingerStatus(h_, 0, &state), 7);  // the other reply's data length

  std::vector<uint8_t> buf(NQP_MaxCharaLength(), 0xEE);
  int len = -5;
  AnswerAs(NQ_CMD_GET_CHARA, 0x29, 0);
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, h_), NQ_ERR_FAIL);
  EXPECT_EQ(len, -5);
  AnswerAs(NQ_CMD_GET_CHARA, 0x29, 3);
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, h_), 3);
  // The buffer keeps its 0xEE fill, so nothing of the wrong reply was copied.
  EXPECT_EQ(buf, std::vector<uint8_t>(NQP_MaxCharaLength(), 0xEE));
}

TEST(RefusalLog, OnlyTheBlockWriteLogsWhereItRefusedItsArguments) {
  logdir::DebugLogDir log;
  DeviceHandle closed{};
  uint8_t buf[4] = {0};
  // The read refuses a zero length and a null buffer without any "file " line; the write's refusal
  // adds one.
  EXPECT_EQ(NQ_ReadData(0, 0x22, buf, 0, &closed), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_ReadData(0, 0x22, nullptr, 4, &closed), NQ_ERR_PARAM);
  EXPECT_EQ(log.Count("file "), 0);
  EXPECT_EQ(NQ_WriteData(0, 0x23, buf, 0, &closed), NQ_ERR_PARAM);
  EXPECT_EQ(log.Count("file "), 1);
}

TEST(SocketOpenLog, ARefusedConnectLogsItsPendingError) {
  logdir::DebugLogDir log;
  EXPECT_EQ(SocketOpen("127.0.0.1", 1), -1);
  // The refusal must appear once, as the error read back through getsockopt.
  EXPECT_EQ(log.Count("getsockopt:" + std::to_string(ECONNREFUSED) + "\n"), 1) << log.Text();
  EXPECT_EQ(log.Count("sockClient:"), 0);
}

}  // namespace
