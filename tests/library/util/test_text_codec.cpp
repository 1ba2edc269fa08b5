// Base64, hex, BCD fields and the vein-data normaliser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/util/util.h"

namespace {

std::string Encode(const std::vector<unsigned char>& d) {
  // Filled with 0x7F so the check after the call can tell bytes the encoder wrote from leftovers;
  // for 4 input bytes the size is 4*((4+2)/3)+4 = 12, eight text characters and four guard bytes.
  std::string out(4 * ((d.size() + 2) / 3) + 4, '\x7f');
  int n = EncodeBase64(d.data(), out.data(), static_cast<int>(d.size()));
  EXPECT_EQ(out.substr(n, 4), std::string(4, '\0'));  // four zero bytes follow the text
  return out.substr(0, static_cast<size_t>(n));
}

std::vector<unsigned char> Decode(const std::string& t, int count) {
  // Filled with 0xEE so the zero the decoder writes behind its result stands out; with count 0 the
  // tests below read the text up to its NUL.
  std::vector<unsigned char> out(t.size() + 4, 0xEE);
  int n = DecodeBase64(t.c_str(), out.data(), count);
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);  // a zero byte behind the decoded bytes
  out.resize(static_cast<size_t>(n));
  return out;
}

// Reference: coreutils base64, an independent implementation.
std::string CoreutilsBase64(const std::vector<unsigned char>& d) {
  char path[] = "/tmp/kestrum_b64_XXXXXX";
  int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  fwrite(d.data(), 1, d.size(), f);
  fclose(f);
  // With -w0 the tool writes one unwrapped line, the same form as EncodeBase64, so the two strings
  // compare directly.
  std::string cmd = std::string("base64 -w0 ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::remove(path);
  return out;
}

// The six cases cover every remainder of the length modulo 3: two padding signs, one, or none.
TEST(Base64, RfcVectorsAndPadding) {
  struct Case {
    const char* plain;
    const char* text;
  } cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    std::vector<unsigned char> d(c.plain, c.plain + std::strlen(c.plain));
    EXPECT_EQ(Encode(d), c.text);
    EXPECT_EQ(Decode(c.text, 0), d) << c.text;
  }
  unsigned char one = 0xFF;
  char out[8];
  EXPECT_EQ(EncodeBase64(&one, out, 1), 4);
  // The lone byte 0xFF gives "/w==", and STREQ shows a terminating NUL follows the four
  // characters.
  EXPECT_STREQ(out, "/w==");
}

// A zero length or a null pointer on either side returns 0; the zero-length call leaves the output
// buffer untouched.
TEST(Base64, NothingToDoGivesZeroAndWritesNothing) {
  char out[8] = "xxxxxxx";
  unsigned char d = 1;
  EXPECT_EQ(EncodeBase64(&d, out, 0), 0);
  EXPECT_STREQ(out, "xxxxxxx");
  EXPECT_EQ(EncodeBase64(nullptr, out, 1), 0);
  EXPECT_EQ(EncodeBase64(&d, nullptr, 1), 0);
  unsigned char buf[4];
  EXPECT_EQ(DecodeBase64(nullptr, buf, 0), 0);
  EXPECT_EQ(DecodeBase64("QQ==", nullptr, 0), 0);
}

TEST(Base64, MatchesCoreutilsOnRandomData) {
  // A fixed seed makes every run use the same bytes, so a failure repeats; lengths 1 to 5 cover
  // each remainder modulo 3.
  std::mt19937 rng(7);
  for (size_t len : {1u, 2u, 3u, 4u, 5u, 57u, 1000u, 4099u}) {
    std::vector<unsigned char> d(len);
    for (auto& b : d) b = static_cast<unsigned char>(rng());
    std::string ours = Encode(d);
    EXPECT_EQ(ours, CoreutilsBase64(d)) << len;
    // Here the count is the text's full length, so the decoder reads every group and must return
    // the input bytes.
    EXPECT_EQ(Decode(ours, static_cast<int>(ours.size())), d) << len;
  }
}

