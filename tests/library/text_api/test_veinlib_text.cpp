// The host vein library through texts: templates from generated fingers, 1:1 and 1:N
// through Base64 texts, export and import, user texts with EX_INFO parts, the calls that
// work in a temporary library, the burst rule of FV_VerifyUser and the escape converter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/text_api/text_api.h"
#include "library/text_api/text_veinlib.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "tests/library/text_api/fv_fixture.h"
#include "tests/library/text_api/image_fixture.h"
#include "tools/veingen/veingen.h"

namespace {

// The buffer is sized at n/3*4+8 characters. For example, n = 100 gives 33*4+8 = 140, which is
// above the 136 characters that the encoding needs. It is then cut to the length that EncodeBase64
// returns.
std::string Base64(const uint8_t* p, int n) {
  std::string s(static_cast<size_t>(n) / 3 * 4 + 8, '\0');
  s.resize(static_cast<size_t>(EncodeBase64(p, &s[0], n)));
  return s;
}

// t.size()+4 bytes is always more than the decoder can produce, since every four characters decode
// to three bytes. The vector is then cut to the decoded count.
std::vector<uint8_t> Unbase64(const std::string& t) {
  std::vector<uint8_t> b(t.size() + 4);
  b.resize(static_cast<size_t>(DecodeBase64(t.c_str(), b.data(), static_cast<int>(t.size()))));
  return b;
}

// The characteristic of one capture of a generated finger, as Base64 text.
const std::string& Chara(uint32_t finger, uint32_t capture) {
  // Rendering and feature extraction run once for each (finger, capture) pair. The returned
  // reference stays valid across later inserts, because std::map never moves its elements.
  static std::map<std::pair<uint32_t, uint32_t>, std::string> cache;
  auto key = std::make_pair(finger, capture);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // Each characteristic comes from a short-lived engine that is destroyed right after extraction,
  // so no engine state carries over between captures.
  VeinLibHandle* h = nullptr;
  EXPECT_EQ(NQ_CreateVein(&h, 1), 0);
  veingen::GreyImage img = veingen::RenderFinger(finger, capture);
  uint8_t chara[4096];
  int len = 0;
  EXPECT_EQ(NQ_ImgVeinChara(h, img.pixels.data(), img.width, img.height, chara, &len, nullptr), 0);
  NQ_DestroyVein(h);
  return cache[key] = Base64(chara, len);
}

// A template text of three captures of a finger, with a user text.
std::string Template(uint32_t finger, const char* user = nullptr) {
  // Captures 0, 1 and 2 form the template. Other tests search and verify with higher capture
  // numbers, so a match is never made with an enrolled capture. The result is the text length,
  // checked against strlen.
  std::vector<char> out(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  int n = FV_CreateVeinTemp(Chara(finger, 0).c_str(), Chara(finger, 1).c_str(), Chara(finger, 2).c_str(), out.data(),
                            user);
  EXPECT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(out.data()));
  return out.data();
}

// A library handle for the length of a test.
struct Library {
  int handle;
  // The library lives for one scope. Its handle is destroyed when the scope ends, even after a
  // failed assertion.
  explicit Library(int capacity) : handle(FV_CreateVeinLib(capacity)) { EXPECT_GT(handle, 0); }
  ~Library() { FV_DestroyVeinLib(handle); }
};

// This user text fills every numbered field and ends with an EX_INFO part, so storing and reading
// it back can be checked field by field.
const char* kAnn =
    "NAME:Ann,ADMIN:1,DEPART:3,CARDNO:1234,WORKNO:77,PASSWORD:123456,UID:998877,TIMESTAMP:1700000000,EX_INFO:room=12;";

TEST(VeinLibText, EnrolSearchExportImportAndClean) {
  Library lib(10);
  const std::string tpl = Template(1, kAnn);
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 3, tpl.c_str(), nullptr), 0);
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 5, Template(2).c_str(), "NAME:Bo"), 0);
  EXPECT_EQ(FV_GetUserNum(lib.handle), 2);
  // Users 3 and 5 are taken, so the first free id reported is 1.
  EXPECT_EQ(FV_GetNullID(lib.handle), 1);

  char info[KESTRUM_USER_INFO_TEXT_SIZE];
  ASSERT_GT(FV_GetUserInfo(lib.handle, 3, info), 0);
  // The fields come back in a fixed order, closed by ';'. The EX_INFO part follows that ';'
  // instead of sitting among the fields.
  EXPECT_STREQ(info,
               "NAME:Ann,ADMIN:1,DEPART:3,CARDNO:1234,WORKNO:77,PASSWORD:123456,UID:998877,TIMESTAMP:1700000000;"
               "EX_INFO:room=12");
  ASSERT_GT(FV_GetUserInfo(lib.handle, 5, info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Bo,ADMIN:0,", 16), 0) << info;
  EXPECT_EQ(info[std::strlen(info) - 1], ';');  // no EX_INFO part

  // 1:N: a new capture of finger 1 is user 3; an unknown finger is nobody.
  std::memset(info, 0, sizeof info);
  // Capture 5 was never enrolled, so a match shows true 1:N recognition. The info buffer is
  // cleared first, so the text it holds afterwards must come from this search.
  EXPECT_EQ(FV_SearchUser(lib.handle, Chara(1, 5).c_str(), 0, info), 3);
  EXPECT_EQ(std::strncmp(info, "NAME:Ann,", 9), 0);
  EXPECT_EQ(FV_SearchUser(lib.handle, Chara(2, 5).c_str(), 9, nullptr), 5);
  EXPECT_LT(FV_SearchUser(lib.handle, Chara(4, 0).c_str(), 3, nullptr), 0);

  // Exported and imported into another library, the template still finds its finger.
  std::vector<char> out(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  // The export result is the text length, and the text itself is what another library imports
  // under a different id.
  const int n = FV_ExportVeinTemp(lib.handle, 3, out.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(out.data()));
  Library other(4);
  ASSERT_EQ(FV_ImportVeinTemp(other.handle, 2, out.data(), nullptr), 0);
  EXPECT_EQ(FV_SearchUser(other.handle, Chara(1, 7).c_str(), 2, nullptr), 2);
  ASSERT_GT(FV_GetUserInfo(other.handle, 2, info), 0);
  EXPECT_NE(std::strstr(info, ";EX_INFO:room=12"), nullptr) << info;

  EXPECT_EQ(FV_CleanVeinTemp(lib.handle, 5), 0);
  EXPECT_EQ(FV_GetUserNum(lib.handle), 1);
  // Id 0 removes every template: the count falls from 1 to 0, and user 3 can no longer be
  // exported.
  EXPECT_EQ(FV_CleanVeinTemp(lib.handle, 0), 0);
  EXPECT_EQ(FV_GetUserNum(lib.handle), 0);
  EXPECT_EQ(FV_ExportVeinTemp(lib.handle, 3, out.data()), -1);  // no template any more
}

TEST(VeinLibText, RefusalsLeaveTheLibraryAsItWas) {
  Library lib(4);
  const std::string tpl = Template(1);
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 1, tpl.c_str(), nullptr), 0);
  const std::string cut = tpl.substr(0, tpl.size() / 2);  // Base64 of the wrong length
  std::string tooLong(50000, 'A');
  char out[KESTRUM_USER_INFO_TEXT_SIZE];
  struct Case {
    const char* what;
    int got;
    int want;
  };
  // Every call runs, in order, while the array is built, all against a library that holds user 1.
  // The checks after the loop prove that none of these refusals removed or altered that user.
  const Case cases[] = {
      {"cut template", FV_ImportVeinTemp(lib.handle, 2, cut.c_str(), nullptr), -3},
      {"overlong text", FV_ImportVeinTemp(lib.handle, 2, tooLong.c_str(), nullptr), -5},
      {"negative TEMP_SIZE", FV_ImportVeinTemp(lib.handle, 2, tpl.c_str(), "TEMP_SIZE:-1"), -5},
      {"huge TEMP_SIZE", FV_ImportVeinTemp(lib.handle, 2, tpl.c_str(), "TEMP_SIZE:70000"), -5},
      {"user id 0", FV_ImportVeinTemp(lib.handle, 0, tpl.c_str(), nullptr), -1},
      {"null template", FV_ImportVeinTemp(lib.handle, 2, nullptr, nullptr), -1},
      {"unknown handle", FV_ImportVeinTemp(lib.handle + 1, 2, tpl.c_str(), nullptr), -1},
      {"empty user text", FV_SetUserInfo(lib.handle, 1, ""), -1},
      {"user id -1", FV_GetUserInfo(lib.handle, -1, out), -1},
      {"null output", FV_GetUserInfo(lib.handle, 1, nullptr), -1},
      {"search without text", FV_SearchUser(lib.handle, nullptr, 2, nullptr), -1},
      {"clean -1", FV_CleanVeinTemp(lib.handle, -1), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(FV_GetUserNum(lib.handle), 1);
  EXPECT_EQ(FV_SearchUser(lib.handle, Chara(1, 3).c_str(), 2, nullptr), 1);
  // A device handle is not a library handle.
  sim::Module module;
  // A handle from a TCP device connection shares the number space with library handles, yet
  // library calls reject it with -1.
  sim::TcpServer server(module);
  ASSERT_TRUE(server.Start());
  const int dev = FV_ConnectDev(fvtest::IpText(server.port()).c_str(), nullptr);
  ASSERT_GT(dev, 0);
  EXPECT_EQ(FV_GetUserNum(dev), -1);
  EXPECT_EQ(FV_DestroyVeinLib(dev), -1);
  FV_CloseDev(dev);
}

// The template goes in as raw bytes rather than Base64. The TEMP_SIZE field in the user text gives
// the byte count, since binary data cannot be measured up to a terminator. The same text also sets
// the name.
TEST(VeinLibText, RawTemplateWithItsSize) {
  Library lib(2);
  const std::vector<uint8_t> raw = Unbase64(Template(3));
  ASSERT_GT(raw.size(), 100u);
  const std::string size = "TEMP_SIZE:" + std::to_string(raw.size()) + ",NAME:Raw";
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 1, reinterpret_cast<const char*>(raw.data()), size.c_str()), 0);
  EXPECT_EQ(FV_SearchUser(lib.handle, Chara(3, 4).c_str(), 2, nullptr), 1);
  char info[KESTRUM_USER_INFO_TEXT_SIZE];
  ASSERT_GT(FV_GetUserInfo(lib.handle, 1, info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Raw,", 9), 0);
}

// "EX_INFO:" plus 80 characters is 88 bytes. The output has 16 spare bytes, all set to 'x', so
// out[n] being 0 proves that a full field is still handed back with its terminator.
TEST(VeinLibText, ExInfoOfEightyEightBytesIsHandedBackTerminated) {
  Library lib(2);
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 1, Template(1).c_str(), nullptr), 0);
  const std::string full = "EX_INFO:" + std::string(80, 'z');  // 88 bytes: fills the field
  ASSERT_EQ(FV_SetUserInfo(lib.handle, 1, ("NAME:Max,TIMESTAMP:5," + full).c_str()), 0);
  std::vector<char> out(KESTRUM_USER_INFO_TEXT_SIZE + 16, 'x');
  const int n = FV_GetUserInfo(lib.handle, 1, out.data());
  ASSERT_GT(n, 0);
  ASSERT_LT(static_cast<size_t>(n), static_cast<size_t>(KESTRUM_USER_INFO_TEXT_SIZE));
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);
  EXPECT_EQ(std::string(out.data()).substr(static_cast<size_t>(n) - full.size()), full);
  // The byte just before the EX_INFO part is the ';' that closes the field list.
  EXPECT_EQ(out[static_cast<size_t>(n) - full.size() - 1], ';');
  // 89 bytes are not stored; the other fields are.
  ASSERT_EQ(FV_SetUserInfo(lib.handle, 1, ("NAME:Sam," + full + "y").c_str()), 0);
  ASSERT_GT(FV_GetUserInfo(lib.handle, 1, out.data()), 0);
  EXPECT_EQ(std::strncmp(out.data(), "NAME:Sam,", 9), 0);
  EXPECT_NE(std::strstr(out.data(), full.c_str()), nullptr);  // the earlier part stays
}

