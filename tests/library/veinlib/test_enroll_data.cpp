// Enrolment captures, enrol data out and in (binary, hex and Base64), characteristics of
// a template, users, free ids, user records and extra data; refused input leaves the
// store as it was.
#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

// Exercises the enrol-data path of the vein library: captures go in through NQ_Enroll,
// NQ_SaveEnrollData with no data commits them as a user, and NQ_GetEnrollData turns that user into
// a blob that NQ_SaveEnrollData can load into another library. The Exported fixture builds one
// such blob, which the first three tests dissect, reload and corrupt. Refused calls are checked
// against a byte copy of the store taken beforehand, so a failure must leave every stored byte as
// it was. The Users tests use one characteristic from a side library to make quick users for the
// id, record and extra-data calls.
constexpr size_t kBlobRoom = 32 * 1024;

// Reserves 32 KiB, lets NQ_GetEnrollData write the blob and its length, then trims the buffer to
// that length.
Bytes Export(VeinLibHandle* h, int id) {
  Bytes out(kBlobRoom);
  int len = 0;
  EXPECT_EQ(NQ_GetEnrollData(h, id, out.data(), &len), 0);
  out.resize(len);
  return out;
}

// The size is cast to unsigned short, so this helper suits blobs of up to 65535 bytes; 32 KiB
// blobs from Export fit.
int Save(VeinLibHandle* h, int id, Bytes data) {
  return NQ_SaveEnrollData(h, id, 0, data.data(), static_cast<unsigned short>(data.size()));
}

// NQ_Verify's return code is dropped: the tests read only the id it leaves in place, with claimed
// 0 for a search and a user id for a 1:1 check.
int VerifyAs(VeinLibHandle* h, int claimed, uint32_t finger, uint32_t capture) {
  Bytes c = RawContainer(Finger(finger, capture));
  int id = claimed;
  NQ_Verify(h, &id, c.data(), static_cast<int>(c.size()), 0, nullptr);
  return id;
}

// One characteristic enrolled as a user of its own: quick users for the store tests.
int EnrolChara(VeinLibHandle* h, int id, Bytes chara) {
  const int r = NQ_Enroll(h, id, chara.data(), static_cast<int>(chara.size()), 0, nullptr);
  return r != 0 ? r : NQ_SaveEnrollData(h, id, 0, nullptr, 0);
}

class Exported : public ::testing::Test {
 protected:
  // User 1 is enrolled from finger 5 in a library of capacity 4; a blob of more than 32 bytes must
  // carry more than a header.
  void SetUp() override {
    ASSERT_EQ(EnrolFinger(src.h, 1, 5), 0);
    blob = Export(src.h, 1);
    ASSERT_GT(blob.size(), 32u);
  }
  Lib src{4};
  Bytes blob;
};

TEST_F(Exported, BlobCarriesItsUserAndMovesInEveryForm) {
  // The blob starts with the little-endian magic 0xEDDEEDDE; byte 6 holds the packing flags.
  EXPECT_EQ(Get32(blob.data()), 0xEDDEEDDEu);
  EXPECT_EQ(blob[6], 3);  // LZMA, then AES
  // The user id is read without a library handle, both from the binary blob and from its Base64
  // text.
  EXPECT_EQ(NQ_GetEnrollUserId(nullptr, blob.data()), 1);
  std::string b64 = Base64(blob);
  EXPECT_EQ(NQ_GetEnrollUserId(nullptr, reinterpret_cast<unsigned char*>(&b64[0])), 1);

  const std::string hex = Hex(blob), text = Base64(blob);
  const std::vector<std::pair<const char*, Bytes>> forms = {
      {"binary", blob}, {"hex", Bytes(hex.begin(), hex.end())}, {"Base64", Bytes(text.begin(), text.end())}};
  // Each form goes into a fresh library of capacity 8 as user 6; three templates arrive, and
  // captures 4 and 5 of finger 5 match user 6 both by search and by claim.
  for (const auto& f : forms) {
    Lib dst(8);
    ASSERT_EQ(Save(dst.h, 6, f.second), 0) << f.first;
    int n = 0;
    EXPECT_EQ(NQ_GetUserTempNum(dst.h, 6, &n), 0);
    EXPECT_EQ(n, 3) << f.first;
    EXPECT_EQ(VerifyAs(dst.h, 0, 5, 4), 6) << f.first;
    EXPECT_EQ(VerifyAs(dst.h, 6, 5, 5), 6) << f.first;
  }
}

