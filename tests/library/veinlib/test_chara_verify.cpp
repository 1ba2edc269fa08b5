// Two characteristics, or a template and a characteristic, matched on a library of
// their own or on the caller's; the learned template such a match leaves; the
// same-finger check of two characteristics.
#include <memory>

#include "tests/library/debug_log_dir.h"
#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

class Charas : public ::testing::Test {
 protected:
  void SetUp() override {
    a0 = Chara(side.h, Finger(1, 0));
    a1 = Chara(side.h, Finger(1, 2));
    b0 = Chara(side.h, Finger(3, 2));
  }
  Lib side{1};
  Bytes a0, a1, b0;
};

TEST_F(Charas, SameFingerCheck) {
  EXPECT_EQ(NQ_SameFingerCheck(a0.data(), a1.data()), 0);
  EXPECT_EQ(NQ_SameFingerCheck(a0.data(), b0.data()), 1);
  Bytes bad = a1;
  bad[500] ^= 0x20;
  EXPECT_EQ(NQ_SameFingerCheck(a0.data(), bad.data()), NQ_ERR_DATA);
  EXPECT_EQ(NQ_SameFingerCheck(nullptr, a1.data()), NQ_ERR_PARAM);
  // A plain characteristic holds 1096 bytes and is read no further (its buffer is exact).
  Bytes out(6 * 1096);
  int len = 0;
  Lib lib(2);
  ASSERT_EQ(NQ_Enroll(lib.h, 1, a0.data(), static_cast<int>(a0.size()), 0, nullptr), 0);
  ASSERT_EQ(NQ_SaveEnrollData(lib.h, 1, 0, nullptr, 0), 0);
  Bytes blob(32 * 1024);
  int blen = 0;
  ASSERT_EQ(NQ_GetEnrollData(lib.h, 1, blob.data(), &blen), 0);
  ASSERT_EQ(NQ_ExportCharaData(lib.h, blob.data(), static_cast<unsigned short>(blen), out.data(), &len), 0);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[1096]);
  std::copy(out.begin(), out.begin() + 1096, plain.get());
  EXPECT_EQ(NQ_SameFingerCheck(plain.get(), a1.data()), 0);
  EXPECT_EQ(NQ_SameFingerCheck(b0.data(), plain.get()), 1);
}

