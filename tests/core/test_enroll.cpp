// Enrolment capture by capture, commit, import and export of enrol data.
#include "core/records.h"
#include "tests/core/core2_fixture.h"

using namespace core2;

namespace {

// Every test gets a fresh core with 8 user slots and an empty log.
class EnrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    ASSERT_EQ(core.Init(8), VEIN_OK);
  }
  // Sets a probe from Finger(finger) with arguments that vary with k, then adds it to the open
  // enrolment of index without storing anything.
  uint16_t Capture(uint32_t index, uint32_t finger, int k) {
    SetProbe(core.c(), Finger(finger).Capture(k % 3 - 1, k % 2, finger * 100 + k));
    return VeinCore_AddTemplate(core.c(), index, 0, nullptr, 0);
  }
  // A first byte of 0x99 asks for the update part as well (payload length 16208 instead of 8104).
  // The 40000-byte buffer is cut to the length that was returned.
  std::vector<uint8_t> Export(uint32_t index, uint8_t flags, bool withUpdates) {
    std::vector<uint8_t> out(40000, 0);
    out[0] = withUpdates ? 0x99 : 0;
    const uint16_t n = VeinCore_GetEnrollData(core.c(), index, out.data(), flags);
    out.resize(n);
    return out;
  }
  Core core;
};

TEST_F(EnrollTest, CapturesUpToMaxRegThenFull) {
  for (int k = 0; k < 6; ++k) ASSERT_EQ(Capture(2, 7, k), VEIN_OK);
  // Six captures fill MaxReg; each further capture is refused until the commit.
  EXPECT_EQ(Capture(2, 7, 6), VEIN_ERR_USER_FULL);
  EXPECT_EQ(Capture(2, 7, 7), VEIN_ERR_USER_FULL);
  EXPECT_TRUE(core.store.writes.empty());  // nothing is stored before the commit
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 2, 5, nullptr, 0), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 2), 6);
  // The commit stores its second argument, here 5, at byte 12 of the user record.
  EXPECT_EQ(core.User(2)[12], 5);
  EXPECT_EQ(core.c()->EnrolledUsers, 1u);
  uint32_t users = 0, templates = 0;
  VeinCore_CountUsers(core.c(), &users, &templates);
  EXPECT_EQ(users, 1u);
  EXPECT_EQ(templates, 6u);
}

TEST_F(EnrollTest, ACaptureForAnotherUserRestartsTheEnrolment) {
  for (int k = 0; k < 3; ++k) ASSERT_EQ(Capture(3, 8, k), VEIN_OK);
  // Only one enrolment is open at a time, and a capture for another index replaces it.
  ASSERT_EQ(Capture(4, 9, 0), VEIN_OK);
  // The open enrolment now holds user 4's capture: a commit for 3 stores nothing.
  EXPECT_EQ(VeinCore_SaveEnrollData(core.c(), 3, 0, nullptr, 0), VEIN_ERR_NO_TEMPLATE);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 3), 0);
  EXPECT_TRUE(core.store.writes.empty());
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 4, 0, nullptr, 0), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 4), 1);
  // Bytes 8-11 of the stored record hold the user index.
  EXPECT_EQ(vein::Rd32(core.User(4) + 8), 4u);
  // The commit emptied the open enrolment.
  EXPECT_EQ(VeinCore_SaveEnrollData(core.c(), 4, 0, nullptr, 0), VEIN_ERR_NO_TEMPLATE);
}

TEST_F(EnrollTest, CommitIndexAtTheCapacityIsRefused) {
  ASSERT_EQ(Capture(7, 10, 0), VEIN_OK);
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 7, 0, nullptr, 0), VEIN_OK);
  const std::vector<uint8_t> before = core.store.bytes;
  ASSERT_EQ(Capture(8, 11, 0), VEIN_OK);
  // Init(8) allows indices 0-7, so 8 is refused before the store is touched.
  EXPECT_EQ(VeinCore_SaveEnrollData(core.c(), 8, 0, nullptr, 0), VEIN_ERR_INVALID_ID);
  EXPECT_EQ(core.store.bytes, before);
  EXPECT_EQ(core.c()->EnrolledUsers, 1u);
}

