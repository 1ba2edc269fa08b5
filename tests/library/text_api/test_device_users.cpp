// Users in and out of the simulated module as user texts, in chunks of 100.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/library/text_api/fv_fixture.h"

namespace {
using fvtest::FvConnected;

// n user texts; user i has name U<i>, ADMIN i % 2, card 1000 + i, password 100 + i and timestamp
// 5000 + i, and each text ends with ";\r\n".
std::string Users(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "NAME:U" + std::to_string(i) + ",ADMIN:" + std::to_string(i % 2) + ",CARDNO:" + std::to_string(1000 + i) +
            ",PASSWORD:" + std::to_string(100 + i) + ",TIMESTAMP:" + std::to_string(5000 + i) + ";\r\n";
  return text;
}

// Splits on CRLF; any text after the last CRLF is dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0, end;
  while ((end = text.find("\r\n", pos)) != std::string::npos) {
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST_F(FvConnected, TwoHundredFiftyUsersGoInChunksAndComeBack) {
  // 250 users from id 11 go out in chunks of 100, 100 and 50 starting at ids 11, 111 and 211, each
  // with the first id as a 32-bit word and the count as a little-endian 16-bit value at byte 4.
  ASSERT_EQ(FV_WriteDevUserInfo(handle_, 11, 250, Users(250).c_str()), 250);
  std::vector<sim::Packet> writes = Sent(0x52);
  ASSERT_EQ(writes.size(), 3u);
  const int firsts[3] = {11, 111, 211}, counts[3] = {100, 100, 50};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(sim::GetU32(writes[k].data), static_cast<uint32_t>(firsts[k])) << k;
    EXPECT_EQ(writes[k].data[4] | (writes[k].data[5] << 8), counts[k]) << k;
  }
  ASSERT_EQ(module_.userInfo.size(), 250u);
  // The last user is 11 + 249 = 260; its record starts with the tag 0xABA0 and holds its name from
  // byte 32.
  const std::vector<uint8_t>& u = module_.userInfo[260];  // the last one
  EXPECT_EQ(u[0] | (u[1] << 8), 0xABA0);
  EXPECT_STREQ(reinterpret_cast<const char*>(u.data() + 32), "U249");

  std::vector<char> out(250 * kFvUserLineMax + 1, 'x');
  ASSERT_EQ(FV_ReadDevUserInfo(handle_, 11, 250, out.data()), 250);
  std::vector<std::string> lines = Lines(out.data());
  ASSERT_EQ(lines.size(), 250u);
  // USERID is the line's 1-based place within the read, not the module id, which starts at 11
  // here.
  EXPECT_EQ(lines[0], "NAME:U0,ADMIN:0,DEPART:0,CARDNO:1000,WORKNO:0,PASSWORD:100,UID:,TIMESTAMP:5000,VEINTEMP:0,USERID:1;");
  EXPECT_EQ(lines[249],
            "NAME:U249,ADMIN:1,DEPART:0,CARDNO:1249,WORKNO:0,PASSWORD:349,UID:,TIMESTAMP:5249,VEINTEMP:0,USERID:250;");
  EXPECT_EQ(Sent(0x51).size(), 3u);

  // The output feeds back in unchanged.
  module_.userInfo.clear();
  ASSERT_EQ(FV_WriteDevUserInfo(handle_, 11, 250, out.data()), 250);
  std::vector<char> again(out.size());
  ASSERT_EQ(FV_ReadDevUserInfo(handle_, 11, 250, again.data()), 250);
  EXPECT_STREQ(again.data(), out.data());
}

TEST_F(FvConnected, FewerRecordsThanCountAndPositionsInARead) {
  // Only two records are in the text, so two are written and 2 comes back rather than the count of
  // 5.
  EXPECT_EQ(FV_WriteDevUserInfo(handle_, 101, 5, "NAME:A;NAME:B;"), 2);
  EXPECT_EQ(module_.userInfo.size(), 2u);  // the last record is never repeated
  // Forty-eight bytes without the 0xABA0 tag.
  module_.userInfo[103] = std::vector<uint8_t>(48, 0x33);  // no valid tag
  std::vector<char> out(3 * kFvUserLineMax + 1);
  ASSERT_EQ(FV_ReadDevUserInfo(handle_, 101, 3, out.data()), 3);
  std::vector<std::string> lines = Lines(out.data());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("NAME:A,"), std::string::npos);
  EXPECT_NE(lines[0].find(",USERID:1;"), std::string::npos);
  EXPECT_NE(lines[1].find(",USERID:2;"), std::string::npos);
  // A record without a tag shows as an empty user.
  EXPECT_EQ(lines[2], "NAME:,ADMIN:0,DEPART:0,CARDNO:0,WORKNO:0,PASSWORD:,UID:,TIMESTAMP:0,VEINTEMP:0,USERID:3;");
  // Texts without any record write nothing.
  EXPECT_EQ(FV_WriteDevUserInfo(handle_, 1, 5, "ADMIN:1;"), 0);
  // Still only the one packet from the two-user write at the start of this test.
  EXPECT_TRUE(Sent(0x52).size() == 1u);
}