TEST(VeinLibText, ConfigurationRanges) {
  Library lib(2);
  VeinLibHandle* h = FindFvVeinLib(lib.handle);
  ASSERT_NE(h, nullptr);
  // The current limits are saved so the test can show that no refused text changed them, including
  // texts refused after some of their keys had been read.
  const uint8_t reg = h->CoreContext->MaxReg, update = h->CoreContext->MaxUpdate;
  struct Case {
    const char* text;
    int want;
  };
  // The accepted maximums are width 68, height 36, offset 4, 6 characteristics and 12 studies.
  // Their sum must stay within one slot: 5 + 4 passes, while 6 + 12 = 18 does not. With offset 4,
  // a 68 x 36 area has 68/4 x 36/4 = 17 x 9 places, and the call answers 5.
  const Case refused[] = {
      {"EX_WIDTH:68,EX_HEIGHT:36,EX_OFFSET:4", 5},  // 17 x 9 = 153 places
      {"EX_WIDTH:69", -1},
      {"EX_HEIGHT:37", -1},
      {"EX_OFFSET:5", -1},
      {"MAX_CHARA_NUM:7", -1},
      {"MAX_STUDY_NUM:13", -1},
      {"EX_WIDTH:-4,EX_OFFSET:2", -1},
      {"MAX_CHARA_NUM:6,MAX_STUDY_NUM:12", -1},  // 18 templates a user: more than a slot holds
  };
  for (const Case& c : refused) EXPECT_EQ(FV_ConfigVeinLib(lib.handle, c.text), c.want) << c.text;
  EXPECT_EQ(h->CoreContext->MaxReg, reg);
  EXPECT_EQ(h->CoreContext->MaxUpdate, update);
  EXPECT_EQ(FV_ConfigVeinLib(lib.handle, "EX_WIDTH:56,EX_HEIGHT:32,EX_OFFSET:4,MAX_CHARA_NUM:5,MAX_STUDY_NUM:4"), 0);
  EXPECT_EQ(h->CoreContext->ExOffsetX, 56);
  EXPECT_EQ(h->CoreContext->ExOffsetStep, 4);
  EXPECT_EQ(h->CoreContext->MaxReg, 5);
  EXPECT_EQ(h->CoreContext->MaxUpdate, 4);
  // A text without any known key returns 0 and leaves MaxReg at the 5 set just before.
  EXPECT_EQ(FV_ConfigVeinLib(lib.handle, "COLOR:1"), 0);  // nothing asked, nothing changed
  EXPECT_EQ(h->CoreContext->MaxReg, 5);
  EXPECT_EQ(FV_ConfigVeinLib(lib.handle + 1, "EX_WIDTH:56"), -1);
  // Still enrols and searches after the change.
  ASSERT_EQ(FV_ImportVeinTemp(lib.handle, 1, Template(2).c_str(), nullptr), 0);
  EXPECT_EQ(FV_SearchUser(lib.handle, Chara(2, 5).c_str(), 2, nullptr), 1);
}

