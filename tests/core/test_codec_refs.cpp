// The codecs against independent implementations: AES against the FIPS-197 vectors and
// OpenSSL, LZMA streams against xz's liblzma raw LZMA1 coder with the same properties.
#include <gtest/gtest.h>
#include <lzma.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/vein_core.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Parses two characters at a time as one base-16 byte and stops when fewer than two are left, so a
// trailing odd character is dropped.
Bytes Hex(const char* s) {
  Bytes b;
  for (; s[0] && s[1]; s += 2) b.push_back(static_cast<uint8_t>(std::stoi(std::string(s, 2), nullptr, 16)));
  return b;
}

// A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one generator
// output.
Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Vein-like payload: long runs with a little variation, as packed features are.
Bytes Structured(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Byte i is normally i / 97, so bytes 0..96 are 0 and 97..193 are 1. About one position in seven
  // is replaced by a value 0..3 from a second draw. Past 24832 bytes the run value wraps as a
  // uint8_t.
  for (size_t i = 0; i < n; ++i) b[i] = (rng() % 7 == 0) ? static_cast<uint8_t>(rng() % 4) : static_cast<uint8_t>(i / 97);
  return b;
}

// AesEncrypt's output is compared with OpenSSL under this key, so it must be the key the record
// functions use. The literal's 17th byte is its terminating NUL, and only 16 bytes are passed on.
const uint8_t kKey[17] = "qen.wolpat.irvex";

TEST(AesReference, Fips197Vectors) {
  const struct { const char* key; const char* plain; const char* cipher; } vectors[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
  };
  for (auto& v : vectors) {
    uint8_t schedule[176], out[16], back[16];
    // The temporary from Hex lives until the end of the full expression, so its data pointer stays
    // valid during the call.
    Aes128ExpandKey(Hex(v.key).data(), schedule);
    Aes128EncryptBlock(schedule, Hex(v.plain).data(), out);
    EXPECT_EQ(Bytes(out, out + 16), Hex(v.cipher));
    Aes128DecryptBlock(schedule, out, back);
    EXPECT_EQ(Bytes(back, back + 16), Hex(v.plain));
  }
  // FIPS-197 Appendix A.1: last round key of the expansion.
  uint8_t schedule[176];
  Aes128ExpandKey(Hex("2b7e151628aed2a6abf7158809cf4f3c").data(), schedule);
  // An AES-128 schedule is 11 round keys of 16 bytes, so bytes 160..175 are the eleventh and last.
  EXPECT_EQ(Bytes(schedule + 160, schedule + 176), Hex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

// Padding is off, so the input must be a whole number of 16-byte blocks. The output gets 16 bytes
// of spare room and is trimmed to what OpenSSL reports.
Bytes OpensslEcb(const Bytes& in, bool encrypt) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  Bytes out(in.size() + 16);
  int n = 0, m = 0;
  EVP_CipherUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + n, &m);
  EVP_CIPHER_CTX_free(c);
  out.resize(n + m);
  return out;
}

TEST(AesReference, RecordsMatchOpensslBothWays) {
  // Lengths 1, 16 and 17 sit on either side of a block boundary.
  for (size_t len : {1u, 16u, 17u, 1096u, 4000u}) {
    const Bytes plain = Random(len, static_cast<uint32_t>(len));
    Bytes rec(len + 64);
    int32_t n = 0;
    ASSERT_EQ(AesEncrypt(rec.data(), &n, plain.data(), static_cast<uint32_t>(len)), n);
    // Our cipher bytes are OpenSSL's over the plain text completed with zero pad bytes.
    Bytes padded = plain;
    // Rounds up to whole blocks: 1 gives 16, 17 gives 32, 1096 gives 1104.
    padded.resize((len + 15) / 16 * 16, 0);
    EXPECT_EQ(Bytes(rec.begin() + 12, rec.begin() + n), OpensslEcb(padded, true)) << len;
    // OpenSSL's cipher text behind our header deciphers with ours.
    const Bytes cipher = OpensslEcb(padded, true);
    // A 12-byte header built by hand pins the layout: tag EA AE, then the little-endian checksum
    // of the cipher bytes, then the plain length and the cipher length as 4-byte little-endian
    // values.
    Bytes rec2(12);
    rec2[0] = 0xEA;
    rec2[1] = 0xAE;
    const uint16_t sum = CheckSum16(cipher.data(), cipher.size());
    rec2[2] = sum & 0xFF;
    rec2[3] = sum >> 8;
    for (int i = 0; i < 4; ++i) rec2[4 + i] = static_cast<uint8_t>(len >> (8 * i));
    for (int i = 0; i < 4; ++i) rec2[8 + i] = static_cast<uint8_t>(cipher.size() >> (8 * i));
    rec2.insert(rec2.end(), cipher.begin(), cipher.end());
    Bytes out(rec2.size());
    int32_t plainLen = 0;
    // The result is the unpadded plain length, not the padded block length.
    ASSERT_EQ(AesDecrypt(out.data(), &plainLen, rec2.data(), static_cast<uint32_t>(rec2.size())),
              static_cast<int32_t>(len));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + len), plain);
  }
}