TEST_F(EnrollTest, SameFingerGate) {
  ASSERT_EQ(Capture(1, 12, 0), VEIN_OK);
  ASSERT_EQ(Capture(1, 12, 1), VEIN_OK);
  SetProbe(core.c(), Finger(12).Capture(1, -1, 77));
  // Same finger: the answer is 0 and the two captures stay. A different finger gives 1 and clears
  // the open record from byte 64 to its end.
  EXPECT_EQ(VeinCore_CheckSameFinger(core.c(), 1), 0);
  EXPECT_EQ(core.c()->OpenEnrol[13], 2);
  EXPECT_TRUE(Logged("RegNum 2\n"));
  SetProbe(core.c(), Finger(13).Capture(0, 0, 78));
  EXPECT_EQ(VeinCore_CheckSameFinger(core.c(), 1), 1);
  EXPECT_EQ(core.c()->OpenEnrol[13], 0);  // the enrolment starts over
  for (int i = 64; i < 8104; ++i) ASSERT_EQ(core.c()->OpenEnrol[i], 0) << i;  // emptied wholly
  ASSERT_EQ(Capture(1, 12, 2), VEIN_OK);
  EXPECT_EQ(core.c()->OpenEnrol[13], 1);
  // The open enrolment belongs to user 1, so a check for user 2 compares nothing and keeps it.
  EXPECT_EQ(VeinCore_CheckSameFinger(core.c(), 2), 0);  // another user: nothing to compare
  EXPECT_EQ(core.c()->OpenEnrol[13], 1);  // the capture for user 2 starts that enrolment
}

TEST_F(EnrollTest, ExportAndImportRoundTrip) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 14, 4), VEIN_OK);
  const std::vector<uint8_t> record(core.User(1), core.User(1) + 8104);
  for (uint8_t flags : {0, 1, 3}) {
    std::vector<uint8_t> blob = Export(1, flags, false);
    ASSERT_GT(blob.size(), 32u) << int(flags);
    // Blob header: magic at 0, flags at 6, a checksum of the payload at 7, record length at 8,
    // payload length at 12, then MaxReg and template count at 20 and 21. With flags 0 the payload
    // is the raw record.
    EXPECT_EQ(vein::Rd32(blob.data()), 0xEDDEEDDEu);
    EXPECT_EQ(blob[6], flags);
    EXPECT_EQ(vein::Rd32(blob.data() + 8), 8104u);
    EXPECT_EQ(vein::Rd32(blob.data() + 12), blob.size() - 32);
    EXPECT_EQ(blob[7], CheckSum8(blob.data() + 32, static_cast<uint32_t>(blob.size() - 32)));
    EXPECT_EQ(blob[20], 6);
    EXPECT_EQ(blob[21], 4);
    if (flags == 0) {
      EXPECT_EQ(0, std::memcmp(blob.data() + 32, record.data(), 8104));
    }
    ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 5, 0, blob.data(), static_cast<uint16_t>(blob.size())), VEIN_OK);
    // Import rewrites the index at byte 8 to the target user, and every template from byte 64
    // matches the source.
    EXPECT_EQ(0, std::memcmp(core.User(5) + 64, record.data() + 64, 8104 - 64)) << int(flags);
    EXPECT_EQ(vein::Rd32(core.User(5) + 8), 5u);
    EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 5), 4);
  }
  // No "Encode" line was logged, so every stored checksum matched.
  EXPECT_FALSE(LoggedPrefix("Encode "));
  // Text forms: Base64 ("3u...") and hex ("DE...").
  for (int form = 0; form < 2; ++form) {
    const std::vector<uint8_t> blob = Export(1, 3, false);
    std::string text = form ? ToHex(blob.data(), blob.size()) : ToBase64(blob.data(), blob.size());
    // Text forms are recognised by their first characters, which encode the magic's first byte.
    ASSERT_EQ(text.substr(0, 2), form ? "DE" : "3u");
    VeinCore_DeleteUser(core.c(), 6);
    ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 6, 0, reinterpret_cast<uint8_t*>(&text[0]),
                                      static_cast<uint16_t>(text.size())),
              VEIN_OK);
    EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 6), 4);
  }
}

