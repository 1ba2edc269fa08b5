// Characteristics, record layouts and the store-level operations on users.
#include "core/records.h"

#include "core/store.h"
#include "tests/core/core2_fixture.h"

using namespace core2;

namespace {

// Bits are packed most significant first: pixel 0 becomes 0x80 of byte 0, column 8 starts byte 1,
// and a row takes 15 bytes, so row 1 starts at byte 15. The last pixel is bit 0 of byte 1079. back
// is prefilled with 7 to prove that UnpackBits rewrites every byte as 0 or 1.
TEST(RecordLayout, FeatureBitsAndBcd) {
  Feature f(kW * kH, 0);
  f[0] = 1;            // row 0, column 0
  f[8] = 1;            // row 0, column 8
  f[kW] = 1;           // row 1, column 0
  f[kW * kH - 1] = 1;  // last pixel
  uint8_t bits[1080];
  vein::PackBits(f.data(), bits, kW, kH);
  EXPECT_EQ(bits[0], 0x80);
  EXPECT_EQ(bits[1], 0x80);
  EXPECT_EQ(bits[15], 0x80);
  EXPECT_EQ(bits[1079], 0x01);
  Feature back(kW * kH, 7);
  vein::UnpackBits(bits, back.data(), kW, kH);
  EXPECT_EQ(back, f);

  // Nibbles are read high first, and the first F ends the number. The zero padding of the shorter
  // arrays is therefore never read, and 0xF1 gives 0. Other nibbles above 9 still add as digits: A
  // then 1 gives 10 * 10 + 1 = 101. Twelve nines wrap modulo 2^32.
  const struct { uint8_t bcd[6]; uint32_t value; } cases[] = {
      {{0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF}, 1234}, {{0x1F}, 1}, {{0xF1}, 0},
      {{0x99, 0x99, 0x99, 0x99, 0x99, 0x99}, 3567587327u},  // 999999999999 modulo 2^32
      {{0xA1, 0xFF}, 101}};
  for (const auto& k : cases) EXPECT_EQ(vein::BcdToNumber(k.bcd, 6), k.value);
}

// Every test starts with finger 11 as the probe. Import first blanks the probe, so ProbeIsBack can
// only pass if the import wrote the probe again.
class CharaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    ASSERT_EQ(core.Init(4), VEIN_OK);
    probe = Finger(11).Capture(0, 0, 1);
    SetProbe(core.c(), probe);
  }
  // The probe is replaced by another feature, then the characteristic is imported.
  uint16_t Import(uint8_t* chara, uint16_t len) {
    SetProbe(core.c(), Feature(kW * kH, 0));
    return VeinCore_SetChara(core.c(), chara, len);
  }
  bool ProbeIsBack() { return std::memcmp(core.c()->ProbeImage, probe.data(), probe.size()) == 0; }
  Core core;
  Feature probe;
};

// The plain form is a 16-byte header followed by 1080 bytes of bits, 1096 bytes in all. The header
// holds magic 0xBDBD, a checksum of bytes 4 to 1095 at byte 2, version 2 at byte 3, the total and
// bit lengths, width 120, height 72, then 24, 16 and 2, and flags 0 at byte 13.
TEST_F(CharaTest, PlainCharacteristicRoundTrips) {
  uint8_t c[1659] = {};
  ASSERT_EQ(VeinCore_GetChara(core.c(), c, 0), 1096);
  EXPECT_EQ(vein::Rd16(c), 0xBDBD);
  EXPECT_EQ(c[3], 2);
  EXPECT_EQ(vein::Rd16(c + 4), 1096);
  EXPECT_EQ(vein::Rd16(c + 6), 1080);
  EXPECT_EQ(c[8], 120);
  EXPECT_EQ(c[9], 72);
  EXPECT_EQ(c[10], 24);
  EXPECT_EQ(c[11], 16);
  EXPECT_EQ(c[12], 2);
  EXPECT_EQ(c[13], 0);
  EXPECT_EQ(c[2], CheckSum8(c + 4, 1092));
  EXPECT_EQ(c[1096], 0);  // nothing beyond the characteristic
  ASSERT_EQ(Import(c, 1096), VEIN_OK);
  EXPECT_TRUE(ProbeIsBack());
}