TEST_F(Exported, CharacteristicsOfABlobVerifyTheirUser) {
  // Room for six characteristics of 1096 bytes; len reports the size of one, and three are read
  // because the user holds three templates.
  Bytes out(6 * 1096);
  int len = 0;
  EXPECT_EQ(NQ_ExportCharaData(src.h, blob.data(), static_cast<unsigned short>(blob.size()), out.data(), &len), 0);
  EXPECT_EQ(len, 1096);
  for (int k = 0; k < 3; ++k) {
    Bytes chara(out.begin() + 1096 * k, out.begin() + 1096 * (k + 1));
    // Every characteristic begins with the little-endian tag 0xBDBD and verifies as user 1 in the
    // source library.
    EXPECT_EQ(chara[0] | chara[1] << 8, 0xBDBD) << k;
    int id = 1;
    EXPECT_EQ(NQ_Verify(src.h, &id, chara.data(), 1096, 0, nullptr), 0) << k;
    EXPECT_EQ(id, 1);
  }
  Bytes bad = blob;
  // A single flipped bit in the magic makes the blob unreadable as enrol data.
  bad[0] ^= 1;
  EXPECT_EQ(NQ_ExportCharaData(src.h, bad.data(), static_cast<unsigned short>(bad.size()), out.data(), &len),
            NQ_ERR_DATA);
  EXPECT_EQ(NQ_ExportCharaData(src.h, nullptr, 10, out.data(), &len), NQ_ERR_FAIL);
}

TEST_F(Exported, RefusedEnrolDataLeavesTheStore) {
  Lib dst(4);
  ASSERT_EQ(Save(dst.h, 2, blob), 0);  // one user already there
  // A snapshot of the store with user 2 loaded; every refused save below must leave it byte for
  // byte equal.
  const Bytes before = StoreBytes(dst.h);

  Bytes truncated(blob.begin(), blob.end() - 40);
  Bytes magic = blob;
  magic[0] = 0xDF;
  Bytes swapped = blob;
  // Writes the magic in the opposite byte order, so the first four bytes read 0xDEEDDEED instead
  // of 0xEDDEEDDE.
  for (int i = 0; i < 4; ++i) swapped[i] = static_cast<uint8_t>(0xDEEDDEEDu >> (8 * i));
  Bytes aesSum = blob;
  aesSum[100] ^= 0x40;  // inside the cipher bytes of the payload
  Bytes tiny(blob.begin(), blob.begin() + 20);
  const struct {
    const char* name;
    int id;
    Bytes data;
    int result;
  } cases[] = {
      {"truncated blob", 3, truncated, NQ_ERR_DATA},
      {"wrong magic", 3, magic, NQ_ERR_DATA},
      {"byte-swapped magic", 3, swapped, NQ_ERR_DATA},
      {"damaged cipher checksum", 3, aesSum, NQ_ERR_DATA},
      {"shorter than a header", 3, tiny, NQ_ERR_DATA},
      {"id past the capacity", 5, blob, NQ_ERR_INVALID_ID},
      {"id 0", 0, blob, NQ_ERR_PARAM},
  };
  // Capacity is 4, so id 5 is out of range, and id 0 is refused as a parameter before any data is
  // read.
  for (const auto& k : cases) {
    EXPECT_EQ(Save(dst.h, k.id, k.data), k.result) << k.name;
    EXPECT_EQ(StoreBytes(dst.h), before) << k.name;
  }
  Bytes big(40961, 'A');
  // 40961 still fits the unsigned short size but exceeds 40960, and the call refuses it as a
  // parameter.
  EXPECT_EQ(NQ_SaveEnrollData(dst.h, 3, 0, big.data(), 40961), NQ_ERR_PARAM);
  EXPECT_EQ(StoreBytes(dst.h), before);
  int users = 0;
  EXPECT_EQ(NQ_GetEnrollNum(dst.h, nullptr, nullptr, &users, nullptr), 0);
  EXPECT_EQ(users, 1);
  // The loaded user still verifies by search after all the refusals, with the user count still at
  // one.
  EXPECT_EQ(VerifyAs(dst.h, 0, 5, 4), 2);
}

