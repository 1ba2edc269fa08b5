// The packing calls (AES-128, LZMA) and the container decoder: round trips, and refused
// input that writes nothing.
#include <random>

#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Each length is picked around the 16-byte block: empty, short, one byte under a block, exactly a
// block, one byte over, and many blocks.
TEST(Pack, AesRoundTrip) {
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
    Bytes plain = Random(n + 1, static_cast<uint32_t>(n));  // one spare byte: never a null buffer
    plain.resize(n + 1);
    // packed gets 64 spare bytes, enough for the 12-byte header plus up to 15 bytes of padding.
    // back is filled with 0xCC so that any write past n shows in the last check.
    Bytes packed(n + 64), back(n + 64, 0xCC);
    const int len = NQ_AesEnc(plain.data(), static_cast<int>(n), packed.data());
    // The packed length is a 12-byte header plus n rounded up to whole 16-byte blocks. For
    // example, n = 17 gives 12 + 32 = 44, n = 16 gives 28, and n = 0 gives 12.
    EXPECT_EQ(len, static_cast<int>(12 + (n + 15) / 16 * 16)) << n;
    EXPECT_EQ(packed[0] | packed[1] << 8, 0xAEEA);
    EXPECT_EQ(NQ_AesDec(packed.data(), len, back.data()), static_cast<int>(n)) << n;
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + n, back.begin())) << n;
    EXPECT_EQ(back[n], 0xCC) << n;  // nothing behind the plain bytes
  }
}

TEST(Pack, AesDecGivesNothingItDidNotDecipher) {
  Bytes plain = Random(40, 7);
  Bytes packed(128);
  const int len = NQ_AesEnc(plain.data(), 40, packed.data());
  // 40 plain bytes round up to 48 cipher bytes, and the 12-byte header makes 60.
  ASSERT_EQ(len, 60);
  Bytes longer = packed;
  Put32(longer.data() + 4, 49);  // plain length beyond the 48 deciphered bytes (not under the sum)
  Bytes badSum = packed;
  // Byte 20 lies past the 12-byte header, inside the cipher blocks.
  badSum[20] ^= 1;
  Bytes tag = packed;
  tag[0] = 0;
  // Every case passes the true length except the last, which passes 8, fewer bytes than the
  // 12-byte header.
  const struct {
    const char* name;
    Bytes in;
    int len;
  } cases[] = {{"plain length past the blocks", longer, len},
               {"checksum", badSum, len},
               {"tag", tag, len},
               {"shorter than a header", packed, 8}};
  for (const auto& k : cases) {
    // Each case gets its own writable copy. The whole 256-byte output is compared afterwards, so a
    // refusal must not write even a partial block.
    Bytes in = k.in, out(256, 0xCC);
    EXPECT_EQ(NQ_AesDec(in.data(), k.len, out.data()), 0) << k.name;
    EXPECT_EQ(out, Bytes(256, 0xCC)) << k.name;
  }
  Bytes out(64);
  // A null input with a nonzero length is refused the same way, with 0.
  EXPECT_EQ(NQ_AesDec(nullptr, 10, out.data()), 0);
}

// Short inputs need more room than twice their length (the header and the stream's
// fixed cost); every length comes back as it went in.
TEST(Pack, ZipRoundTripFromOneByte) {
  for (size_t n : {1u, 2u, 5u, 31u, 100u, 5000u}) {
    Bytes raw = Random(n, static_cast<uint32_t>(n) + 1);
    // This is the same output room that Pack in the fixture gives NQ_Zip.
    Bytes packed(n + n / 3 + 256), back(n + 1024, 0xCC);
    const int len = NQ_Zip(raw.data(), static_cast<int>(n), packed.data());
    ASSERT_GT(len, 20) << n;
    // The 20-byte header holds the tag at offset 0, the raw length at 4, and the stream length at
    // 8.
    EXPECT_EQ(Get32(packed.data()), 0xAAEE9911u);
    EXPECT_EQ(Get32(packed.data() + 4), n);
    EXPECT_EQ(Get32(packed.data() + 8), static_cast<uint32_t>(len - 20));
    EXPECT_EQ(NQ_UnZip(packed.data(), len, back.data()), static_cast<int>(n)) << n;
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), back.begin())) << n;
    EXPECT_EQ(back[n], 0xCC) << n;
  }
}