TEST_F(CharaTest, PackedAndTextFormsRoundTrip) {
  // Each flag setting must import back to the same probe. Flag 1 gives the 1116-byte AES form. The
  // two LZW log lines show that some settings compress.
  for (uint8_t flags : {1, 2, 4, 5}) {
    uint8_t c[1700] = {};
    const uint16_t n = VeinCore_GetChara(core.c(), c, flags);
    ASSERT_GT(n, 0) << int(flags);
    if (flags == 1) {
      EXPECT_EQ(n, 1116);
    }
    ASSERT_EQ(Import(c, n), VEIN_OK) << int(flags);
    EXPECT_TRUE(ProbeIsBack()) << int(flags);
  }
  EXPECT_TRUE(LoggedPrefix("lzw_compress:"));
  EXPECT_TRUE(LoggedPrefix("lzw_decompress:"));

  // Byte 13 of an AES-packed characteristic carries its flags.
  uint8_t aes[1200] = {};
  ASSERT_EQ(VeinCore_GetChara(core.c(), aes, 1), 1116);
  uint8_t plain[1200];
  std::memcpy(plain, aes, sizeof plain);
  uint32_t n = 0;
  std::vector<uint8_t> work(DecodePayloadWorkSize(1116, 1200));
  // A result of 3 is the refusal code. Any other result means the AES form was decoded in place
  // into its plain header.
  ASSERT_NE(DecodePayload(work.data(), work.size(), plain, 1116, sizeof plain, PACK_AES, &n), 3);
  EXPECT_EQ(plain[13], 1);

  // Hex text of a plain characteristic and Base64 text of an AES one.
  uint8_t c[1096];
  ASSERT_EQ(VeinCore_GetChara(core.c(), c, 0), 1096);
  std::string hex = ToHex(c, sizeof c);
  // The hex text of a characteristic (2192 characters) is longer than the 2000 bytes a
  // characteristic may have once decoded; it is decoded first.
  EXPECT_EQ(Import(reinterpret_cast<uint8_t*>(&hex[0]), static_cast<uint16_t>(hex.size())), VEIN_OK);
  EXPECT_TRUE(ProbeIsBack());
  std::string b64 = ToBase64(aes, 1116);
  ASSERT_EQ(b64.substr(0, 2), "6q");
  EXPECT_EQ(Import(reinterpret_cast<uint8_t*>(&b64[0]), static_cast<uint16_t>(b64.size())), VEIN_OK);
  EXPECT_TRUE(ProbeIsBack());
}

// Width and height are resealed after the change, so the dimension check itself fires rather than
// the checksum. The flipped bit is not resealed, so only the checksum catches it. Reading the
// swapped magic little-endian gives 0xBEBD. Lengths of 2001 and 1000 are refused without a log
// check.
TEST_F(CharaTest, BadCharacteristicsAreRefused) {
  uint8_t good[1096];
  ASSERT_EQ(VeinCore_GetChara(core.c(), good, 0), 1096);
  struct Case {
    const char* name;
    void (*spoil)(uint8_t*);
    uint16_t len, result;
    const char* log;
  } cases[] = {
      {"width", [](uint8_t* c) { c[8] = 121; vein::SealChara(c); }, 1096, 3, "BinWidth error:121\n"},
      {"height", [](uint8_t* c) { c[9] = 70; vein::SealChara(c); }, 1096, 3, "BinHeight error:70\n"},
      {"flipped bit", [](uint8_t* c) { c[500] ^= 0x10; }, 1096, 3, "CheckNum error:"},
      {"version", [](uint8_t* c) { c[3] = 1; }, 1096, 22, "Ver error:1\n"},
      {"version 0", [](uint8_t* c) { c[3] = 0; }, 1096, 22, "Ver error:1\n"},
      {"byte-swapped", [](uint8_t* c) { c[0] = 0xBD; c[1] = 0xBE; }, 1096, 3, "BitMagic error:0xBEBD\n"},
      {"too long", [](uint8_t*) {}, 2001, 3, nullptr},
      {"truncated", [](uint8_t*) {}, 1000, 3, nullptr},
  };
  for (const auto& k : cases) {
    Log().clear();
    uint8_t c[2100] = {};
    std::memcpy(c, good, sizeof good);
    k.spoil(c);
    EXPECT_EQ(Import(c, k.len), k.result) << k.name;
    if (k.log) {
      EXPECT_TRUE(LoggedPrefix(k.log)) << k.name;
    }
  }
  // An AES-packed characteristic with a damaged cipher byte.
  uint8_t aes[1200] = {};
  ASSERT_EQ(VeinCore_GetChara(core.c(), aes, 1), 1116);
  // A damaged cipher byte gives VEIN_ERR_DATA rather than the code 3 that header faults give.
  aes[600] ^= 1;
  EXPECT_EQ(Import(aes, 1116), VEIN_ERR_DATA);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().clear();
    ASSERT_EQ(core.Init(8), VEIN_OK);
  }
  Core core;
};