TEST(Enroll, CapturesUpToTheRecordAndTheSameFingerGate) {
  Lib lib(4);
  Bytes c;
  for (int k = 0; k < 6; ++k) {
    // k % 4 gives captures 0,1,2,3,0,1 of finger 7; six captures fill the record, and the seventh
    // is refused with NQ_ERR_USER_FULL.
    c = RawContainer(Finger(7, k % 4));
    ASSERT_EQ(NQ_Enroll(lib.h, 1, c.data(), static_cast<int>(c.size()), 0, nullptr), 0) << k;
  }
  EXPECT_EQ(NQ_Enroll(lib.h, 1, c.data(), static_cast<int>(c.size()), 0, nullptr), NQ_ERR_USER_FULL);
  EXPECT_EQ(NQ_SaveEnrollData(lib.h, 1, 0, nullptr, 0), 0);
  int n = 0;
  EXPECT_EQ(NQ_GetUserTempNum(lib.h, 1, &n), 0);
  EXPECT_EQ(n, 6);

  // Another finger after two captures: refused with the gate on; the same finger passes.
  for (int k = 0; k < 2; ++k) {
    c = RawContainer(Finger(1, k));
    // The fifth argument 1 turns on the same-finger gate for user 2's enrolment.
    ASSERT_EQ(NQ_Enroll(lib.h, 2, c.data(), static_cast<int>(c.size()), 1, nullptr), 0);
  }
  c = RawContainer(Finger(3, 3));
  EXPECT_EQ(NQ_Enroll(lib.h, 2, c.data(), static_cast<int>(c.size()), 1, nullptr), NQ_ERR_NOT_SAME_FINGER);
  // After the refused finger 3, captures of finger 1 are accepted again, up to a fifth one.
  for (int k = 0; k < 2; ++k) {
    c = RawContainer(Finger(1, k));
    ASSERT_EQ(NQ_Enroll(lib.h, 2, c.data(), static_cast<int>(c.size()), 1, nullptr), 0);
  }
  c = RawContainer(Finger(1, 3));
  EXPECT_EQ(NQ_Enroll(lib.h, 2, c.data(), static_cast<int>(c.size()), 1, nullptr), 0);
}

TEST(Enroll, RefusedCaptures) {
  Lib lib(4);
  Bytes good = RawContainer(Finger(7, 0));
  // A packed container with flag 1, damaged at byte 50 so that its checksum no longer holds.
  Bytes badSum = PackedImage(Finger(7, 0), 1);
  badSum[50] ^= 0x01;
  Bytes empty = RawContainer(veingen::RenderEmpty());
  Bytes shortRaw(good.begin(), good.end() - 1);
  // 1116 bytes of 0x11: the right size for a plain characteristic but not its content.
  Bytes badChara(1116, 0x11);
  // Headers cut short of their width and height, with the count given: nothing past it is read.
  Bytes cutRaw(good.begin(), good.begin() + 11), cutPacked(badSum.begin(), badSum.begin() + 11);
  const struct {
    const char* name;
    int id;
    unsigned char* input;
    int count;
    int result;
  } cases[] = {
      {"id 0", 0, good.data(), static_cast<int>(good.size()), NQ_ERR_PARAM},
      {"null input", 1, nullptr, 10, NQ_ERR_PARAM},
      {"container checksum", 1, badSum.data(), static_cast<int>(badSum.size()), NQ_ERR_DATA},
      {"raw container shorter than its pixels", 1, shortRaw.data(), static_cast<int>(shortRaw.size()), NQ_ERR_DATA},
      {"raw container header cut short", 1, cutRaw.data(), static_cast<int>(cutRaw.size()), NQ_ERR_DATA},
      {"packed container header cut short", 1, cutPacked.data(), static_cast<int>(cutPacked.size()), NQ_ERR_DATA},
      {"no finger", 1, empty.data(), static_cast<int>(empty.size()), NQ_ERR_FAIL},
      {"not a characteristic", 1, badChara.data(), 1116, NQ_ERR_DATA},
      {"count past the buffer", 1, badChara.data(), 40961, NQ_ERR_PARAM},
  };
  // Each refusal leaves the open enrolment empty, which the commit below confirms.
  for (const auto& k : cases) EXPECT_EQ(NQ_Enroll(lib.h, k.id, k.input, k.count, 0, nullptr), k.result) << k.name;
  // Nothing was enrolled: a commit finds no open enrolment.
  EXPECT_EQ(NQ_SaveEnrollData(lib.h, 1, 0, nullptr, 0), NQ_ERR_NO_TEMPLATE);
  int users = -1;
  EXPECT_EQ(NQ_GetEnrollNum(lib.h, nullptr, nullptr, &users, nullptr), 0);
  EXPECT_EQ(users, 0);
}