TEST(Pack, UnZipRefusesWithoutWriting) {
  Bytes raw(300, 'a');
  Bytes packed(1024);
  const int len = NQ_Zip(raw.data(), 300, packed.data());
  ASSERT_GT(len, 20);
  // Trimming to len makes the truncated and header-only cases count from the real end of the
  // stream.
  packed.resize(len);
  Bytes noTag = packed;
  // Byte 3 is the top byte of the tag at offset 0.
  noTag[3] = 0;
  Bytes badSum = packed;
  badSum[len - 1] ^= 0x5A;
  Bytes truncated(packed.begin(), packed.end() - 3);
  Bytes lyingRaw = packed;
  Put32(lyingRaw.data() + 4, 0x10000000);  // more than the stream holds
  const struct {
    const char* name;
    Bytes in;
  } cases[] = {{"no zip tag", noTag},
               {"stream checksum", badSum},
               {"truncated", truncated},
               {"raw length past the stream", lyingRaw},
               {"header only", Bytes(packed.begin(), packed.begin() + 20)}};
  for (const auto& k : cases) {
    Bytes in = k.in, out(2048, 0xCC);
    // NQ_UnZip refuses with -1, where NQ_AesDec refuses with 0.
    EXPECT_EQ(NQ_UnZip(in.data(), static_cast<int>(in.size()), out.data()), -1) << k.name;
    EXPECT_EQ(out, Bytes(2048, 0xCC)) << k.name;
  }
}

TEST(DecodeBmp, UnpacksEveryPackingIntoThePixels) {
  const veingen::GreyImage img = veingen::RenderFinger(3, 1u, 64, 32);
  // Under Pack, flag 0 leaves the pixels as they are, 1 is AES only, 2 is LZMA only, and 3 is LZMA
  // and then AES.
  for (uint8_t flags : {0, 1, 2, 3}) {
    Bytes c = PackedImage(img, flags);
    Bytes out(64 * 32 + 16, 0xCC);
    int w = 0, h = 0;
    // The call is given 0 as the length and still returns the pixel count, 64 * 32 = 2048.
    EXPECT_EQ(NQ_DecodeBmp(c.data(), 0, out.data(), &w, &h), 64 * 32) << int(flags);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), out.begin())) << int(flags);
    EXPECT_EQ(out[64 * 32], 0xCC);
  }
}

TEST(DecodeBmp, RefusedContainers) {
  const veingen::GreyImage img = veingen::RenderFinger(3, 1u, 64, 32);
  Bytes good = PackedImage(img, 3);
  Bytes badSum = good;
  // Byte 33 lies in the packed bytes after the 32-byte header, so the 16-bit checksum at offset 4
  // no longer matches.
  badSum[33] ^= 1;
  Bytes raw = RawContainer(img);
  // A packed length no packing of 64 x 32 pixels can have.
  Bytes tooLong = PackedContainer(Bytes(64 * 32 + 100, 1), 0, 64, 32);
  Bytes out(4096, 0xCC);
  int w = -1, h = -1;
  EXPECT_EQ(NQ_DecodeBmp(badSum.data(), 0, out.data(), &w, &h), NQ_ERR_DATA);
  // A data error leaves the width unset.
  EXPECT_EQ(w, -1);
  EXPECT_EQ(NQ_DecodeBmp(tooLong.data(), 0, out.data(), &w, &h), NQ_ERR_DATA);
  // A raw container gives 0 here, not an error code.
  EXPECT_EQ(NQ_DecodeBmp(raw.data(), 0, out.data(), &w, &h), 0);
  EXPECT_EQ(NQ_DecodeBmp(nullptr, 0, out.data(), &w, &h), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_DecodeBmp(good.data(), 0, nullptr, &w, &h), NQ_ERR_PARAM);
  // None of the five calls above wrote into out.
  EXPECT_EQ(out, Bytes(4096, 0xCC));
  // Packed bytes that do not unpack: sizes are reported, nothing unpacked.
  Bytes junk = PackedContainer(Random(200, 3), 3, 64, 32);
  EXPECT_EQ(NQ_DecodeBmp(junk.data(), 0, out.data(), &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(out, Bytes(4096, 0xCC));
}

TEST(Wrappers, BmpAndGreyStatistics) {
  const veingen::GreyImage img = veingen::RenderFinger(3, 1u, 64, 32);
  // The buffer is sized for the whole file. A null path makes the call lay out the file in this
  // buffer and return its size, and the 'B' 'M' checks read that result.
  Bytes pixels(BmpFileSize(64, 32, 8));
  std::copy(img.pixels.begin(), img.pixels.end(), pixels.begin());
  EXPECT_EQ(NQ_WriteBMP8(nullptr, pixels.data(), 64, 32), static_cast<int>(BmpFileSize(64, 32, 8)));
  EXPECT_EQ(pixels[0], 'B');
  EXPECT_EQ(pixels[1], 'M');
  const std::string path = testing::TempDir() + "vein_wrapper.bmp";
  Bytes again = img.pixels;
  EXPECT_EQ(NQ_WriteBMP8(path.c_str(), again.data(), 64, 32), 0);
  // A path that cannot be created gives -1.
  EXPECT_EQ(NQ_WriteBMP8("/nonexistent-dir/x.bmp", again.data(), 64, 32), -1);
  std::remove(path.c_str());
  unsigned short io[2] = {0, 0};
  again = img.pixels;
  const int mean = NQ_GetVeinGray(again.data(), 64, 32, io);
  EXPECT_GT(mean, 0);
  EXPECT_LT(mean, 256);
}

}  // namespace