TEST_F(StoreTest, LayoutOfAnEnrolledUser) {
  // The last argument, 9, ends up at header byte 12.
  ASSERT_EQ(EnrolFinger(core.c(), 2, 20, 3, 9), VEIN_OK);
  // 16208 is the size of one user's record at this capacity, and User(i) starts i records in.
  EXPECT_EQ(core.Slot(), 16208u);
  const uint8_t* h = core.User(2);
  // The header holds magic 0xDD64, byte 3 = 2, the template offset 64, 6, the 1340-byte template
  // stride, the index (not the id) at byte 8, then 9, the template count and the dimensions.
  EXPECT_EQ(vein::Rd16(h), 0xDD64);
  EXPECT_EQ(h[3], 2);
  EXPECT_EQ(h[4], 64);
  EXPECT_EQ(h[5], 6);
  EXPECT_EQ(vein::Rd16(h + 6), 1340);
  EXPECT_EQ(vein::Rd32(h + 8), 2u);
  EXPECT_EQ(h[12], 9);
  EXPECT_EQ(h[13], 3);
  EXPECT_EQ(h[14], 120);
  EXPECT_EQ(h[15], 72);
  // Each 1340-byte slot is a 1096-byte characteristic followed by a second block. That block has
  // magic 0xEDED and a checksum at byte 1098 covering the 240 bytes from 1100.
  for (int k = 0; k < 3; ++k) {
    const uint8_t* t = h + 64 + 1340 * k;
    EXPECT_EQ(vein::Rd16(t), 0xBDBD);
    EXPECT_EQ(t[2], CheckSum8(t + 4, 1092));
    EXPECT_EQ(vein::Rd16(t + 1096), 0xEDED);
    EXPECT_EQ(t[1099], 2);
    EXPECT_EQ(vein::Rd16(t + 1100), 244);
    EXPECT_EQ(vein::Rd16(t + 1102), 236);
    EXPECT_EQ(t[1098], CheckSum8(t + 1100, 240));
  }
  // The fourth slot has no magic, so it counts as unused.
  EXPECT_EQ(vein::Rd16(h + 64 + 1340 * 3), 0);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 2), 3);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 3), 0);
  // Index 8 equals the capacity and reads as having no templates.
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 8), 0);
}

TEST_F(StoreTest, EmptyIds) {
  // The arguments are a start index and an end, with 0 meaning up to the capacity. The end is
  // exclusive: (0, 2) finds nothing after indices 0 and 1 are taken. A start past the end gives
  // -1, and an end past the capacity is clipped, so (6, 100) gives 6.
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 0, 0), 0);
  ASSERT_EQ(EnrolFinger(core.c(), 0, 1, 1), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 1, 2, 1), VEIN_OK);
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 0, 0), 2);
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 5, 3), -1);
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 0, 2), -1);
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 6, 100), 6);
  for (uint32_t i = 2; i < 8; ++i) ASSERT_EQ(EnrolFinger(core.c(), i, 3 + i, 1), VEIN_OK);
  EXPECT_EQ(VeinCore_GetEmptyId(core.c(), 0, 0), -1);
}

TEST_F(StoreTest, UserInfoAndExtraData) {
  uint8_t info[48], out[48];
  for (int i = 0; i < 48; ++i) info[i] = static_cast<uint8_t>(i + 1);
  // Index 8 is past the capacity: reading gives VEIN_ERR_PARAM and writing gives VEIN_ERR_FAIL.
  EXPECT_EQ(VeinCore_GetUserInfo(core.c(), 8, out), VEIN_ERR_PARAM);
  EXPECT_EQ(VeinCore_SetUserInfo(core.c(), 8, info), VEIN_ERR_FAIL);
  // Not enrolled: stored anyway, read back with 3 and the bytes filled.
  ASSERT_EQ(VeinCore_SetUserInfo(core.c(), 1, info), VEIN_OK);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(VeinCore_GetUserInfo(core.c(), 1, out), VEIN_ERR_DATA);
  EXPECT_EQ(0, std::memcmp(out, info, 48));
  ASSERT_EQ(EnrolFinger(core.c(), 3, 30, 2), VEIN_OK);
  ASSERT_EQ(VeinCore_SetUserInfo(core.c(), 3, info), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserInfo(core.c(), 3, out), VEIN_OK);
  // The 48 info bytes sit at header bytes 16 to 63, and writing them leaves the template count
  // alone.
  EXPECT_EQ(0, std::memcmp(core.User(3) + 16, info, 48));
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 3), 2);

  uint8_t extra[88], back[88];
  for (int i = 0; i < 88; ++i) extra[i] = static_cast<uint8_t>(200 - i);
  EXPECT_EQ(VeinCore_GetUserExtraData(core.c(), 8, back), VEIN_ERR_PARAM);
  EXPECT_EQ(VeinCore_SetUserExtraData(core.c(), 8, extra), VEIN_ERR_FAIL);
  ASSERT_EQ(VeinCore_SetUserExtraData(core.c(), 3, extra), VEIN_OK);
  EXPECT_EQ(VeinCore_GetUserExtraData(core.c(), 3, back), VEIN_OK);
  EXPECT_EQ(0, std::memcmp(back, extra, 88));
  // The 88 extra bytes are split 44 and 44 into the last 44 bytes (1296 to 1339) of the first two
  // template slots.
  EXPECT_EQ(0, std::memcmp(core.User(3) + 64 + 1296, extra, 44));
  EXPECT_EQ(0, std::memcmp(core.User(3) + 64 + 1340 + 1296, extra + 44, 44));
}