TEST(Base64, DecoderSkipsLineBreaksAndStopsAtCountOrNul) {
  // Eight characters ending "==" give four bytes; a line feed between groups is skipped.
  EXPECT_EQ(Decode("Zm9vYg==", 0).size(), 4u);
  EXPECT_EQ(Decode("Zm9v\nYmFy", 0), Decode("Zm9vYmFy", 0));
  EXPECT_EQ(Decode("Zm9v\r\nYmFy", 0), Decode("Zm9vYmFy", 0));
  // The count limits the groups read.
  EXPECT_EQ(Decode("Zm9vYmFy", 4).size(), 3u);
  // A count past the NUL reads nothing behind it.
  EXPECT_EQ(Decode("Zm9v", 400).size(), 3u);
}

TEST(HexText, ReaderSkipsNonHexAndPadsOddDigit) {
  struct Case {
    const char* text;
    std::vector<unsigned char> bytes;
  } cases[] = {{"0A:1b", {0x0A, 0x1B}}, {"ABC", {0xAB, 0xC0}}, {"", {}}, {"zz", {}}, {"ff00", {0xFF, 0x00}}};
  for (const Case& c : cases) {
    unsigned char out[8];
    int n = HexToBytes(c.text, static_cast<int>(std::strlen(c.text)), out);
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes) << c.text;
  }
  // The text API reads the whole text: 0, x, 1, G, 2 use the digits 0, 1, 2.
  unsigned char out[4];
  EXPECT_EQ(FV_AsciiToHex("0x1G2", out), 2);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x20);
  // A null text or null output buffer returns -1.
  EXPECT_EQ(FV_AsciiToHex(nullptr, out), -1);
  EXPECT_EQ(FV_AsciiToHex("00", nullptr), -1);
}

