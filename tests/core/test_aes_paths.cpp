// The two AES-128 paths (table code and AES-NI) against each other and against OpenSSL,
// on random keys and data of every run length the packing calls meet; and the word-wide
// checksum of the records against the plain byte sum.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

#include "core/aes_dispatch.h"
#include "core/vein_core.h"

namespace {

std::vector<uint8_t> Openssl(const uint8_t key[16], const std::vector<uint8_t>& in, bool encrypt) {
  std::vector<uint8_t> out(in.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0, m = 0;
  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, out.data() + n, &m);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n + m));
  return out;
}

TEST(AesPaths, TableAesNiAndOpensslAgree) {
  std::mt19937 rng(2024);
  const bool ni = vein::AesNiAvailable();
  for (size_t blocks : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 69u, 70u, 1013u, 1363u}) {
    for (int trial = 0; trial < 4; ++trial) {
      uint8_t key[16], schedule[176];
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      Aes128ExpandKey(key, schedule);
      std::vector<uint8_t> plain(16 * blocks);
      for (auto& b : plain) b = static_cast<uint8_t>(rng());
      const std::vector<uint8_t> want = Openssl(key, plain, true);
      std::vector<uint8_t> table(plain.size()), fast(plain.size()), back(plain.size());
      vein::Aes128EcbEncryptTable(schedule, plain.data(), table.data(), blocks);
      ASSERT_EQ(table, want) << blocks;
      vein::Aes128EcbEncrypt(schedule, plain.data(), fast.data(), blocks);
      ASSERT_EQ(fast, want) << blocks;
      if (ni) {
        vein::Aes128EcbEncryptNi(schedule, plain.data(), fast.data(), blocks);
        ASSERT_EQ(fast, want) << blocks;
        vein::Aes128EcbDecryptNi(schedule, want.data(), back.data(), blocks);
        ASSERT_EQ(back, plain) << blocks;
      }
      ASSERT_EQ(Openssl(key, want, false), plain);
      vein::Aes128EcbDecryptTable(schedule, want.data(), back.data(), blocks);
      ASSERT_EQ(back, plain) << blocks;
      vein::Aes128EcbDecrypt(schedule, want.data(), back.data(), blocks);
      ASSERT_EQ(back, plain) << blocks;
      // In place, as a record decrypted over itself.
      back = want;
      vein::Aes128EcbDecrypt(schedule, back.data(), back.data(), blocks);
      ASSERT_EQ(back, plain) << blocks;
    }
  }
}

// The packing call with the kit's key: every length from 0 to 80 and record sizes, the
// cipher bytes equal OpenSSL's over the zero-padded input, and decryption gives it back.
TEST(AesPaths, RecordsOfEveryLength) {
  const uint8_t key[17] = "qen.wolpat.irvex";
  std::mt19937 rng(7);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (size_t n : {1096u, 1340u, 8104u, 16208u, 21772u}) lengths.push_back(n);
  for (size_t len : lengths) {
    std::vector<uint8_t> in(len);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> rec(len + 28), out(len + 28);
    int32_t n = 0;
    const int32_t total = AesEncrypt(rec.data(), &n, in.data(), static_cast<uint32_t>(len));
    ASSERT_EQ(total, static_cast<int32_t>(12 + (len + 15) / 16 * 16));
    std::vector<uint8_t> padded(in);
    padded.resize((len + 15) / 16 * 16, 0);
    const std::vector<uint8_t> want = Openssl(key, padded, true);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), rec.begin() + 12)) << len;
    int32_t plain = -1;
    ASSERT_EQ(AesDecrypt(out.data(), &plain, rec.data(), static_cast<uint32_t>(total)), static_cast<int32_t>(len));
    ASSERT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << len;
  }
}

}  // namespace

namespace {

// The word-wide byte sum against the plain one: all-0xFF runs (the largest lane sums),
// random bytes, every alignment and lengths around the fold points.
TEST(Checksums, CheckSum16IsTheByteSum) {
  std::mt19937 rng(5);
  std::vector<uint8_t> buf(40000);
  for (int fill = 0; fill < 2; ++fill) {
    for (auto& b : buf) b = fill ? static_cast<uint8_t>(rng()) : 0xFF;
    for (size_t len : {0u, 1u, 7u, 8u, 9u, 1023u, 1024u, 1025u, 1031u, 2048u, 16208u, 39990u}) {
      for (size_t off = 0; off < 8; ++off) {
        uint32_t want = 0;
        for (size_t i = 0; i < len; ++i) want += buf[off + i];
        ASSERT_EQ(CheckSum16(buf.data() + off, len), static_cast<uint16_t>(want)) << len << " at " << off;
      }
    }
  }
  EXPECT_EQ(CheckSum16(nullptr, 10), 0);
}

}  // namespace