// Packed bytes longer than the pixels they hold (AES alone, or a packing that does not
// shrink a small image) are unpacked in a buffer that holds them: the capture is the
// same as the unpacked image.
TEST(Enroll, PackedSmallImagesAreTheRawImage) {
  // A 16 by 16 image has 256 pixels; XORing each with the top byte of a linear congruential
  // sequence seeded with 12345 leaves nothing for packing to shrink.
  veingen::GreyImage small = veingen::RenderFinger(7, 0u, 16, 16);
  uint32_t seed = 12345;
  for (auto& p : small.pixels)
    p = static_cast<uint8_t>(p ^ ((seed = seed * 1103515245u + 12345u) >> 24));  // no shrinking
  Bytes raw = RawContainer(small);
  Lib ref(4);
  // The result for the raw container may be success or an error; each packed form must give the
  // same result.
  const int want = NQ_Enroll(ref.h, 1, raw.data(), static_cast<int>(raw.size()), 0, nullptr);
  for (uint8_t flags : {0, 1, 2, 3}) {
    Lib lib(4);
    Bytes packed = PackedImage(small, flags);
    if (flags != 0) {
      // With any flag set, the packed container is longer than 32 bytes plus the 256 pixels.
      EXPECT_GT(packed.size(), 32u + 256u) << int(flags);
    }
    EXPECT_EQ(NQ_Enroll(lib.h, 1, packed.data(), static_cast<int>(packed.size()), 0, nullptr), want) << int(flags);
  }
}