TEST(HexText, WriterUsesUpperCaseAndTerminates) {
  unsigned char b[] = {0x00, 0xAB, 0x7F};
  char out[16];
  // Each byte gives two upper-case digits; the return value is the digit count and a NUL follows.
  EXPECT_EQ(FV_HexToAscii(b, 3, out), 6);
  EXPECT_STREQ(out, "00AB7F");
  EXPECT_EQ(BytesToHex(b, 0, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(FV_HexToAscii(nullptr, 3, out), -1);
}

TEST(TextClasses, Base64AndHexCharacterSets) {
  // An empty text passes both checks; '=' and a line feed are outside the Base64 set this checks.
  EXPECT_EQ(IsBase64Text(""), 1);
  EXPECT_EQ(IsBase64Text("Zm9v+/09"), 1);
  EXPECT_EQ(IsBase64Text("Zm8="), 0);
  EXPECT_EQ(IsBase64Text("Zm9v\n"), 0);
  EXPECT_EQ(IsHexText(""), 1);
  EXPECT_EQ(IsHexText("09afAF"), 1);
  EXPECT_EQ(IsHexText("0g"), 0);
}

TEST(Bcd, DigitsRoundTripAndMarkers) {
  unsigned char bcd[3];
  // Digits are packed two per byte, high nibble first; the odd fifth digit gets 0xF in the low
  // nibble, which BcdToDigits then stops at.
  DigitsToBcd("12345", bcd, 3);
  EXPECT_EQ(bcd[0], 0x12);
  EXPECT_EQ(bcd[1], 0x34);
  EXPECT_EQ(bcd[2], 0x5F);
  char digits[7] = {0};
  BcdToDigits(bcd, digits, 3);
  EXPECT_STREQ(digits, "12345");

  unsigned char odd[2] = {0xA1, 0xFF};
  char out[5] = {0};
  BcdToDigits(odd, out, 2);
  // A nibble of 0xA reads back as 'X', and the 0xFF byte adds no digit.
  EXPECT_STREQ(out, "X1");

  // A character that is not a digit becomes 0xA; the count's low 8 bits are used.
  unsigned char b[2];
  DigitsToBcd("1a", b, 2 + 256);
  // 258 has low 8 bits 2, so exactly two bytes are written: '1' and 0xA, then 0xFF filler.
  EXPECT_EQ(b[0], 0x1A);
  EXPECT_EQ(b[1], 0xFF);
}

TEST(NormalizeVeinData, BinaryHexAndBase64Forms) {
  // Binary with a known tag is left as it is.
  unsigned char bin[8] = {0xBD, 0xBD, 0x02, 0x00, 1, 2, 3, 4};
  int len = 8;
  // The same pointer comes back, with the length and bytes unchanged.
  EXPECT_EQ(NormalizeVeinData(bin, &len), bin);
  EXPECT_EQ(len, 8);
  EXPECT_EQ(bin[4], 1);

  for (const char* text : {"BDBD0200", "bdbd0200"}) {
    std::vector<unsigned char> buf(text, text + std::strlen(text) + 1);
    // The length passed is 0; the hex text is NUL-terminated and decodes to 4 bytes in place,
    // whatever the case of its letters.
    int l = 0;
    NormalizeVeinData(buf.data(), &l);
    ASSERT_EQ(l, 4) << text;
    EXPECT_EQ(buf[0], 0xBD);
    EXPECT_EQ(buf[2], 0x02);
  }
  // A mixed-case beginning counts as Base64.
  std::string mixed = "Bdbd";
  std::vector<unsigned char> buf(mixed.begin(), mixed.end());
  buf.push_back(0);
  int l = 0;
  NormalizeVeinData(buf.data(), &l);
  EXPECT_EQ(l, 3);
  // The file's own Decode helper gives the bytes expected from "Bdbd", so the normaliser must
  // agree with DecodeBase64.
  std::vector<unsigned char> expect = Decode("Bdbd", 0);
  EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + 3), expect);

  // Base64 of a characteristic header decodes into binary.
  std::vector<unsigned char> chara = {0xBD, 0xBD, 0x02, 0x00, 0x78, 0x00};
  std::string b64 = Encode(chara);
  std::vector<unsigned char> tb(b64.begin(), b64.end());
  tb.push_back(0);
  // Here the text length is given explicitly rather than 0.
  int tl = static_cast<int>(b64.size());
  NormalizeVeinData(tb.data(), &tl);
  EXPECT_EQ(tl, 6);
  EXPECT_EQ(std::vector<unsigned char>(tb.begin(), tb.begin() + 6), chara);

  EXPECT_EQ(NormalizeVeinData(nullptr, &tl), nullptr);
  EXPECT_EQ(NormalizeVeinData(tb.data(), nullptr), nullptr);
}

TEST(NormalizeVeinData, TextThatDecodesToNothingKeepsTheBuffer) {
  // CR and LF are the whole text before the NUL; they decode to no bytes, so the length becomes 0
  // and the first byte stays.
  unsigned char buf[8] = {'\r', '\n', 0, 9, 9, 9, 9, 9};
  int len = 0;
  NormalizeVeinData(buf, &len);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], '\r');
}

TEST(CheckSums, WrapAndLengthRule) {
  std::vector<unsigned char> ff(256, 0xFF);
  EXPECT_EQ(CheckSum16(ff.data(), 0), 0);
  // 256 × 0xFF = 65280 = 0xFF00, whose low 8 bits give CheckSum8 its 0.
  EXPECT_EQ(CheckSum16(ff.data(), 256), 0xFF00);
  EXPECT_EQ(CheckSum8(ff.data(), 256), 0);
  // Only the low 16 bits of the length count: 65536 + 5 adds 5 bytes.
  std::vector<unsigned char> big(65536 + 5, 1);
  // 65541 ones with only the low 16 bits of the length counted leave 5 bytes, a sum of 5.
  EXPECT_EQ(CheckSum8(big.data(), 65536 + 5), 5);
}

TEST(LibraryFrame, VersionText) {
  char v[16];
  // The call returns 0 and writes the version as NUL-terminated text.
  EXPECT_EQ(NQ_GetComApiVer(v), 0);
  EXPECT_STREQ(v, "2.03");
}

}  // namespace