// liblzma's raw LZMA1 coder with the properties of our streams: dictionary 4096, lc 3,
// lp 0, pb 2, size known and no end marker.
lzma_options_lzma XzOptions(uint64_t size) {
  lzma_options_lzma o;
  lzma_lzma_preset(&o, 5);
  o.dict_size = 4096;
  o.lc = 3;
  o.lp = 0;
  o.pb = 2;
  o.nice_len = 32;
  o.ext_flags = 0;
  // The raw decoder has no end marker to stop at, so it needs the known uncompressed size.
  lzma_set_ext_size(o, size);
  return o;
}

bool XzRaw(bool encode, const Bytes& in, uint64_t size, Bytes* out) {
  lzma_options_lzma o = XzOptions(size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if ((encode ? lzma_raw_encoder(&s, filters) : lzma_raw_decoder(&s, filters)) != LZMA_OK) return false;
  // Encoding gets twice the input plus 1024 bytes of room; decoding gets exactly the known size. A
  // single LZMA_FINISH call must then reach LZMA_STREAM_END, or the result is false.
  out->assign(encode ? in.size() * 2 + 1024 : size, 0);
  s.next_in = in.data();
  s.avail_in = in.size();
  s.next_out = out->data();
  s.avail_out = out->size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  // Trims to the bytes written, even when the call fails.
  out->resize(out->size() - s.avail_out);
  lzma_end(&s);
  return r == LZMA_STREAM_END;
}

TEST(LzmaReference, OurStreamsDecodeWithLiblzma) {
  for (size_t len : {1u, 100u, 1096u, 8104u, 60000u}) {
    for (const Bytes& raw : {Structured(len, 7), Random(len, 9)}) {
      Bytes zip(kZipHeaderSize + LzmaStreamBound(static_cast<uint32_t>(len)));
      // On entry n is the room after the header. On return it is the record's end offset, as the
      // slice below uses it.
      int32_t n = static_cast<int32_t>(zip.size() - kZipHeaderSize);
      ASSERT_EQ(VeinZip(zip.data(), &n, raw.data(), static_cast<uint32_t>(len)), 0);
      // The five bytes at offsets 14..18 must hold this fixed value.
      EXPECT_EQ(Bytes(zip.begin() + 14, zip.begin() + 19), Hex("5d00100000"));
      const Bytes stream(zip.begin() + kZipHeaderSize, zip.begin() + n);
      Bytes decoded;
      ASSERT_TRUE(XzRaw(false, stream, len, &decoded)) << len;
      EXPECT_EQ(decoded, raw) << len;
    }
  }
}

TEST(LzmaReference, LiblzmaStreamsDecodeWithOurs) {
  for (size_t len : {1u, 1096u, 60000u}) {
    const Bytes raw = Structured(len, 11);
    Bytes stream;
    ASSERT_TRUE(XzRaw(true, raw, len, &stream));
    Bytes zip(kZipHeaderSize, 0);
    // Only the first four bytes, the tag, are copied.
    const uint8_t head[8] = {0x11, 0x99, 0xEE, 0xAA};
    std::memcpy(zip.data(), head, 4);
    // Raw length at 4..7 and stream length at 8..11, then the stream checksum at 12..13, all
    // little-endian. The fixed bytes go at 14..18 and the rest of the header stays zero.
    for (int i = 0; i < 4; ++i) zip[4 + i] = static_cast<uint8_t>(len >> (8 * i));
    for (int i = 0; i < 4; ++i) zip[8 + i] = static_cast<uint8_t>(stream.size() >> (8 * i));
    const uint16_t sum = CheckSum16(stream.data(), stream.size());
    zip[12] = sum & 0xFF;
    zip[13] = sum >> 8;
    const Bytes props = Hex("5d00100000");
    std::memcpy(zip.data() + 14, props.data(), 5);
    zip.insert(zip.end(), stream.begin(), stream.end());
    Bytes out(len);
    // In: the output capacity. Out: the raw length written.
    int32_t room = static_cast<int32_t>(len);
    ASSERT_EQ(VeinUnzip(out.data(), &room, zip.data(), static_cast<uint32_t>(zip.size())), 0) << len;
    EXPECT_EQ(room, static_cast<int32_t>(len));
    EXPECT_EQ(out, raw);
  }
}

}  // namespace