// Raw pixels and packed containers give the same characteristic; a raw image without a
// finger is 1, a container is refused with 3 or gives the core's code.
TEST_F(Charas, ImgVeinCharaByForm) {
  const veingen::GreyImage img = Finger(1, 0);
  Bytes packed = PackedImage(img, 3);
  Bytes out(2048);
  int len = 0;
  ASSERT_EQ(NQ_ImgVeinChara(side.h, packed.data(), 0, 0, out.data(), &len, nullptr), 0);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + len), a0);
  Bytes badSum = packed;
  badSum[40] ^= 2;
  const veingen::GreyImage empty = veingen::RenderEmpty();
  Bytes emptyRaw = empty.pixels, emptyPacked = PackedImage(empty, 1);
  len = -1;
  EXPECT_EQ(NQ_ImgVeinChara(side.h, badSum.data(), 0, 0, out.data(), &len, nullptr), NQ_ERR_DATA);
  EXPECT_EQ(NQ_ImgVeinChara(side.h, emptyRaw.data(), empty.width, empty.height, out.data(), &len, nullptr),
            NQ_ERR_FAIL);
  EXPECT_EQ(NQ_ImgVeinChara(side.h, emptyPacked.data(), 0, 0, out.data(), &len, nullptr), NQ_ERR_IMAGE);
  EXPECT_EQ(NQ_ImgVeinChara(side.h, nullptr, 320, 240, out.data(), &len, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_ImgVeinChara(side.h, packed.data(), 0, 0, nullptr, &len, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_ImgVeinChara(side.h, packed.data(), 0, 0, out.data(), nullptr, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(len, -1);
}

TEST_F(Charas, OnATemporaryLibrary) {
  unsigned char* r =
      NQ_CharaVerify(nullptr, a0.data(), static_cast<int>(a0.size()), a1.data(), static_cast<int>(a1.size()));
  ASSERT_NE(r, nullptr);
  // chara1 was no enrol blob: the learned template comes back as Base64 text of one.
  const std::string text(reinterpret_cast<char*>(r));
  EXPECT_EQ(text.compare(0, 2, "3u"), 0);
  Bytes blob(text.size());
  blob.resize(DecodeBase64(text.c_str(), blob.data(), static_cast<int>(text.size())));
  EXPECT_EQ(Get32(blob.data()), 0xEDDEEDDEu);
  EXPECT_EQ(NQ_GetEnrollUserId(nullptr, blob.data()), 1);
  EXPECT_EQ(NQ_CharaVerify(nullptr, a0.data(), static_cast<int>(a0.size()), b0.data(), static_cast<int>(b0.size())),
            nullptr);
  EXPECT_EQ(NQ_CharaVerify(nullptr, a0.data(), 0, a1.data(), 10), nullptr);
  EXPECT_EQ(NQ_CharaVerify(nullptr, a0.data(), 10, nullptr, 10), nullptr);
}

TEST_F(Charas, LearnedTemplateFollowsTheFormOfChara1) {
  Lib lib(4);
  ASSERT_NE(NQ_CharaVerify(lib.h, a0.data(), static_cast<int>(a0.size()), a1.data(), static_cast<int>(a1.size())),
            nullptr);
  EXPECT_EQ(lib.h->ThresholdScore, 60);
  EXPECT_EQ(lib.h->SecurityLevel, 76);
  Bytes blob(40960);
  const int n = NQ_GetCharaVerifyLearn(lib.h, blob.data());
  ASSERT_GT(n, 32);
  blob.resize(DecodeBase64(reinterpret_cast<char*>(blob.data()), blob.data(), n));
  ASSERT_EQ(Get32(blob.data()), 0xEDDEEDDEu);

  // A binary blob in: binary out, the template stored as user 1 with the learned probe.
  unsigned char* r =
      NQ_CharaVerify(lib.h, blob.data(), static_cast<int>(blob.size()), a1.data(), static_cast<int>(a1.size()));
  ASSERT_EQ(r, lib.h->LearnBuffer);
  EXPECT_EQ(Get32(r), 0xEDDEEDDEu);
  EXPECT_EQ(lib.h->LearnLength, static_cast<int>(32 + Get32(r + 12)));
  Bytes learned(r, r + lib.h->LearnLength);

  // Base64 text of the same blob in: Base64 text out.
  std::string text = Base64(learned);
  r = NQ_CharaVerify(lib.h, reinterpret_cast<unsigned char*>(&text[0]), static_cast<int>(text.size()), a1.data(),
                     static_cast<int>(a1.size()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(r), 2), "3u");
  EXPECT_EQ(lib.h->LearnLength, static_cast<int>(std::strlen(reinterpret_cast<char*>(r))));

  // A failed match leaves LearnBuffer as it was.
  const Bytes kept(lib.h->LearnBuffer, lib.h->LearnBuffer + sizeof lib.h->LearnBuffer);
  const int keptLength = lib.h->LearnLength;
  EXPECT_EQ(
      NQ_CharaVerify(lib.h, learned.data(), static_cast<int>(learned.size()), b0.data(), static_cast<int>(b0.size())),
      nullptr);
  Bytes bad = learned;
  bad[60] ^= 1;
  EXPECT_EQ(NQ_CharaVerify(lib.h, bad.data(), static_cast<int>(bad.size()), a1.data(), static_cast<int>(a1.size())),
            nullptr);
  EXPECT_EQ(Bytes(lib.h->LearnBuffer, lib.h->LearnBuffer + sizeof lib.h->LearnBuffer), kept);
  EXPECT_EQ(lib.h->LearnLength, keptLength);
  EXPECT_EQ(NQ_GetCharaVerifyLearn(nullptr, blob.data()), 0);
  EXPECT_EQ(NQ_GetCharaVerifyLearn(lib.h, nullptr), 0);
}

}  // namespace

namespace {

using namespace vlib;

TEST(CharaVerifyLog, UserOneIsLoggedAfterARefusedTemplateToo) {
  Lib side(1);
  Bytes probe = Chara(side.h, Finger(1, 0));
  // A template whose payload does not unpack: the save refuses it.
  Bytes tpl(64, 0);
  Put32(tpl.data(), 0xEDDEEDDEu);
  tpl[4] = 2;
  tpl[5] = 32;
  tpl[6] = 3;
  Put32(tpl.data() + 8, 4084);
  Put32(tpl.data() + 12, 32);
  logdir::DebugLogDir log;
  EXPECT_EQ(NQ_CharaVerify(nullptr, tpl.data(), static_cast<int>(tpl.size()), probe.data(),
                           static_cast<int>(probe.size())),
            nullptr);
  const std::string text = log.Text();
  const size_t refused = text.find("NQ_SaveEnrollData ret ");
  ASSERT_NE(refused, std::string::npos) << text;
  EXPECT_NE(text.find("CardNo:0x0, Name:, TempNum:0\n", refused), std::string::npos) << text;
  EXPECT_EQ(text.find("NQ_Verify ret"), std::string::npos);  // a refused save ends the call
}

}  // namespace