TEST_F(EnrollTest, UpdateRecordTravelsOnlyWhenAskedFor) {
  ASSERT_EQ(EnrolFinger(core.c(), 2, 15, 6), VEIN_OK);
  // A learned template for the user.
  SetProbe(core.c(), Finger(15).Capture(0, 0, 5));
  VeinSearch r = Record(3);
  // The verification leaves a result that UpdateTemplate learns from; the learned template is
  // written after the enrol part, tagged 0xEE64.
  ASSERT_EQ(VeinCore_Verify(core.c(), &r, 16, 24), 3u);
  ASSERT_EQ(VeinCore_UpdateTemplate(core.c(), 2, 1000), VEIN_OK);
  ASSERT_EQ(vein::Rd16(core.User(2) + 8104), 0xEE64);
  EXPECT_EQ(vein::Rd32(Export(2, 0, false).data() + 8), 8104u);
  const std::vector<uint8_t> full = Export(2, 0, true);
  EXPECT_EQ(vein::Rd32(full.data() + 8), 16208u);
  // Import into another user carries the learned template along; a commit of a fresh
  // enrolment removes it.
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 4, 0, const_cast<uint8_t*>(full.data()), static_cast<uint16_t>(full.size())),
            VEIN_OK);
  EXPECT_EQ(0, std::memcmp(core.User(4) + 8104 + 64, core.User(2) + 8104 + 64, 1340));
  // With MaxUser 8, entry 8 + 4 is user 4's update count.
  EXPECT_EQ(core.c()->UserCounts[8 + 4], 1);
  VeinCore_GetUserTempNum(core.c(), 0);  // the open record now holds another (empty) user
  ASSERT_EQ(EnrolFinger(core.c(), 4, 16, 1), VEIN_OK);
  EXPECT_EQ(vein::Rd16(core.User(4) + 8104), 0);
  EXPECT_EQ(core.c()->UserCounts[8 + 4], 0);
}

TEST_F(EnrollTest, BadEnrolDataLeavesTheStoreAlone) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 17, 3), VEIN_OK);
  const std::vector<uint8_t> plain = Export(1, 0, false), packed = Export(1, 3, false);
  const std::vector<uint8_t> raw(core.User(1), core.User(1) + 8104);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint16_t result;
    const char* log;
  };
  std::vector<Case> cases;
  // Works on a copy, so each case spoils its own blob and plain, packed and raw stay intact.
  auto spoilt = [](std::vector<uint8_t> d, void (*f)(std::vector<uint8_t>&)) {
    f(d);
    return d;
  };
  // A payload version of 1 gives 22 and the other faults give 3; each case must leave the store's
  // bytes unchanged.
  cases.push_back({"payload version 1", spoilt(plain, [](std::vector<uint8_t>& d) { d[32 + 3] = 1; }), 22, nullptr});
  cases.push_back({"damaged cipher", spoilt(packed, [](std::vector<uint8_t>& d) { d[32 + 40] ^= 4; }), 3, nullptr});
  cases.push_back({"raw one byte short", std::vector<uint8_t>(raw.begin(), raw.end() - 1), 3, "line 1937\n"});
  cases.push_back({"byte-swapped blob", spoilt(plain, [](std::vector<uint8_t>& d) {
                     d[0] = 0xED; d[1] = 0xDE; d[2] = 0xED; d[3] = 0xDE; }), 3, "line 1937\n"});
  cases.push_back({"payload not a record", spoilt(plain, [](std::vector<uint8_t>& d) { d[32] = 0; }), 3, "line 1968\n"});
  cases.push_back({"payload past the input", std::vector<uint8_t>(plain.begin(), plain.end() - 100), 3, nullptr});
  // A payload that holds no whole template is refused (one that holds some imports those).
  cases.push_back({"payload without a whole template", spoilt(plain, [](std::vector<uint8_t>& d) {
                     d.resize(32 + 1000); vein::Wr32(d.data() + 12, 1000); }), 3, "line 2040\n"});
  cases.push_back({"count above MaxReg", spoilt(raw, [](std::vector<uint8_t>& d) { d[13] = 7; }), 3, "line 2040\n"});
  cases.push_back({"count 0", spoilt(raw, [](std::vector<uint8_t>& d) { d[13] = 0; }), 3, "line 2040\n"});
  const std::vector<uint8_t> before = core.store.bytes;
  for (auto& k : cases) {
    Log().clear();
    EXPECT_EQ(VeinCore_SaveEnrollData(core.c(), 3, 0, k.data.data(), static_cast<uint16_t>(k.data.size())), k.result)
        << k.name;
    if (k.log) {
      EXPECT_TRUE(Logged(k.log)) << k.name;
    }
    EXPECT_EQ(core.store.bytes, before) << k.name;
  }
  // A stored-sum difference is logged and the import goes on.
  std::vector<uint8_t> badSum = plain;
  // A checksum mismatch alone is only logged: the import still succeeds.
  badSum[7] ^= 0xFF;
  EXPECT_EQ(VeinCore_SaveEnrollData(core.c(), 3, 0, badSum.data(), static_cast<uint16_t>(badSum.size())), 0);
  EXPECT_TRUE(LoggedPrefix("Encode 0, CheckSum "));
}