TEST(Users, EmptyIdsCountsAndDeletion) {
  Lib side(1);
  const Bytes chara = Chara(side.h, Finger(3, 0));
  Lib lib(20);
  int id = 0;
  // On an empty library, bounds 0 and 0 yield id 1.
  EXPECT_EQ(NQ_GetEnptyID(lib.h, &id, 0, 0), 0);
  EXPECT_EQ(id, 1);
  // Ten users, ids 1 to 10, each with one template, in a library of capacity 20.
  for (int u = 1; u <= 10; ++u) ASSERT_EQ(EnrolChara(lib.h, u, chara), 0) << u;
  // Bounds 0 and 10 search ids 1..10 only.
  EXPECT_EQ(NQ_GetEnptyID(lib.h, &id, 0, 10), NQ_ERR_NO_EMPTY_ID);
  // Widening the upper bound to 11 finds the first free id past the ten users.
  EXPECT_EQ(NQ_GetEnptyID(lib.h, &id, 0, 11), 0);
  EXPECT_EQ(id, 11);
  EXPECT_EQ(NQ_DelEnrollData(lib.h, 4), 0);
  // Deleting user 4 frees its id, and the search finds it again before any higher id.
  EXPECT_EQ(NQ_GetEnptyID(lib.h, &id, 0, 10), 0);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(NQ_GetEnptyID(lib.h, &id, 4, 10), NQ_ERR_NO_EMPTY_ID);  // ids 5..10
  EXPECT_EQ(NQ_GetEnptyID(lib.h, nullptr, 0, 0), NQ_ERR_FAIL);
  int users = 0, templates = 0, n = -1;
  // Nine users remain, each holding the one characteristic, so templates equals users.
  EXPECT_EQ(NQ_GetEnrollNum(lib.h, nullptr, nullptr, &users, &templates), 0);
  EXPECT_EQ(users, 9);
  EXPECT_EQ(templates, 9);
  EXPECT_EQ(NQ_GetUserTempNum(lib.h, 4, &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(NQ_GetUserTempNum(lib.h, 4, nullptr), NQ_ERR_FAIL);
  // Not enrolled: nothing to export.
  Bytes out(kBlobRoom);
  int len = 0;
  EXPECT_EQ(NQ_GetEnrollData(lib.h, 4, out.data(), &len), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_GetEnrollData(lib.h, 1, nullptr, &len), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_GetEnrollData(lib.h, 1, out.data(), nullptr), NQ_ERR_PARAM);
  // The candidate list of a search.
  int id1 = 0;
  // Copied because NQ_Verify takes a non-const pointer while chara is const; id1 of 0 asks for a
  // search.
  Bytes probe = chara;
  ASSERT_EQ(NQ_Verify(lib.h, &id1, probe.data(), static_cast<int>(probe.size()), 0, nullptr), 0);
  int list[8] = {};
  // The list buffer holds 8 ids; a null list returns only the count, which must match.
  const int count = NQ_GetUserList(lib.h, list);
  EXPECT_GE(count, 1);
  EXPECT_LE(count, 8);
  EXPECT_EQ(NQ_GetUserList(lib.h, nullptr), count);
}

TEST(Users, RecordFieldsRoundTrip) {
  Lib side(1);
  const Bytes chara = Chara(side.h, Finger(3, 0));
  Lib lib(4);
  ASSERT_EQ(EnrolChara(lib.h, 2, chara), 0);
  unsigned char admin = 2, depart = 7;
  // The password takes 12 characters, the user id 20, and the name is longer than its 16-byte
  // buffer.
  int card = 0x10203040, work = 4711, stamp = 1700000000;
  ASSERT_EQ(NQ_SetUserInfo(lib.h, 2, &admin, &depart, &card, &work, "123456789012", "A name longer than sixteen",
                           "98765432109876543210", &stamp),
            0);
  unsigned char a = 0, d = 0;
  int c = 0, w = 0, t = 0;
  char pw[13], name[16], uid[21];
  // Pre-filled with 'x' so that STREQ can pass only if the call wrote a terminator.
  std::memset(pw, 'x', sizeof pw);
  std::memset(uid, 'x', sizeof uid);
  ASSERT_EQ(NQ_GetUserInfo(lib.h, 2, &a, &d, &c, &w, pw, name, uid, &t), 0);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(c, card);
  EXPECT_EQ(w, work);
  EXPECT_EQ(t, stamp);
  EXPECT_STREQ(pw, "123456789012");
  EXPECT_STREQ(uid, "98765432109876543210");
  EXPECT_STREQ(name, "A name longer t");  // 15 characters and the terminator
  // A null argument keeps the stored field.
  int card2 = 5;
  // Only the card field is given; every other field must keep its stored value.
  ASSERT_EQ(NQ_SetUserInfo(lib.h, 2, nullptr, nullptr, &card2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(NQ_GetUserInfo(lib.h, 2, &a, nullptr, &c, nullptr, pw, name, nullptr, nullptr), 0);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(c, 5);
  EXPECT_STREQ(pw, "123456789012");
  EXPECT_STREQ(name, "A name longer t");
  // The user still verifies: the header kept its templates.
  int id = 2;
  Bytes probe = chara;
  EXPECT_EQ(NQ_Verify(lib.h, &id, probe.data(), static_cast<int>(probe.size()), 0, nullptr), 0);

  // User 3 was never enrolled, so both get and set fail with NQ_ERR_DATA; id 5 exceeds capacity 4
  // and gets NQ_ERR_PARAM instead.
  EXPECT_EQ(NQ_GetUserInfo(lib.h, 3, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), NQ_ERR_DATA);
  EXPECT_EQ(NQ_SetUserInfo(lib.h, 3, &admin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            NQ_ERR_DATA);
  EXPECT_EQ(NQ_GetUserInfo(lib.h, 5, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_GetUserInfo(nullptr, 2, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), NQ_ERR_FAIL);
}

TEST(Users, ExtraDataIsFollowedByZeros) {
  Lib side(1);
  const Bytes chara = Chara(side.h, Finger(3, 0));
  Lib lib(4);
  ASSERT_EQ(EnrolChara(lib.h, 1, chara), 0);
  Bytes full(88, 0x5A);
  // First fills all 88 bytes with 0x5A, so the shorter write that follows must clear the rest.
  EXPECT_EQ(SetUserExtraData(lib.h, 1, full.data(), 88), 0);
  const char text[] = "EX_INFO:room 4";
  // Fourteen bytes without a terminator; the zeros written after them end the string that is read
  // back.
  EXPECT_EQ(SetUserExtraData(lib.h, 1, reinterpret_cast<const unsigned char*>(text), 14), 0);
  // Pre-filled with 0xFF so that a byte the call leaves unwritten would show.
  Bytes out(88, 0xFF);
  EXPECT_EQ(GetUserExtraData(lib.h, 1, out.data(), 88), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data())), "EX_INFO:room 4");
  for (int i = 14; i < 88; ++i) EXPECT_EQ(out[i], 0) << i;
  // 88 bytes is the limit: a length of 89 is refused for both set and get.
  EXPECT_EQ(SetUserExtraData(lib.h, 1, full.data(), 89), NQ_ERR_PARAM);
  EXPECT_EQ(GetUserExtraData(lib.h, 1, out.data(), 89), NQ_ERR_PARAM);
  EXPECT_EQ(GetUserExtraData(nullptr, 1, out.data(), 8), NQ_ERR_PARAM);
}

}  // namespace