// These calls work on template texts alone, with no library handle, through a temporary library.
TEST(VeinLibText, TemporaryLibraryCalls) {
  const std::string tpl = Template(1, kAnn);
  char info[KESTRUM_USER_INFO_TEXT_SIZE];
  ASSERT_GT(FV_GetTempUserInfo(tpl.c_str(), info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Ann,ADMIN:1,", 17), 0) << info;

  std::vector<char> buf(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  std::memcpy(buf.data(), tpl.data(), tpl.size());
  // The buffer is rewritten in place and the new text length is returned. Fields the new text
  // leaves out fall back to defaults: ADMIN was 1 in kAnn and reads 0 afterwards.
  const int n = FV_SetTempUserInfo(buf.data(), "NAME:Eve,DEPART:9");
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
  ASSERT_GT(FV_GetTempUserInfo(buf.data(), info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Eve,ADMIN:0,DEPART:9,", 26), 0) << info;

  // A fourth capture added; the template still matches its finger and only its finger.
  ASSERT_GT(FV_AddCharaToTemp(buf.data(), Chara(1, 3).c_str(), nullptr), 0);
  // It joins the template's own captures and user record, not a record of its own.
  std::vector<unsigned char> blob(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  // The decoded template keeps a count of its characteristics at byte 21. The count goes from
  // three to four, which shows the capture joined the existing record.
  ASSERT_GT(DecodeBase64(buf.data(), blob.data(), static_cast<int>(std::strlen(buf.data()))), 32);
  EXPECT_EQ(blob[21], 4);  // the template count of the enrol blob
  ASSERT_GT(FV_GetTempUserInfo(buf.data(), info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Eve,", 9), 0) << info;
  EXPECT_GT(FV_VerifyUser(buf.data(), Chara(1, 8).c_str(), 80, nullptr, nullptr), 0);
  EXPECT_LT(FV_VerifyUser(buf.data(), Chara(5, 0).c_str(), 80, nullptr, nullptr), 0);

  // (Generated fingers are told apart from a threshold of about 60.)
  EXPECT_EQ(FV_CharaMatch(Chara(1, 0).c_str(), Chara(1, 1).c_str(), 70), 0);
  EXPECT_EQ(FV_CharaMatch(Chara(1, 0).c_str(), Chara(2, 0).c_str(), 70), -1);
  EXPECT_EQ(FV_CharaMatch(Chara(1, 0).c_str(), Chara(1, 1).c_str(), 300), -1);  // never wrapped to 44
  // A 3001-character text is refused as malformed (-3), while a null text is an argument error
  // (-1).
  EXPECT_EQ(FV_CharaMatch(std::string(3001, 'A').c_str(), Chara(1, 1).c_str(), 50), -3);
  EXPECT_EQ(FV_CharaMatch(nullptr, Chara(1, 1).c_str(), 50), -1);

  // FV_TempMatch counts the pieces of the first template that match the second one. For
  // three-capture templates that count is 1 to 3, and -1 means no match.
  const int pieces = FV_TempMatch(Template(1).c_str(), Template(1).c_str(), 2);
  EXPECT_GE(pieces, 1);
  EXPECT_LE(pieces, 3);
  EXPECT_EQ(FV_TempMatch(Template(1).c_str(), Template(2).c_str(), 2), -1);
  EXPECT_EQ(FV_TempMatch("not a template", Template(2).c_str(), 2), -3);
  std::vector<char> one(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  // Null and empty texts are skipped, so this template holds only capture 0 of finger 2.
  ASSERT_GT(FV_CreateVeinTemp(nullptr, "", Chara(2, 0).c_str(), one.data(), nullptr), 0);
  EXPECT_EQ(FV_TempMatch(one.data(), Template(2).c_str(), 2), 1);  // one piece counts at most 1

  EXPECT_EQ(FV_CreateVeinTemp(nullptr, nullptr, nullptr, one.data(), nullptr), -1);
  EXPECT_EQ(FV_CreateVeinTemp(Chara(1, 0).c_str(), nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_LT(FV_CreateVeinTemp("@@@@", nullptr, nullptr, one.data(), nullptr), 0);
}

TEST(VeinLibText, VerifyUserLearnsAndCounts) {
  // The burst counters are shared by every verify call. They are reset here, and lastTick is set
  // 10 s in the past, so the first call cannot count as part of a quick series (over 500 ms resets
  // it, see BurstRule).
  VerifyBurst& s = VerifyBurstState();
  s = VerifyBurst{};
  s.lastTick = PlatTickMs() - 10000;
  const std::string tpl = Template(6, "NAME:Kim");
  std::vector<char> learned(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  char info[KESTRUM_USER_INFO_TEXT_SIZE] = {0};
  // A match writes the learned template text and returns its length. It also fills the user text
  // and counts one success.
  const int n = FV_VerifyUser(tpl.c_str(), Chara(6, 4).c_str(), 80, learned.data(), info);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(learned.data()));
  EXPECT_EQ(std::strncmp(info, "NAME:Kim,", 9), 0);
  EXPECT_EQ(s.successes, 1);
  // Without a template output the result is the template's byte length.
  const int bytes = FV_VerifyUser(learned.data(), Chara(6, 5).c_str(), 80, nullptr, nullptr);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(s.successes, 2);
  // A wrong finger and an empty template each count as a failure, which brings failures to 2. A
  // null template is refused before counting, so the total stays at 2.
  EXPECT_LT(FV_VerifyUser(tpl.c_str(), Chara(7, 0).c_str(), 80, nullptr, nullptr), 0);
  EXPECT_LT(FV_VerifyUser("", Chara(6, 4).c_str(), 80, nullptr, nullptr), 0);  // no template to load
  EXPECT_EQ(s.failures, 2);
  EXPECT_EQ(FV_VerifyUser(nullptr, Chara(6, 4).c_str(), 80, nullptr, nullptr), -1);  // not counted
  EXPECT_EQ(s.failures, 2);
}

TEST(VeinLibText, LevelThresholds) {
  struct Case {
    int level, score, passed;
  };
  // Levels 5 to 100 pass through as the pass value, with their own score threshold. 6080 splits
  // into score 60 and pass value 80. 101 falls back to 1 and 1.
  const Case cases[] = {{80, 65, 80}, {35, 60, 35}, {5, 50, 5},    {6080, 60, 80}, {9, 58, 9},
                        {10, 55, 10}, {69, 64, 69}, {70, 55, 70}, {100, 85, 100}, {101, 1, 1}};
  for (const Case& c : cases) {
    int score = 0, passed = 0;
    VerifyLevelThresholds(c.level, &score, &passed);
    EXPECT_EQ(score, c.score) << c.level;
    EXPECT_EQ(passed, c.passed) << c.level;
  }
}

TEST(VeinLibText, BurstRule) {
  struct Case {
    int failures, successes;
    uint32_t elapsed;
    BurstSettings want;
    int failuresAfter;
  };
  // With base thresholds 65 and 80, up to 20 failures keep the base settings at security 1. From
  // 21 to 299 failures the settings tighten to 100, 100, security 2, and 300 failures give
  // security 3. Twenty failures with 11 successes lower the settings to 63 and 79. A 501 ms gap
  // resets the counters, but 500 ms does not.
  const Case cases[] = {
      {0, 0, 100, {65, 80, 1}, 0},       {20, 10, 100, {65, 80, 1}, 20},  {21, 0, 100, {100, 100, 2}, 21},
      {299, 50, 100, {100, 100, 2}, 299}, {300, 0, 100, {100, 100, 3}, 300}, {20, 11, 100, {63, 79, 1}, 20},
      {300, 40, 501, {65, 80, 1}, 0},    // a pause resets both counters
      {21, 0, 500, {100, 100, 2}, 21},
  };
  for (const Case& c : cases) {
    VerifyBurst s;
    s.failures = c.failures;
    s.successes = c.successes;
    s.lastTick = 1000;
    BurstSettings b = ApplyBurstRule(s, 1000 + c.elapsed, 65, 80);
    EXPECT_EQ(b.score, c.want.score) << c.failures << "/" << c.successes;
    EXPECT_EQ(b.level, c.want.level) << c.failures << "/" << c.successes;
    EXPECT_EQ(b.security, c.want.security) << c.failures << "/" << c.successes;
    EXPECT_EQ(s.failures, c.failuresAfter);
  }
}

// In a quick series the thresholds that FV_VerifyUser sets follow the counters.
TEST(VeinLibText, QuickFailuresTightenTheNextCall) {
  // The call runs inside a fresh temporary directory, and the previous working directory is
  // restored before the checks. The debug log it writes is read from DebugLogPath() and then
  // removed.
  char dir[] = "/tmp/kestrum-burst-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  // The texts are made first, so that the call follows the series at once.
  const std::string tpl = Template(1), chara = Chara(1, 9);
  NQ_SetDebug(1);
  VerifyBurst& s = VerifyBurstState();
  s = VerifyBurst{};
  // 21 failures, with the last call just now, puts this verify into a quick series. By the
  // BurstRule table, that gives 100, 100 and security 2.
  s.failures = 21;
  s.lastTick = PlatTickMs();
  FV_VerifyUser(tpl.c_str(), chara.c_str(), 80, nullptr, nullptr);
  NQ_SetDebug(0);
  std::string log;
  if (FILE* f = std::fopen(DebugLogPath(), "r")) {
    char buf[4096];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) log.append(buf, k);
    std::fclose(f);
  }
  std::remove(DebugLogPath());
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir);
  // The level first maps to 65 and 80. The burst rule then overrides that with 100 and 100, and
  // security 2 must follow the override. No reset line may appear, because the series was not
  // interrupted.
  const size_t mapped = log.find("NQ_SetThScore:65,80"), tight = log.find("NQ_SetThScore:100,100");
  ASSERT_NE(mapped, std::string::npos) << log;
  ASSERT_NE(tight, std::string::npos) << log;
  EXPECT_LT(mapped, tight);
  EXPECT_NE(log.find("NQ_SetSecurity 2", tight), std::string::npos) << log;
  EXPECT_EQ(log.find("ALG TEST RESET:"), std::string::npos);
}

TEST(VeinLibText, UnicodeEscapes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"A\\u0042C", "ABC"},
      {"plain text", "plain text"},
      {"\\u4E2D\\u6587", "\xD6\xD0\xCE\xC4"},  // two characters of the code page
      {"x\\u0E01y", "x?y"},                    // not in the code page: its default character
      {"end\\u00", "end\\u00"},                // too short to be an escape
      {"\\u0000z", "z"},
      {"\\x41\\", "\\x41\\"},
  };
  for (const Case& c : cases) {
    char out[64] = {0};
    EXPECT_EQ(FV_UnicodeToChar(out, c.in), static_cast<int>(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
    char same[64];
    std::strcpy(same, c.in);
    EXPECT_EQ(FV_UnicodeToChar(nullptr, same), static_cast<int>(std::strlen(c.out))) << c.in;
    EXPECT_STREQ(same, c.out) << c.in;
  }
  EXPECT_EQ(FV_UnicodeToChar(nullptr, nullptr), -1);
}

// Two marked images (Base64 BMP texts of the image encoder) compared through a template.
TEST(VeinLibText, ImageMatch) {
  // A 300 x 130 rendered finger is encoded as JPEG and then as Base64. FV_GetImgFormData turns it
  // into a marked Base64 BMP text, the kind FV_VeinImgMatch accepts. The plain JPEG text without
  // that step is refused with -16.
  auto marked = [](uint32_t finger, uint32_t capture) {
    veingen::GreyImage img = veingen::RenderFinger(finger, capture, 300, 130);
    std::vector<char> f = fvimg::Format("BASE64_BMP");
    const std::string jpeg = fvimg::Base64(fvimg::Jpeg(img.pixels, 300, 130));
    EXPECT_GT(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(jpeg.c_str()), 0, f.data()), 0);
    return f;
  };
  std::vector<char> a = marked(1, 0), b = marked(1, 2), c = marked(2, 0);
  // Resetting the counters makes the success count after the two matches depend only on them.
  VerifyBurstState() = VerifyBurst{};
  EXPECT_GT(FV_VeinImgMatch(a.data(), b.data(), 80), 0);
  EXPECT_LT(FV_VeinImgMatch(a.data(), c.data(), 80), 0);
  EXPECT_EQ(VerifyBurstState().successes, 1);  // the match took part in the burst rule
  EXPECT_EQ(FV_VeinImgMatch(a.data(), nullptr, 80), -1);
  const std::string unmarked = fvimg::Base64(fvimg::Jpeg(veingen::RenderFinger(1, 0, 300, 130).pixels, 300, 130));
  EXPECT_EQ(FV_VeinImgMatch(unmarked.c_str(), b.data(), 80), -16);
}

// A template written to a module with a user text merged in.
using VeinLibTextDevice = fvtest::FvConnected;

TEST_F(VeinLibTextDevice, WriteDevTempMergesTheUserText) {
  const std::string tpl = Template(2, "NAME:Old");
  // The user text given here replaces the template's own one, and any field it omits reads back as
  // 0.
  ASSERT_EQ(FV_WriteDevTemp(handle_, 4, tpl.c_str(), "NAME:Lee,CARDNO:42"), 0);
  std::vector<char> back(KESTRUM_TEMPLATE_TEXT_SIZE, 0);
  ASSERT_GT(FV_ReadDevTemp(handle_, 4, back.data()), 0);
  char info[KESTRUM_USER_INFO_TEXT_SIZE];
  ASSERT_GT(FV_GetTempUserInfo(back.data(), info), 0);
  EXPECT_EQ(std::strncmp(info, "NAME:Lee,ADMIN:0,DEPART:0,CARDNO:42,", 36), 0) << info;
  // Without a user text the template goes as it is; bad texts never reach the module.
  ASSERT_EQ(FV_WriteDevTemp(handle_, 5, tpl.c_str(), nullptr), 0);
  // The log is cleared before the refused writes, so an empty request list proves that each
  // refusal came before any traffic to the module.
  module_.ClearLog();
  EXPECT_EQ(FV_WriteDevTemp(handle_, 6, std::string(50000, 'A').c_str(), nullptr), -5);
  EXPECT_EQ(FV_WriteDevTemp(handle_, 0, tpl.c_str(), nullptr), -1);
  EXPECT_EQ(FV_WriteDevTemp(handle_ + 1, 6, tpl.c_str(), nullptr), -1);
  EXPECT_TRUE(module_.Requests().empty());
}

}  // namespace
