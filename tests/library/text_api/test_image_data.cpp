// Images the application holds, turned into the output forms, marked and read back into
// characteristics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/text_api/image_fixture.h"
#include "tools/simulator/sim_vjpg.h"

namespace {
using namespace fvimg;

class ImageData : public ::testing::Test {
 protected:
  void SetUp() override {
    pixels_ = Finger(300, 130);
    jpeg_ = Jpeg(pixels_, 300, 130);
    ASSERT_FALSE(jpeg_.empty());
    b64_ = Base64(jpeg_);
    decoded_ = Decoded(jpeg_);
    ASSERT_EQ(decoded_.size(), 300u * 130u);
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
  }
  std::string File(const char* ext) {
    files_.push_back(TempName(ext));
    return files_.back();
  }
  // The canvas of a RAW_BMP output.
  std::vector<uint8_t> Raw(const std::string& format, int* result) {
    std::vector<char> f = Format(format);
    *result = FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data());
    int w = *result / 1000, h = *result % 1000;
    return std::vector<uint8_t>(f.begin(), f.begin() + (*result > 0 ? w * h : 0));
  }

  std::vector<uint8_t> pixels_, jpeg_, decoded_;
  std::string b64_;
  std::vector<std::string> files_;
};

TEST_F(ImageData, RawCanvasPlacesTheImageAndCarriesTheMark) {
  struct Case {
    const char* keys;
    int column;
    char placement;
  } cases[] = {{"", 10, 'C'}, {",ALIGN_LEFT", 0, 'L'}, {",ALIGN_RIGHT", 20, 'R'}};
  for (const Case& c : cases) {
    int r = 0;
    std::vector<uint8_t> canvas = Raw(std::string("WIDTH:320,HEIGHT:240,RAW_BMP") + c.keys, &r);
    ASSERT_EQ(r, 320240) << c.keys;
    for (int row = 0; row < 240; ++row) {
      for (int col = 0; col < 320; ++col) {
        size_t at = static_cast<size_t>(row) * 320 + col;
        if (at >= 76800 - 60) continue;  // the mark
        bool inside = row >= 55 && row < 185 && col >= c.column && col < c.column + 300;
        uint8_t want = inside ? decoded_[static_cast<size_t>(row - 55) * 300 + (col - c.column)] : 0;
        ASSERT_EQ(canvas[at], want) << c.keys << " row " << row << " col " << col;
      }
    }
    ImageMark m;
    ASSERT_EQ(OpenImageMark(canvas.data(), canvas.size(), &m), 76800 - 60) << c.keys;
    EXPECT_EQ(m.width, 300);
    EXPECT_EQ(m.height, 130);
    EXPECT_EQ(m.placement, c.placement);
    EXPECT_EQ(std::memcmp(m.sample, canvas.data() + 38400, 8), 0);
    EXPECT_NEAR(static_cast<double>(m.time), static_cast<double>(time(nullptr)), 5.0);
  }
  // Without a larger canvas the image is the canvas; NOMARK leaves it as it is.
  int r = 0;
  std::vector<uint8_t> plain = Raw("NOMARK,RAW_BMP", &r);
  EXPECT_EQ(r, 130 + 300 * 1000);
  EXPECT_EQ(plain, decoded_);
}