TEST_F(FvConnected, RefusalsAndFailures) {
  char out[kFvUserLineMax + 1] = "untouched";
  struct Case {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"write: count 0", FV_WriteDevUserInfo(handle_, 1, 0, "NAME:A;"), -1},
      {"write: first id 0", FV_WriteDevUserInfo(handle_, 0, 1, "NAME:A;"), -1},
      {"write: no text", FV_WriteDevUserInfo(handle_, 1, 1, nullptr), -1},
      {"write: count past the limit", FV_WriteDevUserInfo(handle_, 1, kFvMaxUserCount + 1, "NAME:A;"), -1},
      {"write: unknown handle", FV_WriteDevUserInfo(handle_ + 1, 1, 1, "NAME:A;"), -1},
      {"read: count 0", FV_ReadDevUserInfo(handle_, 1, 0, out), -1},
      {"read: first id 0", FV_ReadDevUserInfo(handle_, 0, 1, out), -1},
      {"read: no output", FV_ReadDevUserInfo(handle_, 1, 1, nullptr), -1},
      {"read: count past the limit", FV_ReadDevUserInfo(handle_, 1, kFvMaxUserCount + 1, out), -1},
  };
  // Each of these is refused before anything is sent, and the output keeps its text.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_TRUE(module_.Requests().empty());
  EXPECT_STREQ(out, "untouched");

  // The module refuses ids past its capacity: its code comes back, nothing stored.
  module_.maxUsers = 150;
  // With room for 150 users, ids 100 to 199 do not fit, so the module refuses the whole chunk.
  EXPECT_EQ(FV_WriteDevUserInfo(handle_, 100, 100, Users(100).c_str()), -6);
  EXPECT_TRUE(module_.userInfo.empty());
  // The second chunk fails: the first stays written, the rest is not sent.
  EXPECT_EQ(FV_WriteDevUserInfo(handle_, 1, 250, Users(250).c_str()), -6);
  EXPECT_EQ(module_.userInfo.size(), 100u);
  EXPECT_EQ(Sent(0x52).size(), 3u);

  // A module announcing more bytes than the chunk holds is bad data; nothing is read.
  module_.userInfoExtraBytes = 48;
  EXPECT_EQ(FV_ReadDevUserInfo(handle_, 1, 1, out), -3);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(FvConnected, ReadRetriesAFailedChunkOnce) {
  module_.userInfo[1] = std::vector<uint8_t>(48, 0);
  module_.userInfo[1][0] = 0xA0;
  module_.userInfo[1][1] = 0xAB;
  char out[kFvUserLineMax + 1];
  sim::Faults f;
  f.dropReply = 1;  // the first request goes unanswered
  module_.SetFaults(f);
  // One dropped reply costs one retry: two 0x51 requests, then success.
  ASSERT_EQ(FV_ReadDevUserInfo(handle_, 1, 1, out), 1);
  EXPECT_EQ(Sent(0x51).size(), 2u);
  f.dropReply = 2;
  module_.SetFaults(f);
  // With both replies dropped, the single retry is used up and the read fails.
  EXPECT_EQ(FV_ReadDevUserInfo(handle_, 1, 1, out), -2);
}

}  // namespace
