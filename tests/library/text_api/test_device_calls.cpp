// Raw command packets, sounds, LEDs, the finger state, the module's characteristic and the
// clock through the text API, against the module simulator over loopback TCP.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "library/link/link.h"
#include "library/util/util.h"
#include "tests/library/text_api/fv_fixture.h"

namespace {
using fvtest::FvConnected;

TEST_F(FvConnected, SendCmdPacketDataTexts) {
  struct Case {
    const char* what;
    int cmd;
    const char* text;
    std::vector<uint8_t> data;  // what the module receives
  } cases[] = {
      {"length from the command, six hex digits", (3 << 16) | 0x3B, "0A1b2C", {0x0A, 0x1B, 0x2C}},
      {"hex text longer than a packet", 0x3B, "000102030405060708090A0B0C0D0E0F10111213",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"Base64 text", 0x3B, "SGVsbG8h", {'H', 'e', 'l', 'l', 'o', '!'}},
      {"plain text, length from the command", (4 << 16) | 0x3B, "a,b;c d", {'a', ',', 'b', ';'}},
      {"plain text, length from the text", 0x3B, "a,b;c d", {'a', ',', 'b', ';', 'c', ' ', 'd'}},
      {"no text: zeros of the command's length", (2 << 16) | 0x3B, nullptr, {0, 0}},
      {"command length above 16 is cut", (40 << 16) | 0x3B, nullptr, std::vector<uint8_t>(16, 0)},
  };
  for (const Case& c : cases) {
    module_.ClearLog();
    ASSERT_EQ(FV_SendCmdPacket(handle_, c.cmd, c.text), 0) << c.what;
    char hex[33];
    EXPECT_EQ(FV_RecvCmdPacket(handle_, hex, 0), 1) << c.what;  // status only
    EXPECT_STREQ(hex, "00000000000000000000000000000000") << c.what;
    std::vector<sim::Packet> got = Sent(0x3B);
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(got[0].data, got[0].data + got[0].length), c.data) << c.what;
  }
  // A long text is taken up to the 200-byte area and then cut to a packet.
  std::string longHex(5000, 'F');
  EXPECT_EQ(FV_SendCmdPacket(handle_, 0x3B, longHex.c_str()), 0);
  EXPECT_EQ(FV_RecvCmdPacket(handle_, nullptr, 0), 1);
  std::string longB64(7000, 'Q');
  EXPECT_EQ(FV_SendCmdPacket(handle_, 0x3B, longB64.c_str()), 0);
  EXPECT_EQ(FV_RecvCmdPacket(handle_, nullptr, 0), 1);
}

TEST_F(FvConnected, RecvCmdPacketTimeOutAndReplyBytes) {
  ASSERT_EQ(FV_SendCmdPacket(handle_, 0x35, nullptr), 0);  // the clock
  EXPECT_EQ(rec_->replyTimeout, 2000);
  EXPECT_EQ(FV_RecvCmdPacket(handle_, nullptr, 50), 8);
  EXPECT_EQ(rec_->replyTimeout, 2000);  // below 100 ms the record keeps its time-out
  ASSERT_EQ(FV_SendCmdPacket(handle_, 0x35, nullptr), 0);
  char hex[33];
  EXPECT_EQ(FV_RecvCmdPacket(handle_, hex, 3000), 8);
  EXPECT_EQ(rec_->replyTimeout, 3000);
  EXPECT_STREQ(hex, "001A0C0F0C0000020000000000000000");
  // Nothing to receive: the transport's code comes back negated.
  EXPECT_EQ(FV_RecvCmdPacket(handle_, hex, 100), -2);
  // A busy record refuses at once.
  rec_->busy = 1;
  EXPECT_EQ(FV_SendCmdPacket(handle_, 0x35, nullptr), -1);
  EXPECT_EQ(FV_RecvCmdPacket(handle_, hex, 100), -1);
  rec_->busy = 0;
}