TEST_F(ImageData, EveryOutputFormReadsBackToTheSameCharacteristic) {
  // The image cut back out of any canvas is the decoded image, so its characteristic is
  // the one the library extracts from the decoded image itself.
  const std::string want = CharaOf(decoded_, 300, 130);
  std::vector<char> chara(FvCharaBase64Size());

  std::string bmp = File(".bmp");
  std::vector<char> f = Format(bmp + ",WIDTH:320,HEIGHT:240,ALIGN_LEFT");
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 76800);
  EXPECT_STREQ(f.data(), (bmp + ",WIDTH:320,HEIGHT:240,ALIGN_LEFT").c_str());  // a file output leaves the text
  int n = FV_GetCharaFromImg(bmp.c_str(), chara.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chara.data(), n), want);

  // A BMP of exactly the image's size: the window is the whole height, so its last row
  // (the one with the mark) is left out.
  std::string exact = File(".BMP");
  f = Format(exact);
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 39000);
  std::vector<uint8_t> cut(decoded_.begin(), decoded_.begin() + 300 * 129);
  n = FV_GetCharaFromImg(exact.c_str(), chara.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chara.data(), n), CharaOf(cut, 300, 129));

  std::string jpg = File(".jpg");
  f = Format(jpg + ",WIDTH:320,HEIGHT:240");
  int jlen = FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data());
  ASSERT_GT(jlen, 60);
  std::vector<uint8_t> file = simtest::ReadFile(jpg);
  ASSERT_EQ(file.size(), static_cast<size_t>(jlen));
  ImageMark m;
  EXPECT_EQ(OpenImageMark(file.data(), file.size(), &m), jlen - 60);
  std::vector<uint8_t> canvasJpeg(file.begin(), file.end() - 60);
  int cw = 0, ch = 0;
  std::vector<uint8_t> canvas = Decoded(canvasJpeg, &cw, &ch);
  ASSERT_EQ(cw, 320);
  ASSERT_EQ(ch, 240);
  std::vector<uint8_t> window;
  for (int row = 55; row < 185; ++row)
    window.insert(window.end(), canvas.begin() + row * 320 + 10, canvas.begin() + row * 320 + 310);
  n = FV_GetCharaFromImg(jpg.c_str(), chara.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chara.data(), n), CharaOf(window, 300, 130));

  // Text outputs are written over the format text and read back as texts.
  struct Case {
    const char* format;
    const char* magic;  // first decoded bytes
  } texts[] = {{"BASE64_BMP", "BM"}, {"BASE64_BMP,WIDTH:320,HEIGHT:240", "BM"}, {"", "\xFF\xD8"}};
  for (const Case& c : texts) {
    f = Format(c.format);
    n = FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data());
    ASSERT_GT(n, 0) << c.format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(f.data()))) << c.format;
    std::vector<uint8_t> bytes = FromBase64(f.data());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::memcmp(bytes.data(), c.magic, 2), 0) << c.format;
    int k = FV_GetCharaFromImg(f.data(), chara.data());
    ASSERT_GT(k, 0) << c.format;
  }
  // The BMP of the bare 300 x 130 image: a Base64 text that does not begin "Qk02".
  f = Format("BASE64_BMP");
  ASSERT_GT(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 0);
  EXPECT_EQ(std::string(f.data(), 4), "Qk2O");
  // Read from a text, the whole height is the window: the row with the mark stays in.
  std::vector<uint8_t> bmpBytes = FromBase64(f.data());
  ASSERT_EQ(bmpBytes.size(), 1078u + 39000u);
  std::vector<uint8_t> marked(bmpBytes.begin() + 1078, bmpBytes.end());
  n = FV_GetCharaFromImg(f.data(), chara.data());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(chara.data(), n), CharaOf(marked, 300, 130));
}

