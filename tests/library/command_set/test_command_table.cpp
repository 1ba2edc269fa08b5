// The command table and the request/reply layouts senders build and read.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "library/protocol/command_set.h"

// Walks every entry of kNqCommandTable: no code may repeat, a nonzero dataCode must equal the
// entry's own code, no request is longer than 16 bytes, and NqFindCommand must return the address
// of that very table entry, not a copy.
TEST(CommandTable, CodesAreUniqueAndDataCodesNameTheirOwnCommand) {
  std::set<int> seen;
  for (const NqCommandInfo& c : kNqCommandTable) {
    // set::insert reports false in .second when the code is already present, so a duplicate code
    // fails here and names its entry.
    EXPECT_TRUE(seen.insert(c.code).second) << c.name;
    if (c.dataCode) {
      EXPECT_EQ(c.dataCode, c.code) << c.name;
    }
    EXPECT_LE(c.requestLen, 16) << c.name;
    EXPECT_EQ(NqFindCommand(c.code), &c);
  }
  // A code with no table entry gives a null pointer.
  EXPECT_EQ(NqFindCommand(0x89), nullptr);
  EXPECT_EQ(NqFindCommand(NQ_CMD_READ_ENROLL)->dataCode, 0x22);
  EXPECT_EQ(NqFindCommand(NQ_CMD_GET_CHARA)->dataCode, 0x28);
}

TEST(CommandTable, ReplyTimeoutsOfTheTransport) {
  struct Case { uint8_t code; int32_t ms; };
  // Expected reply time-outs: 100000 ms for 0x12, 0x32 and 0x38, 6000 ms for the middle group, 500
  // ms for 0xFF, and 2000 ms for the last three cases.
  const Case cases[] = {{0x12, 100000}, {0x32, 100000}, {0x38, 100000}, {0x16, 6000}, {0x17, 6000},
                        {0x24, 6000},   {0x28, 6000},   {0x39, 6000},   {0x53, 6000}, {0x55, 6000},
                        {0x5A, 6000},   {0xFF, 500},    {0x10, 2000},   {0x03, 2000}, {0x85, 2000}};
  for (const Case& c : cases) EXPECT_EQ(NqReplyTimeoutMs(c.code), c.ms) << std::hex << int(c.code);
  // Commands sent through NQ_SendPacket carry the transport's time-out in the table.
  for (const NqCommandInfo& c : kNqCommandTable) {
    // These five commands keep a time-out of their own in the table, so only the remaining entries
    // are held to NqReplyTimeoutMs.
    bool own = c.code == NQ_CMD_CONNECT || c.code == NQ_CMD_DISCONNECT || c.code == NQ_CMD_FINGER_STATUS ||
               c.code == NQ_CMD_GET_CHARA || c.code == NQ_CMD_WRITE_DATA;
    if (!own) {
      EXPECT_EQ(c.timeoutMs, NqReplyTimeoutMs(c.code)) << c.name;
    }
  }
  // Codes 4 to 8, 0x34 and 0x89 need the settings pause; their neighbours 3, 9, 0x33 and 0x35 do
  // not, which pins both edges of each range.
  for (int code : {4, 5, 6, 7, 8, 0x34, 0x89}) EXPECT_TRUE(NqNeedsSettingsPause(code));
  for (int code : {3, 9, 0x33, 0x35}) EXPECT_FALSE(NqNeedsSettingsPause(code));
}

TEST(CommandLayouts, RequestsAreLittleEndianFieldByField) {
  uint8_t d[16];
  // Trace: id 0x01020304 goes out as 4, 3, 2, 1; the argument 3 lands in byte 5, bytes 6 to 9 are
  // zero and byte 10 is expected to be 10.
  ASSERT_EQ(NqReqEnroll(d, 0x01020304, 3), 11);
  const uint8_t enroll[11] = {4, 3, 2, 1, 0, 3, 0, 0, 0, 0, 10};
  EXPECT_EQ(0, memcmp(d, enroll, 11));
  // Code 0x22 in byte 0, then 510 = 0x01FE as FE 01, two zero bytes, and 0x11223344 as 44 33 22
  // 11.
  ASSERT_EQ(NqReqDataBlock(d, 0x22, 510, 0x11223344), 9);
  const uint8_t block[9] = {0x22, 0xFE, 0x01, 0, 0, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, memcmp(d, block, 9));
  // With both flags set the request grows from 6 to 16 bytes and carries 0x4A in byte 8 and 1 in
  // byte 10.
  EXPECT_EQ(NqReqGetImage(d, false, false), 6);
  EXPECT_EQ(NqReqGetImage(d, true, true), 16);
  EXPECT_EQ(d[8], 0x4A);
  EXPECT_EQ(d[10], 1);
  ASSERT_EQ(NqReqLoadImg(d, 1, 2, 640, 480, true), 9);
  EXPECT_EQ(NqGetU16(d + 4), 640);
  EXPECT_EQ(d[8], 0x4A);
  // The true flag writes 0x99 into byte 4 and the last argument, 2, into byte 5.
  ASSERT_EQ(NqReqReadEnroll(d, 7, true, 2), 6);
  EXPECT_EQ(d[4], 0x99);
  EXPECT_EQ(d[5], 2);
}

TEST(CommandLayouts, RepliesDecodeFromTheirBytes) {
  // Byte 0 feeds no field; little-endian words follow: bytes 1 to 4 give 5, bytes 5 to 8 give 12,
  // and bytes 9 to 12 (E8 03) give 1000, while byte 13 gives 6.
  const uint8_t users[16] = {0, 5, 0, 0, 0, 12, 0, 0, 0, 0xE8, 0x03, 0, 0, 6, 0, 0};
  NqUserNum r = NqDecodeUserNum(users);
  EXPECT_EQ(r.users, 5u);
  EXPECT_EQ(r.templates, 12u);
  EXPECT_EQ(r.maxUsers, 1000u);
  EXPECT_EQ(r.maxTempPerUser, 6);
  const uint8_t param[16] = {0, 2, 3, 9, 4, 2, 10, 1, 0, 1, 0, 7, 0, 0, 0, 0};
  DevParamReply p;
  // The reply is read by a raw byte copy, so the struct layout itself must match the reply: the
  // expected 9, 4 and 7 sit at bytes 3, 4 and 11 of param.
  memcpy(&p, param, sizeof p);
  EXPECT_EQ(p.devId, 9);
  EXPECT_EQ(p.baudIndex, 4);
  EXPECT_EQ(p.usbMode, 1);
  EXPECT_EQ(p.volume, 7);
  // Width 0x0280 = 640 sits at bytes 1 and 2, height 0x01E0 = 480 at bytes 3 and 4, the mark 0x4A
  // at byte 7, and 0x2710 = 10000 from byte 8.
  const uint8_t img[16] = {0, 0x80, 0x02, 0xE0, 0x01, 0, 0, 0x4A, 0x10, 0x27, 0, 0, 0, 0, 0, 0};
  NqImageReply ir = NqDecodeImageReply(img);
  EXPECT_EQ(ir.width, 640);
  EXPECT_EQ(ir.height, 480);
  EXPECT_EQ(ir.mark, 0x4A);
  EXPECT_EQ(ir.packedLen, 10000);
}