TEST(EnrollSmall, ImportIntoASmallerLibraryKeepsTheFirstTemplates) {
  Core big, small;
  ASSERT_EQ(big.Init(4), VEIN_OK);
  ASSERT_EQ(EnrolFinger(big.c(), 0, 18, 6), VEIN_OK);
  std::vector<uint8_t> blob(40000, 0x99);
  blob.resize(VeinCore_GetEnrollData(big.c(), 0, blob.data(), 3));
  // The smaller library allows three templates. The first three are imported, byte 5 says 3, and
  // the slot after them keeps a zero tag.
  ASSERT_EQ(small.Init(4, 3, 3), VEIN_OK);
  ASSERT_EQ(VeinCore_SaveEnrollData(small.c(), 2, 0, blob.data(), static_cast<uint16_t>(blob.size())), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserTempNum(small.c(), 2), 3);
  EXPECT_EQ(small.User(2)[5], 3);
  EXPECT_EQ(0, std::memcmp(small.User(2) + 64, big.User(0) + 64, 3 * 1340));
  EXPECT_EQ(vein::Rd16(small.User(2) + 3 * 1340 + 64), 0);
}

TEST_F(EnrollTest, ExportCharas) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 19, 3), VEIN_OK);
  std::vector<uint8_t> blob = Export(1, 3, false);
  uint8_t out[6 * 1096];
  uint32_t len = 0;
  ASSERT_EQ(VeinCore_ExportCharas(core.c(), blob.data(), static_cast<uint16_t>(blob.size()), out, &len), VEIN_OK);
  // len is 1096 while out holds one 1096-byte block per template, each copied from the start of a
  // stored template.
  EXPECT_EQ(len, 1096u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(0, std::memcmp(out + 1096 * k, core.User(1) + 64 + 1340 * k, 1096));
  EXPECT_EQ(VeinCore_ExportCharas(core.c(), nullptr, 0, out, &len), VEIN_ERR_FAIL);
  // A blob longer than the context's scratch is refused, not copied past it.
  std::vector<uint8_t> huge(60000, 0);
  std::memcpy(huge.data(), blob.data(), 32);
  vein::Wr32(huge.data() + 12, 60000 - 32);
  EXPECT_EQ(VeinCore_ExportCharas(core.c(), huge.data(), 60000, out, &len), 3);
  std::vector<uint8_t> notBlob(blob.size(), 0);
  EXPECT_EQ(VeinCore_ExportCharas(core.c(), notBlob.data(), static_cast<uint16_t>(notBlob.size()), out, &len), 3);
  std::vector<uint8_t> plain = Export(1, 0, false);
  plain[32 + 3] = 3;
  EXPECT_EQ(VeinCore_ExportCharas(core.c(), plain.data(), static_cast<uint16_t>(plain.size()), out, &len), 22);
  plain[32 + 3] = 2;
  // A count of 200 is more than the payload can hold, so the export is refused.
  plain[32 + 13] = 200;  // more characteristics than the record holds
  EXPECT_EQ(VeinCore_ExportCharas(core.c(), plain.data(), static_cast<uint16_t>(plain.size()), out, &len), 3);
}