TEST_F(ImageData, InputForms) {
  // A module's compressed image, as bytes and as hex text: the mark carries its 16 values.
  const uint32_t values[4] = {0x34333231, 0x38373635, 0x43424139, 0x47464544};
  std::vector<uint8_t> vjpg = sim::MakeVjpg(pixels_.data(), 300, 130, values);
  ASSERT_FALSE(vjpg.empty());
  std::vector<char> hex(vjpg.size() * 2 + 1);
  BytesToHex(vjpg.data(), static_cast<int>(vjpg.size()), hex.data());
  std::vector<uint8_t> moduleJpeg(kFrameBytes);
  uint32_t v[4];
  int vw, vh;
  int ml = VjpgToJpeg(vjpg.data(), static_cast<int>(vjpg.size()), moduleJpeg.data(), kFrameBytes, v, &vw, &vh);
  ASSERT_GT(ml, 0);
  moduleJpeg.resize(static_cast<size_t>(ml));
  const std::vector<uint8_t> modulePixels = Decoded(moduleJpeg);
  const unsigned char* inputs[2] = {vjpg.data(), reinterpret_cast<const unsigned char*>(hex.data())};
  for (const unsigned char* in : inputs) {
    std::vector<char> f = Format("RAW_BMP");
    int len = in == vjpg.data() ? static_cast<int>(vjpg.size()) : 0;
    ASSERT_EQ(FV_GetImgFormData(in, len, f.data()), 130 + 300000);
    ImageMark m;
    const uint8_t* canvas = reinterpret_cast<const uint8_t*>(f.data());
    ASSERT_GE(OpenImageMark(canvas, 39000, &m), 0);
    EXPECT_EQ(std::string(m.serial, 16), "123456789ABCDEFG");
    EXPECT_TRUE(std::equal(modulePixels.begin(), modulePixels.end() - 60, canvas));
  }

  // Hex pixels with their size and serial: the canvas holds exactly those pixels.
  std::vector<uint8_t> small = Finger(40, 30);
  std::string text(small.size() * 2 + 1, '\0');
  BytesToHex(small.data(), static_cast<int>(small.size()), &text[0]);
  text.resize(small.size() * 2);
  text += ",WIDTH:40,HEIGHT:30,SN:AB1234567890XYZ";
  std::vector<char> f = Format("RAW_BMP");
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(text.c_str()), 0, f.data()), 30 + 40000);
  ImageMark m;
  ASSERT_EQ(OpenImageMark(reinterpret_cast<uint8_t*>(f.data()), 1200, &m), 1200 - 60);
  EXPECT_STREQ(std::string(m.serial, 16).c_str(), "AB1234567890XY");  // 14 characters
  EXPECT_TRUE(std::equal(small.begin(), small.end() - 60, reinterpret_cast<uint8_t*>(f.data())));

  // A JPEG without the JFIF segment is still a JPEG.
  ASSERT_EQ(jpeg_[3], 0xE0);
  const size_t app0 = 4 + (jpeg_[4] << 8 | jpeg_[5]);
  std::vector<uint8_t> bare(jpeg_.begin(), jpeg_.begin() + 2);
  bare.insert(bare.end(), jpeg_.begin() + app0, jpeg_.end());
  std::string bareText = Base64(bare);
  EXPECT_NE(bareText.substr(0, 8), "/9j/4AAQ");
  f = Format("NOMARK,RAW_BMP");
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(bareText.c_str()), 0, f.data()), 130 + 300000);
  EXPECT_TRUE(std::equal(decoded_.begin(), decoded_.end(), reinterpret_cast<uint8_t*>(f.data())));
}

TEST_F(ImageData, BadInputWritesNothing) {
  std::string badChar = b64_;
  badChar[40] = '*';
  std::string badLength = b64_.substr(0, b64_.size() - 1);
  std::string padInside = b64_;
  padInside[20] = '=';
  std::string notJpeg = "/9j/" + Base64(std::vector<uint8_t>(600, 7)).substr(4);
  std::string shortHex = "00112233,WIDTH:4,HEIGHT:4";
  std::string zeroSize = "00112233,WIDTH:0,HEIGHT:4";
  std::string hugeSize = "00112233,WIDTH:1000,HEIGHT:1000";
  std::string negSize = "00112233,WIDTH:-4,HEIGHT:-4";
  std::string hexNoVjpg = "0011223344556677";
  std::vector<uint8_t> shortVjpg = {'V', 'J', 'P', 'G', 1, 0};
  struct Case {
    const char* what;
    const unsigned char* image;
    int len;
    const char* format;
    int expected;
  } cases[] = {
      {"Base64 with a bad character", reinterpret_cast<const unsigned char*>(badChar.c_str()), 0, "RAW_BMP", -1},
      {"Base64 of a bad length", reinterpret_cast<const unsigned char*>(badLength.c_str()), 0, "RAW_BMP", -1},
      {"padding inside Base64", reinterpret_cast<const unsigned char*>(padInside.c_str()), 0, "RAW_BMP", -1},
      {"JPEG text that is no JPEG", reinterpret_cast<const unsigned char*>(notJpeg.c_str()), 0, "RAW_BMP", -1},
      {"fewer hex pixels than the size", reinterpret_cast<const unsigned char*>(shortHex.c_str()), 0, "RAW_BMP", -1},
      {"zero size", reinterpret_cast<const unsigned char*>(zeroSize.c_str()), 0, "RAW_BMP", -1},
      {"size past a frame", reinterpret_cast<const unsigned char*>(hugeSize.c_str()), 0, "RAW_BMP", -1},
      {"negative size", reinterpret_cast<const unsigned char*>(negSize.c_str()), 0, "RAW_BMP", -1},
      {"hex that is no module image", reinterpret_cast<const unsigned char*>(hexNoVjpg.c_str()), 0, "RAW_BMP", -1},
      {"module image cut short", shortVjpg.data(), 6, "RAW_BMP", -1},
      {"canvas past a frame", reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, "WIDTH:640,HEIGHT:480,RAW_BMP",
       -18},
      {"file name past 200 characters", reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, nullptr, -5},
  };
  const std::string longName = "/tmp/" + std::string(200, 'n') + ".bmp";
  for (const Case& c : cases) {
    std::vector<char> f = Format(c.format ? c.format : longName.c_str());
    std::vector<char> before = f;
    EXPECT_EQ(FV_GetImgFormData(c.image, c.len, f.data()), c.expected) << c.what;
    EXPECT_EQ(f, before) << c.what;
  }
  EXPECT_EQ(access(longName.c_str(), F_OK), -1);
  std::vector<char> f = Format("RAW_BMP");
  EXPECT_EQ(FV_GetImgFormData(nullptr, 0, f.data()), -1);
  EXPECT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, nullptr), -1);
  // A tiny image leaves no room for the mark beside its sample.
  std::string tiny = "00112233445566778899AABBCCDDEEFF,WIDTH:4,HEIGHT:4";
  EXPECT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(tiny.c_str()), 0, f.data()), -5);
}