TEST_F(FvConnected, NegativeCommandSendsANetPacketOverTheLink) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int link = rec_->link->sock;
  rec_->link->sock = pair[0];
  EXPECT_EQ(FV_SendCmdPacket(handle_, -1, "0102030405"), 0);
  rec_->link->sock = link;
  uint8_t got[64] = {0};
  ASSERT_EQ(recv(pair[1], got, sizeof got, MSG_DONTWAIT), 13);
  const uint8_t head[8] = {0xDD, 0xCC, 0, 0, 5, 0, 1, 2};
  EXPECT_EQ(std::memcmp(got, head, 8), 0);
  uint16_t sum = CheckSum16(got, 11);
  EXPECT_EQ(got[11] | (got[12] << 8), sum);
  close(pair[0]);
  close(pair[1]);
}

TEST_F(FvConnected, SoundLedFingerAndClock) {
  EXPECT_EQ(FV_PlayDevSound(handle_, 0x105), 0);
  EXPECT_EQ(FV_CtrlDevLed(handle_, 3, 0x1FF, 2, 3), 0);
  ASSERT_EQ(Sent(0x3B).size(), 1u);
  EXPECT_EQ(Sent(0x3B)[0].length, 2);
  EXPECT_EQ(Sent(0x3B)[0].data[0], 5);
  std::vector<sim::Packet> led = Sent(0x4B);
  ASSERT_EQ(led.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(led[0].data, led[0].data + led[0].length), (std::vector<uint8_t>{7, 1, 0xFF, 2, 3}));
  // The module's answer to a sound does not matter, even when it never comes.
  sim::Faults f;
  f.dropReply = 1;
  module_.SetFaults(f);
  EXPECT_EQ(FV_PlayDevSound(handle_, 1), 0);

  module_.fingerState = 1;
  EXPECT_EQ(FV_CheckFinger(handle_), 1);
  module_.fingerState = 0;
  EXPECT_EQ(FV_CheckFinger(handle_), 0);

  ASSERT_EQ(FV_SetDatetime(handle_, 2031, 7, 30, 23, 59, 58), 0);
  const uint8_t clock[6] = {31, 7, 30, 23, 59, 58};
  EXPECT_EQ(std::memcmp(module_.clock, clock, 6), 0);
  // The module refuses month 13 with its code 5; its clock stays.
  EXPECT_EQ(FV_SetDatetime(handle_, 2031, 13, 1, 0, 0, 0), -5);
  EXPECT_EQ(std::memcmp(module_.clock, clock, 6), 0);
}

TEST_F(FvConnected, VeinCharaAsBase64) {
  module_.chara.assign(1116, 0);
  for (size_t i = 0; i < module_.chara.size(); ++i) module_.chara[i] = static_cast<uint8_t>(i * 7);
  std::vector<char> out(FvCharaBase64Size());
  module_.fingerState = 1;
  int n = FV_GetVeinChara(handle_, out.data(), 1000);
  ASSERT_EQ(n, 1488);
  std::vector<uint8_t> back(1200);
  ASSERT_EQ(DecodeBase64(out.data(), back.data(), n), 1116);
  EXPECT_TRUE(std::equal(module_.chara.begin(), module_.chara.end(), back.begin()));

  // Below 50 ms the capture starts without waiting for a finger.
  module_.fingerState = 0;
  EXPECT_EQ(FV_GetVeinChara(handle_, out.data(), 10), 1488);
  // No finger within the time-out.
  EXPECT_EQ(FV_GetVeinChara(handle_, out.data(), 100), -11);
  // The module's failure code, negated.
  module_.fingerState = 1;
  module_.captureFailCode = 17;
  EXPECT_EQ(FV_GetVeinChara(handle_, out.data(), 100), -17);
  EXPECT_EQ(FV_GetVeinChara(handle_, nullptr, 100), -1);
}

}  // namespace