TEST_F(EnrollTest, NewGridStepRecomputesStatistics) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 20, 2), VEIN_OK);
  uint8_t extra[88];
  std::memset(extra, 0x77, sizeof extra);
  ASSERT_EQ(VeinCore_SetUserExtraData(core.c(), 1, extra), VEIN_OK);
  std::vector<uint8_t> blob = Export(1, 0, false);
  // Import after a step change recomputes each template's statistics and logs one line per
  // template index.
  VeinCore_SetExOffset(core.c(), 24, 16, 4);
  Log().clear();
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 1, 0, blob.data(), static_cast<uint16_t>(blob.size())), VEIN_OK);
  EXPECT_TRUE(Logged("EXOFFSET CHANGE:0, 4, 2\n"));
  EXPECT_TRUE(Logged("EXOFFSET CHANGE:1, 4, 2\n"));
  const uint8_t* t0 = core.User(1) + 64;
  EXPECT_EQ(t0[12], 4);
  // Byte 12 takes the new step. The sum at byte 2 covers bytes 4-1095, and the one at 1098 covers
  // the 240 bytes from 1100. The user's extra data comes back zeroed.
  EXPECT_EQ(t0[2], CheckSum8(t0 + 4, 1092));
  EXPECT_EQ(t0[1098], CheckSum8(t0 + 1100, 240));
  uint8_t back[88];
  ASSERT_EQ(VeinCore_GetUserExtraData(core.c(), 1, back), VEIN_OK);
  for (uint8_t b : back) EXPECT_EQ(b, 0);
}

TEST_F(EnrollTest, RamModeKeepsTheOneUserInTheContext) {
  Core ram;
  // The false argument makes a RAM-mode core: the enrolled user stays in OpenEnrol, the store is
  // never written, and export still works.
  ASSERT_EQ(ram.Init(1, 6, 6, false), VEIN_OK);
  ASSERT_EQ(EnrolFinger(ram.c(), 0, 21, 2), VEIN_OK);
  EXPECT_EQ(ram.c()->OpenEnrol[13], 2);
  EXPECT_EQ(ram.c()->EnrolledUsers, 1u);
  std::vector<uint8_t> out(20000, 0);
  EXPECT_GT(VeinCore_GetEnrollData(ram.c(), 0, out.data(), 1), 32);
  EXPECT_TRUE(ram.store.writes.empty());
}

TEST_F(EnrollTest, DeadStoreExportsNothing) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 22, 2), VEIN_OK);
  // With store reads failing, export gives 0 bytes and GetUserInfo reports VEIN_ERR_DATA.
  core.store.deadReads = true;
  std::vector<uint8_t> out(20000, 0);
  EXPECT_EQ(VeinCore_GetEnrollData(core.c(), 1, out.data(), 3), 0);
  EXPECT_EQ(VeinCore_GetEnrollData(core.c(), 8, out.data(), 3), 0);
  uint8_t info[48];
  EXPECT_EQ(VeinCore_GetUserInfo(core.c(), 1, info), VEIN_ERR_DATA);
}

}  // namespace

// A module keeps the enrol record cut to its first templates (4084 bytes: three); importing
// such a copy takes the templates it holds, whatever count the record header says.
TEST_F(EnrollTest, ModuleCopyImportsTheTemplatesItHolds) {
  ASSERT_EQ(EnrolFinger(core.c(), 1, 23, 5), VEIN_OK);
  std::vector<uint8_t> plain = Export(1, 0, false);
  plain.resize(32 + 64 + 3 * 1340);
  vein::Wr32(plain.data() + 12, 64 + 3 * 1340);
  // The header still counts five templates, but only the three that the 4084-byte payload (64 + 3
  // x 1340) holds are imported.
  ASSERT_EQ(VeinCore_SaveEnrollData(core.c(), 4, 0, plain.data(), static_cast<uint16_t>(plain.size())), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 4), 3);
  EXPECT_EQ(0, std::memcmp(core.User(4) + 64, core.User(1) + 64, 3 * 1340));
}