TEST_F(ImageData, MissingForgedOrMovedMarkIsRefused) {
  std::vector<char> chara(FvCharaBase64Size(), 0);
  std::string bmp = File(".bmp");
  std::vector<char> f = Format(bmp + ",WIDTH:320,HEIGHT:240");
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 76800);
  std::vector<uint8_t> file = simtest::ReadFile(bmp);
  ASSERT_EQ(file.size(), 1078u + 76800u);
  auto rewrite = [&](const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(bmp.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  };
  struct Case {
    const char* what;
    size_t at;  // byte of the file changed
  } cases[] = {
      {"a cipher byte of the mark", file.size() - 20},
      {"the mark's checksum", file.size() - 58},
      {"a pixel of the check sample", 1078 + 38403},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = file;
    bad[c.at] ^= 0x40;
    rewrite(bad);
    EXPECT_EQ(FV_GetCharaFromImg(bmp.c_str(), chara.data()), -16) << c.what;
  }
  // A mark enciphered with another magic is no mark of ours.
  ImageMark m{};
  std::memcpy(m.magic, "XXXX", 4);
  uint8_t sealed[60];
  ASSERT_TRUE(SealImageMark(m, sealed));
  std::vector<uint8_t> forged = file;
  std::memcpy(forged.data() + forged.size() - 60, sealed, 60);
  rewrite(forged);
  EXPECT_EQ(FV_GetCharaFromImg(bmp.c_str(), chara.data()), -16);

  // NOMARK output needs the size keys to be read back.
  f = Format(bmp + ",WIDTH:320,HEIGHT:240,NOMARK");
  ASSERT_EQ(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 76800);
  EXPECT_EQ(FV_GetCharaFromImg(bmp.c_str(), chara.data()), -16);
  EXPECT_GT(FV_GetCharaFromImg((bmp + ",WIDTH:300,HEIGHT:130").c_str(), chara.data()), 0);
  EXPECT_STREQ(chara.data(), CharaOf(decoded_, 300, 130).c_str());

  // Files and texts that are none of ours.
  std::string missing = "/nonexistent/dir/x.bmp";
  std::string missingJpg = "/nonexistent/dir/x.jpg";
  std::string noise = Base64(std::vector<uint8_t>(900, 0x5A));
  std::string badText = "Qk02***";
  struct Refusal {
    const char* spec;
    int expected;
  } refusals[] = {
      {missing.c_str(), -21}, {missingJpg.c_str(), -21}, {noise.c_str(), -3}, {badText.c_str(), -3}, {"", -3},
  };
  for (const Refusal& r : refusals) {
    std::strcpy(chara.data(), "keep");
    EXPECT_EQ(FV_GetCharaFromImg(r.spec, chara.data()), r.expected) << r.spec;
    EXPECT_STREQ(chara.data(), "keep") << r.spec;
  }
  EXPECT_EQ(FV_GetCharaFromImg(nullptr, chara.data()), -1);
  EXPECT_EQ(FV_GetCharaFromImg(bmp.c_str(), nullptr), -1);
}