// With one template per user, only the first 44 extra bytes are stored, and the rest read back as
// zero. 2808 is where index 1's record starts at this capacity. The only bytes allowed to change
// are therefore its first slot's bytes 1296 to 1339.
TEST(StoreSmall, ExtraDataWithOneTemplateStaysInsideTheRecord) {
  Core core;
  ASSERT_EQ(core.Init(3, 1, 1), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 1, 5, 1), VEIN_OK);
  const std::vector<uint8_t> before = core.store.bytes;
  uint8_t extra[88], back[88];
  std::memset(extra, 0x5A, sizeof extra);
  ASSERT_EQ(VeinCore_SetUserExtraData(core.c(), 1, extra), VEIN_OK);
  ASSERT_EQ(VeinCore_GetUserExtraData(core.c(), 1, back), VEIN_OK);
  EXPECT_EQ(0, std::memcmp(back, extra, 44));
  for (int i = 44; i < 88; ++i) EXPECT_EQ(back[i], 0);
  for (size_t i = 0; i < before.size(); ++i) {
    const bool inFirstHalf = i >= 2808 + 64 + 1296 && i < 2808 + 64 + 1340;
    if (!inFirstHalf) {
      ASSERT_EQ(core.store.bytes[i], before[i]) << i;
    }
  }
}

TEST_F(StoreTest, DeleteUser) {
  ASSERT_EQ(EnrolFinger(core.c(), 4, 40, 2), VEIN_OK);
  ASSERT_EQ(EnrolFinger(core.c(), 5, 50, 2), VEIN_OK);
  EXPECT_EQ(core.c()->EnrolledUsers, 2u);
  const std::vector<uint8_t> before = core.store.bytes;
  // Past the capacity: only the context's buffers are cleared.
  core.c()->UpdateBuffer[0] = 0x64;
  EXPECT_EQ(VeinCore_DeleteUser(core.c(), 8), VEIN_OK);
  EXPECT_EQ(core.store.bytes, before);
  EXPECT_EQ(vein::Rd16(core.c()->OpenEnrol), 0);
  EXPECT_EQ(core.c()->UpdateBuffer[0], 0);
  EXPECT_EQ(core.c()->EnrolledUsers, 2u);

  EXPECT_EQ(VeinCore_DeleteUser(core.c(), 4), VEIN_OK);
  EXPECT_EQ(core.c()->EnrolledUsers, 1u);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 4), 0);
  EXPECT_EQ(VeinCore_GetUserTempNum(core.c(), 5), 2);
  // Deletion zeroes the whole record.
  for (uint32_t i = 0; i < core.Slot(); ++i) ASSERT_EQ(core.User(4)[i], 0) << i;
  // Deleting an empty index succeeds and does not lower the count again.
  EXPECT_EQ(VeinCore_DeleteUser(core.c(), 4), VEIN_OK);
  EXPECT_EQ(core.c()->EnrolledUsers, 1u);
}

TEST_F(StoreTest, TemplateLoadersReadFromTheBitsOn) {
  ASSERT_EQ(EnrolFinger(core.c(), 6, 60, 2), VEIN_OK);
  uint8_t t[1340] = {};
  core.store.writes.clear();
  core.store.bytesRead = 0;
  // Only the 1302 bytes from offset 16 on are read, not the 16-byte header. The loader also
  // unpacks the bits into TemplateImage.
  EXPECT_EQ(vein::LoadEnrollTemplate(core.c(), 6, 1, t, 1340), VEIN_OK);
  EXPECT_EQ(core.store.bytesRead, 1302u);
  EXPECT_EQ(0, std::memcmp(t + 16, core.User(6) + 64 + 1340 + 16, 1302));
  Feature unpacked(kW * kH);
  vein::UnpackBits(t + 16, unpacked.data(), kW, kH);
  EXPECT_EQ(0, std::memcmp(core.c()->TemplateImage, unpacked.data(), unpacked.size()));
  // Index 6 has only templates 0 and 1 and no update template, so both loads give VEIN_ERR_DATA.
  EXPECT_EQ(vein::LoadEnrollTemplate(core.c(), 6, 2, t, 1340), VEIN_ERR_DATA);
  EXPECT_EQ(vein::LoadUpdateTemplate(core.c(), 6, 0, t, 1340), VEIN_ERR_DATA);
}

}  // namespace
