// Edges of the core's codecs: the text decoders read exactly the characters they are
// given, and the cipher alone packs an empty payload into its bare header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/vein_core.h"

namespace {

TEST(TextDecode, GivenLengthCountsEveryCharacterANulIncluded) {
  struct Case {
    std::string text;
    int32_t len;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {std::string("QUJD", 4), 4, {'A', 'B', 'C'}},
      // A NUL inside the length is a character outside the alphabet: value 0.
      {std::string("QU\0D", 4), 4, {0x41, 0x40, 0x03}},
      {std::string("QUJD\0QUJD", 9), 9, {'A', 'B', 'C', 0x01, 0x05, 0x09}},
      // Length 0 reads up to the NUL.
      {std::string("QUJD\0QUJD", 9), 0, {'A', 'B', 'C'}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(16, 0xEE);
    const int32_t n = VeinBase64Decode(c.text.data(), out.data(), c.len);
    ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size())) << c.len;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.bytes) << c.len;
    EXPECT_EQ(out[n], 0);  // a NUL follows the output
  }
}

TEST(TextDecode, HexSkipsANulLikeAnyOtherNonDigit) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {{std::string("de ED", 5), {0xDE, 0xED}},
               {std::string("DE\0ED", 5), {0xDE, 0xED}},
               {std::string("\0\0AB", 4), {0xAB}}};
  for (const Case& c : cases) {
    std::string text = c.text;
    std::vector<uint8_t> out(8, 0);
    const int32_t n = VeinHexDecode(text.data(), out.data(), static_cast<int32_t>(text.size()));
    ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), c.bytes);
  }
}

TEST(Payload, AnEmptyPayloadUnderTheCipherIsItsHeader) {
  uint8_t data[64] = {0};
  std::vector<uint8_t> work(EncodePayloadWorkSize(0, PACK_AES));
  uint32_t full = 99;
  EXPECT_EQ(EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data, 0, sizeof data, PACK_AES, &full), 12);
  EXPECT_EQ(full, 12u);
  EXPECT_EQ(data[0] | (data[1] << 8), 0xAEEA);                   // the cipher's tag
  EXPECT_EQ(data[4] | (data[5] << 8) | (data[6] << 16), 0);      // plain length 0
  EXPECT_EQ(data[8] | (data[9] << 8) | (data[10] << 16), 0);     // no cipher blocks
  int32_t outLen = 0;
  uint8_t direct[16];
  EXPECT_EQ(AesEncrypt(direct, &outLen, data, 0), 12);
  // The compressors still need input.
  std::vector<uint8_t> zwork(EncodePayloadWorkSize(0, PACK_LZMA | PACK_AES));
  EXPECT_EQ(EncodePayload(zwork.data(), static_cast<uint32_t>(zwork.size()), data, 0, sizeof data,
                          PACK_LZMA | PACK_AES, &full),
            0);
}

}  // namespace
