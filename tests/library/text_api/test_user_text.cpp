// The user text: parsing by key, value limits, the record split, the device form and the
// output line.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"

namespace {

UserInfoRec Parse(const char* text) {
  UserInfoRec r{};
  std::memset(&r, 0x5A, sizeof r);  // parsing zeroes the record first
  ParseUserInfoText(&r, text);
  return r;
}

TEST(UserText, KeysValuesAndLimits) {
  struct Case {
    const char* text;
    const char* name;
    const char* password;
    const char* uid;
    int admin, depart, cardno, workno;
  } cases[] = {
      {"NAME:Tom,ADMIN:1,DEPART:7,CARDNO:12345,WORKNO:99,PASSWORD:2468,UID:13579;", "Tom", "2468", "13579", 1, 7, 12345,
       99},
      {"UID:1,PASSWORD:2,NAME:Any order;", "Any order", "2", "1", 0, 0, 0, 0},
      {"NAME:Tom,ADMIN:3;", "Tom", "", "", 0, 0, 0, 0},                   // admin above 1 becomes 0
      {"NAME:Tom,PASSWORD:123456789012", "Tom", "", "", 0, 0, 0, 0},      // 12 digits at the very end
      {"NAME:Tom,PASSWORD:12345678901", "Tom", "12345678901", "", 0, 0, 0, 0},
      {"PASSWORD:123456789012,NAME:Tom;", "Tom", "123456789012", "", 0, 0, 0, 0},  // separated: up to 15
      {"PASSWORD:1234567890123456,NAME:Tom;", "Tom", "", "", 0, 0, 0, 0},
      {"NAME:123456789012345,X;", "123456789012345", "", "", 0, 0, 0, 0},
      {"NAME:1234567890123456;", "", "", "", 0, 0, 0, 0},  // 16 characters: ignored
      {"NAME:Tom,UID:1234567890123456789", "Tom", "", "1234567890123456789", 0, 0, 0, 0},
      {"NAME:Tom,UID:12345678901234567890", "Tom", "", "", 0, 0, 0, 0},
      {"UID:1234567890123456789012345678901;NAME:Tom", "Tom", "", "1234567890123456789012345678901", 0, 0, 0, 0},
      {"NAME:,ADMIN:1;", "", "", "", 1, 0, 0, 0},
      {"NAME:Tom\r", "Tom", "", "", 0, 0, 0, 0},
      {"NAME:Tom,CARDNO:4294967295;", "Tom", "", "", 0, 0, -1, 0},  // card numbers are 32-bit
      {"NAME:Tom,CARDNO:x,DEPART:-2;", "Tom", "", "", 0, -2, 0, 0},
  };
  for (const Case& c : cases) {
    UserInfoRec r = Parse(c.text);
    EXPECT_STREQ(r.name, c.name) << c.text;
    EXPECT_STREQ(r.password, c.password) << c.text;
    EXPECT_STREQ(r.uid, c.uid) << c.text;
    EXPECT_EQ(r.admin, c.admin) << c.text;
    EXPECT_EQ(r.depart, c.depart) << c.text;
    EXPECT_EQ(r.cardno, c.cardno) << c.text;
    EXPECT_EQ(r.workno, c.workno) << c.text;
  }
  UserInfoRec r = Parse("NAME:A,TIMESTAMP:1700000000,USERID:42;");
  EXPECT_EQ(r.timestamp, 1700000000);
  EXPECT_EQ(r.userid, 42);
  // Without a time stamp the current time is stored.
  int32_t before = static_cast<int32_t>(std::time(nullptr));
  r = Parse("NAME:A;");
  EXPECT_GE(r.timestamp, before);
  EXPECT_LE(r.timestamp, before + 5);
  // A null or empty text leaves the record as it was.
  UserInfoRec keep{};
  keep.admin = 9;
  ParseUserInfoText(&keep, "");
  ParseUserInfoText(&keep, nullptr);
  EXPECT_EQ(keep.admin, 9);
}

TEST(UserText, RecordSplit) {
  struct Case {
    const char* text;
    std::vector<std::string> records;
  } cases[] = {
      {"NAME:A,ADMIN:1;NAME:B;", {"NAME:A,ADMIN:1;", "NAME:B;"}},
      {"ADMIN:1,NAME:A;junk NAME:B", {"NAME:A;", "NAME:B"}},  // items before NAME: belong to no record
      {"NAME:A\r\nNAME:B\nNAME:C;", {"NAME:A\r", "NAME:B\n", "NAME:C;"}},
      {"no users here", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    size_t pos = 0, start = 0, len = 0;
    while (NextUserRecordText(c.text, &pos, &start, &len)) got.emplace_back(c.text + start, len);
    EXPECT_EQ(got, c.records) << c.text;
  }
  // A record text holds at most 255 characters.
  std::string longText = "NAME:A," + std::string(400, 'x') + ";NAME:B;";
  size_t pos = 0, start = 0, len = 0;
  ASSERT_TRUE(NextUserRecordText(longText.c_str(), &pos, &start, &len));
  EXPECT_EQ(len, 255u);
  ASSERT_TRUE(NextUserRecordText(longText.c_str(), &pos, &start, &len));
  EXPECT_EQ(std::string(longText.c_str() + start, len), "NAME:B;");
}

TEST(UserText, DeviceFormAndOutputLine) {
  UserInfoRec r = Parse("NAME:Anna,ADMIN:1,DEPART:300,CARDNO:77,WORKNO:88,PASSWORD:12345,UID:6789,TIMESTAMP:1000;");
  uint8_t info[kVeinUserInfoSize];
  UserInfoToDevice(r, info);
  const uint8_t head[10] = {0xA0, 0xAB, 44, 1, 0x12, 0x34, 0x5F, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(info, head, 10), 0);  // DEPART keeps its low byte
  EXPECT_EQ(info[10], 0x67);
  EXPECT_EQ(info[11], 0x89);
  EXPECT_EQ(info[12], 0xFF);
  EXPECT_EQ(info[20], 88);
  EXPECT_EQ(info[24], 77);
  EXPECT_EQ(info[28] | (info[29] << 8), 1000);
  EXPECT_STREQ(reinterpret_cast<char*>(info + 32), "Anna");
  info[3] |= 2 << 2;  // VEINTEMP, as a module reports it
  char line[kFvUserLineMax + 1];
  int n = FormatUserInfoLine(info, 3, line);
  EXPECT_STREQ(line,
               "NAME:Anna,ADMIN:1,DEPART:44,CARDNO:77,WORKNO:88,PASSWORD:12345,UID:6789,TIMESTAMP:1000,VEINTEMP:2,"
               "USERID:3;\r\n");
  EXPECT_EQ(n, static_cast<int>(std::strlen(line)));

  // The longest line fits the bound, a 16-character name without a terminator included.
  uint8_t widest[kVeinUserInfoSize];
  std::memset(widest, 0x11, sizeof widest);
  widest[2] = 255;
  widest[3] = 0xFF;
  for (int i : {20, 24, 28}) widest[i + 3] = 0x80;  // INT32_MIN-like values print 11 characters
  std::memset(widest + 32, 'W', 16);
  n = FormatUserInfoLine(widest, -2147483647 - 1, line);
  EXPECT_EQ(n, static_cast<int>(std::strlen(line)));
  EXPECT_LE(n, kFvUserLineMax);
  EXPECT_NE(std::string(line).find("NAME:WWWWWWWWWWWWWWWW,"), std::string::npos);
  EXPECT_EQ(std::string(line).substr(n - 3), ";\r\n");
}

TEST(LogLine, FieldsEventsAndBounds) {
  uint8_t rec[32] = {0x77, 0, 9, 0};
  rec[4] = 5;  // ID
  uint32_t t = (26u << 26) | (12u << 22) | (15u << 17) | (8u << 12) | (30u << 6) | 59u;
  for (int i = 0; i < 4; ++i) rec[8 + i] = static_cast<uint8_t>(t >> (8 * i));
  rec[12] = 0x39;
  rec[13] = 0x30;  // CARDNO 12345
  std::memcpy(rec + 16, "Tom", 3);
  char line[kFvLogLineMax + 1];
  FormatLogLine(rec, line);
  EXPECT_STREQ(line, "ID:5,DATE:2026-12-15,TIME:08:30:59,CARDNO:12345,NAME:Tom,EVENT:FACTORY;\r\n");
  struct Case {
    uint8_t event;
    const char* name;
  } cases[] = {{1, "USER SUCCESS"}, {15, "REMOTE OPEN"}, {0, ""}, {20, ""}, {0x20 | 3, "ADD USER"}};
  for (const Case& c : cases) {
    rec[2] = c.event;
    FormatLogLine(rec, line);
    EXPECT_NE(std::string(line).find(std::string(",EVENT:") + c.name + ";\r\n"), std::string::npos) << int(c.event);
  }
  // A name that fills its 16 bytes and the widest numbers stay inside the bound.
  std::memset(rec + 4, 0xFF, 28);
  rec[7] = rec[15] = 0x80;
  rec[2] = 12;
  int n = FormatLogLine(rec, line);
  EXPECT_EQ(n, static_cast<int>(std::strlen(line)));
  EXPECT_LE(n, kFvLogLineMax);
  EXPECT_NE(std::string(line).find(std::string(16, '\xFF') + ",EVENT:DEL ALL PASSWORD;"), std::string::npos);
}

}  // namespace

namespace {
// The rooms the public header promises are the ones the calls need.
TEST(TextApiRooms, PublishedSizesMatchTheCalls) {
  EXPECT_EQ(FV_CHARA_BASE64_SIZE, FvCharaBase64Size());
  EXPECT_EQ(FV_TEMPLATE_BASE64_SIZE, FvTemplateBase64Size());
  // Base64 of the largest canvas's BMP file (1078 bytes of headers and palette, one frame
  // of padded rows) and the four zeros behind it.
  EXPECT_EQ(FV_IMAGE_TEXT_SIZE, 4 * ((1078 + 76800 + 2) / 3) + 4);
  EXPECT_TRUE(CanvasSizeOk(320, 240));
  EXPECT_TRUE(CanvasSizeOk(318, 240));
  EXPECT_FALSE(CanvasSizeOk(321, 240));
  EXPECT_FALSE(CanvasSizeOk(1, 76800));  // 4-byte rows: four frames of file
}
}  // namespace