// A Base64 BMP of another depth is refused for its depth whatever its size: a 24-bit frame
// is three times the bytes an 8-bit one may have.
TEST_F(ImageData, Base64BmpOfAnotherDepthIsUnsupported) {
  std::vector<char> chara(FvCharaBase64Size(), 0);
  struct Case {
    int width, height;
    const char* keys;
  } cases[] = {{320, 240, ""}, {320, 240, ",WIDTH:300,HEIGHT:130"}, {256, 200, ""}, {16, 16, ""}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bmp(BmpFileSize(c.width, c.height, 24), 0x40);
    const int n = WriteBmp(nullptr, bmp.data(), c.width, c.height, 24);
    ASSERT_GT(n, 0);
    bmp.resize(static_cast<size_t>(n));
    const std::string spec = Base64(bmp) + c.keys;
    ASSERT_EQ(spec.compare(0, 4, "Qk02"), 0);
    std::strcpy(chara.data(), "keep");
    EXPECT_EQ(FV_GetCharaFromImg(spec.c_str(), chara.data()), -16) << c.width << "x" << c.height << c.keys;
    EXPECT_STREQ(chara.data(), "keep");
  }
}

TEST_F(ImageData, CharaBmpWritesTheCutImage) {
  std::vector<char> chara(FvCharaBase64Size(), 0);
  std::vector<char> f = Format("BASE64_BMP,WIDTH:320,HEIGHT:240");
  ASSERT_GT(FV_GetImgFormData(reinterpret_cast<const unsigned char*>(b64_.c_str()), 0, f.data()), 0);
  std::string spec = std::string(f.data()) + ",CHARA_BMP";
  std::remove("chara.bmp");
  ASSERT_GT(FV_GetCharaFromImg(spec.c_str(), chara.data()), 0);
  std::vector<uint8_t> px(kFrameBytes);
  int w = 0, h = 0;
  ASSERT_EQ(ReadBmp8File("chara.bmp", px.data(), kFrameBytes, &w, &h), 0);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 130);
  EXPECT_TRUE(std::equal(decoded_.begin(), decoded_.end(), px.begin()));
  std::remove("chara.bmp");
}

TEST(ResizeBilinear, EdgesAndKnownValues) {
  const uint8_t two[4] = {10, 20, 30, 40};
  uint8_t one = 0;
  ResizeBilinear(&one, two, 2, 2, 1, 1);
  EXPECT_EQ(one, 10);
  // Up-scaling reaches the last row and column of the input without reading past them.
  std::vector<uint8_t> up(4 * 4);
  ResizeBilinear(up.data(), two, 2, 2, 4, 4);
  const std::vector<uint8_t> want = {10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40, 30, 35, 40, 40};
  EXPECT_EQ(up, want);
  std::vector<uint8_t> in = Finger(320, 240);
  std::vector<uint8_t> same(in.size());
  ResizeBilinear(same.data(), in.data(), 320, 240, 320, 240);
  EXPECT_EQ(same, in);
}

// A 0xEA followed by another byte consumes both, so a pair that starts on the consumed byte
// is passed over.
TEST(FindImageMark, PairsAndTheByteAfterALoneEA) {
  struct Case {
    std::vector<uint8_t> bytes;
    int count;
    int want;
  } cases[] = {
      {{0x00, 0xEA, 0xAE, 0x00}, 4, 1},
      {{0xEA, 0xEA, 0xAE, 0x00}, 4, -1},  // the second 0xEA went with the first
      {{0xEA, 0x00, 0xEA, 0xAE}, 4, 2},
      {{0x00, 0x00, 0x00, 0xEA}, 4, -1},  // a last 0xEA has no partner within count
      {{0x00, 0xEA, 0xAE, 0x00}, 2, -1},  // the pair's second byte lies past count
      {{0xAE, 0xEA}, 2, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindImageMark(c.bytes.data(), c.count), c.want) << c.count;
}

}  // namespace
