// Checksums, LZW, AES records, the LZMA wrapper, the pack-flag drivers and the text
// decoders: formats, round trips and bad input.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "tests/core/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes lie in 0..alphabet-1, and a small alphabet makes the data compressible.
Bytes Random(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

std::vector<std::string>& g_log = corelog::Lines();
// Installed as DefaultContext.LogCallback so that log lines land in g_log.
constexpr auto CaptureLog = &corelog::Capture;

TEST(CheckSums, ByteSums) {
  const Bytes ff(256, 0xFF);
  EXPECT_EQ(CheckSum16(ff.data(), 0), 0);
  // 256 × 0xFF = 65280 = 0xFF00. For the 8-bit sum, 65280 mod 256 = 0, and 3 × 255 = 765 mod 256 =
  // 0xFD.
  EXPECT_EQ(CheckSum16(ff.data(), ff.size()), 0xFF00);
  EXPECT_EQ(CheckSum8(ff.data(), 256), 0);
  EXPECT_EQ(CheckSum8(ff.data(), 3), 0xFD);
}

// ---- LZW ---------------------------------------------------------------------------------

struct Lzw {
  // One scratch area reused by both Pack and Unpack calls.
  Bytes tables = Bytes(kLzwTablesSize + 8);
  Bytes Pack(const Bytes& in) {
    Bytes out(LzwBound(static_cast<uint32_t>(in.size())));
    const int32_t n = lzw_compress(in.data(), static_cast<uint32_t>(in.size()), out.data(), tables.data());
    out.resize(n);
    return out;
  }
  int32_t Unpack(const Bytes& in, Bytes* out, uint32_t cap) {
    // The output is zero-filled to cap and trimmed only on success. Results seen below are -1 for
    // a bad tag or short input, -2 for a checksum mismatch and 0 when cap is too small.
    out->assign(cap, 0);
    const int32_t n = lzw_decompress(in.data(), static_cast<uint32_t>(in.size()), out->data(), cap, tables.data());
    if (n > 0) out->resize(n);
    return n;
  }
};

TEST(LzwCoder, OneByteGivesThreeCodes) {
  Lzw z;
  const Bytes packed = z.Pack({0x41});
  ASSERT_EQ(packed.size(), 16u);
  // Header: tag DC AB, sum of the code bytes, raw length 1, 4 code bytes.
  EXPECT_EQ(packed[0], 0xDC);
  EXPECT_EQ(packed[1], 0xAB);
  EXPECT_EQ(packed[4], 1);
  EXPECT_EQ(packed[8], 4);
  // Codes 0x041, 0xFFF, 0x000 most significant bit first, the last 4 bits dropped.
  EXPECT_EQ(Bytes(packed.begin() + 12, packed.end()), (Bytes{0x04, 0x1F, 0xFF, 0x00}));
  // 0x04 + 0x1F + 0xFF = 0x122, stored little-endian at bytes 2..3.
  EXPECT_EQ(packed[2] | packed[3] << 8, 0x04 + 0x1F + 0xFF);
}

TEST(LzwCoder, UndefinedCodeCaseByHand) {
  // "ABABABA": codes A, B, 256 (AB), 258 (ABA, used the moment it is defined), end, 0.
  Lzw z;
  const Bytes in = {'A', 'B', 'A', 'B', 'A', 'B', 'A'};
  const Bytes packed = z.Pack(in);
  // Each pair of 12-bit codes fills three bytes: 041,042 gives 04 10 42; 100,102 gives 10 01 02;
  // FFF,000 gives FF F0 00.
  EXPECT_EQ(Bytes(packed.begin() + 12, packed.end()),
            (Bytes{0x04, 0x10, 0x42, 0x10, 0x01, 0x02, 0xFF, 0xF0, 0x00}));
  Bytes out;
  ASSERT_EQ(z.Unpack(packed, &out, 100), 7);
  EXPECT_EQ(out, in);
}

TEST(LzwCoder, RoundTripsRunsAndFullDictionary) {
  Lzw z;
  // 200000 bytes over five symbols define far more strings than 12-bit codes can number, so the
  // dictionary fills. The two-byte case is the shortest useful input.
  const Bytes cases[] = {Bytes(5000, 0x5A), Random(200000, 1, 5), Random(30000, 2), Random(2, 3)};
  for (const Bytes& in : cases) {
    const Bytes packed = z.Pack(in);
    EXPECT_LE(packed.size(), LzwBound(static_cast<uint32_t>(in.size())));
    Bytes out;
    ASSERT_EQ(z.Unpack(packed, &out, static_cast<uint32_t>(in.size())), static_cast<int32_t>(in.size()));
    EXPECT_EQ(out, in);
  }
  // 5000 equal bytes: every new code is one byte longer, so about sqrt(2 x 5000) codes.
  EXPECT_LT(z.Pack(Bytes(5000, 0x5A)).size(), 12u + 110u * 3 / 2);
}

TEST(LzwCoder, BadInputIsRefusedWithoutOverrun) {
  Lzw z;
  const Bytes in = Random(3000, 4, 16);
  const Bytes good = z.Pack(in);
  Bytes out;
  Bytes swapped = good;
  std::swap(swapped[0], swapped[1]);
  EXPECT_EQ(z.Unpack(swapped, &out, 4000), -1);
  Bytes flipped = good;
  // Byte 40 lies among the codes, so only the checksum can catch the flip.
  flipped[40] ^= 0x10;
  EXPECT_EQ(z.Unpack(flipped, &out, 4000), -2);
  EXPECT_EQ(z.Unpack(Bytes(good.begin(), good.begin() + 11), &out, 4000), -1);  // shorter than its header
  Bytes cut(good.begin(), good.begin() + good.size() / 2);
  EXPECT_EQ(z.Unpack(cut, &out, 4000), -2);  // the sum covers the bytes present
  EXPECT_EQ(z.Unpack(good, &out, 2999), 0);  // the caller's buffer ends before the output
}

// ---- AES records -------------------------------------------------------------------------

TEST(AesRecords, LengthsAndHeader) {
  // Zero plain bytes give a 12-byte header alone; 16 give one block; 17 need two blocks, 32 + 12 =
  // 44.
  const struct { uint32_t len; int32_t total; uint32_t cipher; } cases[] = {{0, 12, 0}, {16, 28, 16}, {17, 44, 32}};
  for (auto& k : cases) {
    const Bytes plain = Random(k.len, k.len);
    Bytes rec(k.total + 16), out(k.total + 16);
    int32_t n = 0;
    EXPECT_EQ(AesEncrypt(rec.data(), &n, plain.data(), k.len), k.total);
    EXPECT_EQ(n, k.total);
    EXPECT_EQ(rec[0], 0xEA);
    EXPECT_EQ(rec[1], 0xAE);
    // Only the low two bytes of each 4-byte length are read, since these lengths are below 65536.
    EXPECT_EQ(rec[4] | rec[5] << 8, static_cast<int>(k.len));
    EXPECT_EQ(rec[8] | rec[9] << 8, static_cast<int>(k.cipher));
    // A start value of -5 shows that p is really written.
    int32_t p = -5;
    EXPECT_EQ(AesDecrypt(out.data(), &p, rec.data(), static_cast<uint32_t>(n)), static_cast<int32_t>(k.len));
    EXPECT_EQ(p, static_cast<int32_t>(k.len));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + k.len), plain);
  }
}

TEST(AesRecords, LegacyFormIsRead) {
  const Bytes plain = Random(40, 5);
  Bytes rec(12 + 48), out(64);
  int32_t n = 0;
  AesEncrypt(rec.data(), &n, plain.data(), 40);
  // Legacy: tag EE AA, sum of every byte from offset 8, plain length, blocks from 8.
  Bytes legacy = {0xEE, 0xAA, 0, 0, 40, 0, 0, 0};
  // The legacy blocks start at offset 8, so the copy skips the new header's 12 bytes.
  legacy.insert(legacy.end(), rec.begin() + 12, rec.begin() + n);
  const uint16_t sum = CheckSum16(legacy.data() + 8, legacy.size() - 8);
  legacy[2] = sum & 0xFF;
  legacy[3] = sum >> 8;
  int32_t p = 0;
  EXPECT_EQ(AesDecrypt(out.data(), &p, legacy.data(), static_cast<uint32_t>(legacy.size())), 40);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), plain);
  legacy[20] ^= 1;
  // In the legacy form, a changed cipher byte gives -3, not the -2 of the current form.
  EXPECT_EQ(AesDecrypt(out.data(), &p, legacy.data(), static_cast<uint32_t>(legacy.size())), -3);
}

TEST(AesRecords, BadRecordsAreRefused) {
  const Bytes plain = Random(32, 6);
  Bytes rec(44), out(64);
  int32_t n = 0;
  AesEncrypt(rec.data(), &n, plain.data(), 32);
  DefaultContext.LogCallback = CaptureLog;
  g_log.clear();
  int32_t p = 77;
  Bytes flipped = rec;
  flipped[20] ^= 0x04;
  EXPECT_EQ(AesDecrypt(out.data(), &p, flipped.data(), 44), -2);
  ASSERT_EQ(g_log.size(), 1u);
  char expect[64];
  // The expected line carries the checksum over the 32 cipher bytes as received and the sum stored
  // at bytes 2..3.
  snprintf(expect, sizeof expect, "AES:checksum 0x%X, 0x%X\n", CheckSum16(flipped.data() + 12, 32),
           rec[2] | rec[3] << 8);
  EXPECT_EQ(g_log[0], expect);
  // Reset so that later tests do not write into g_log.
  DefaultContext.LogCallback = nullptr;
  Bytes swapped = rec;
  std::swap(swapped[0], swapped[1]);
  EXPECT_EQ(AesDecrypt(out.data(), &p, swapped.data(), 44), -1);
  EXPECT_EQ(AesDecrypt(out.data(), &p, rec.data(), 11), -1);  // shorter than its header
  Bytes tooLong = rec;
  tooLong[4] = 33;  // plain length beyond the 32 cipher bytes
  EXPECT_EQ(AesDecrypt(out.data(), &p, tooLong.data(), 44), kAesErrLength);
  EXPECT_EQ(p, 77);  // nothing written on failure
}

// ---- LZMA wrapper ------------------------------------------------------------------------

Bytes Zip(const Bytes& raw) {
  // The room passed is what follows the header. n comes back as the full record length, which the
  // resize keeps.
  Bytes z(kZipHeaderSize + LzmaStreamBound(static_cast<uint32_t>(raw.size())));
  int32_t n = static_cast<int32_t>(z.size() - kZipHeaderSize);
  EXPECT_EQ(VeinZip(z.data(), &n, raw.data(), static_cast<uint32_t>(raw.size())), 0);
  z.resize(n);
  return z;
}

TEST(LzmaZip, HeaderAndRoundTrip) {
  const Bytes raw = Random(5000, 7, 3);
  const Bytes z = Zip(raw);
  EXPECT_EQ(Bytes(z.begin(), z.begin() + 4), (Bytes{0x11, 0x99, 0xEE, 0xAA}));
  EXPECT_EQ(GetZipRawSize(z.data(), static_cast<uint32_t>(z.size())), 5000);
  const uint32_t packed = z[8] | z[9] << 8 | z[10] << 16 | uint32_t(z[11]) << 24;
  // Stream length plus 20 equals the record size, so the header here is 20 bytes.
  EXPECT_EQ(packed + 20, z.size());
  Bytes out(5000);
  int32_t room = 5000;
  EXPECT_EQ(VeinUnzip(out.data(), &room, z.data(), static_cast<uint32_t>(z.size())), 0);
  EXPECT_EQ(out, raw);
}

TEST(LzmaZip, SmallRoomOfTheOldSizingFailsAndTheBoundFits) {
  // Incompressible data grows under LZMA: room of len + 64 is too small for it.
  const Bytes raw = Random(60000, 8);
  // 64 bytes over the input, plus the 20-byte header.
  Bytes z(60000 + 64 + 20);
  int32_t n = 60000 + 64;
  EXPECT_NE(VeinZip(z.data(), &n, raw.data(), 60000), 0);
  EXPECT_GT(Zip(raw).size(), 60000u + 84u);
}

TEST(LzmaZip, BadInputFailsAndPassesTheInputThrough) {
  const Bytes raw = Random(3000, 9, 4);
  const Bytes z = Zip(raw);
  const uint32_t len = static_cast<uint32_t>(z.size());
  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases;
  Bytes bad = z;
  // Byte 30 is inside the stream, so only the stream checksum detects the change.
  bad[30] ^= 1;
  cases.push_back({"stream sum", bad});
  bad = z;
  std::swap(bad[0], bad[3]);
  cases.push_back({"byte-swapped tag", bad});
  bad = z;
  // Raising bytes 8..9 to 0xFF makes the stated stream length at least 0xFFFF, past the input's
  // end.
  bad[8] = 0xFF;  // packed length beyond the input
  bad[9] = 0xFF;
  cases.push_back({"packed length past the input", bad});
  cases.push_back({"truncated", Bytes(z.begin(), z.begin() + len - 10)});
  cases.push_back({"shorter than its header", Bytes(z.begin(), z.begin() + 12)});
  for (auto& c : cases) {
    // The input copy lands in a buffer of exactly the input's size: no byte beyond.
    Bytes out(c.data.size());
    int32_t room = static_cast<int32_t>(out.size());
    EXPECT_EQ(VeinUnzip(out.data(), &room, c.data.data(), static_cast<uint32_t>(c.data.size())), -1) << c.name;
    // On failure the input is copied to the output and room is set to the input size.
    EXPECT_EQ(room, static_cast<int32_t>(c.data.size())) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
  }
  // The raw-size query still reads 3000 from a record whose stream sum is wrong, but refuses a bad
  // tag or 19 bytes of input.
  EXPECT_EQ(GetZipRawSize(cases[0].data.data(), len), 3000);  // the sum is not the tag
  EXPECT_EQ(GetZipRawSize(cases[1].data.data(), len), -1);
  EXPECT_EQ(GetZipRawSize(z.data(), 19), -1);
  // Room below the raw length never succeeds, and the pass-through respects the room.
  Bytes small(100);
  int32_t room = 100;
  EXPECT_EQ(VeinUnzip(small.data(), &room, z.data(), len), -1);
  EXPECT_EQ(room, 100);
}

// ---- Pack-flag drivers -------------------------------------------------------------------

struct Packer {
  // One work area, reallocated for each call.
  Bytes work;
  uint32_t Encode(Bytes* data, uint32_t len, uint8_t flags) {
    work.assign(EncodePayloadWorkSize(len, flags), 0);
    // Data is grown to the bound but never shrunk, because the packed bytes are written over it in
    // place.
    data->resize(std::max<size_t>(data->size(), EncodePayloadBound(len, flags)));
    uint32_t full = 0;
    const uint16_t r = EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data->data(), len,
                                     static_cast<uint32_t>(data->size()), flags, &full);
    // The 16-bit result is the low half of the full length.
    EXPECT_EQ(r, full & 0xFFFF);
    return full;
  }
  // Returns a status that is VEIN_ERR_DATA on failure. The decoded length comes through full when
  // it is given.
  uint16_t Decode(Bytes* data, uint32_t len, uint32_t cap, uint8_t flags, uint32_t* full = nullptr) {
    work.assign(DecodePayloadWorkSize(len, cap), 0);
    data->resize(std::max<size_t>(data->size(), cap));
    return DecodePayload(work.data(), static_cast<uint32_t>(work.size()), data->data(), len, cap, flags, full);
  }
};

TEST(Payload, EveryFlagCombinationRoundTrips) {
  const Bytes inputs[] = {Random(1, 1), Random(17, 2, 3), Random(1096, 3, 2), Random(8104, 4, 6),
                          Random(20000, 5)};
  for (const Bytes& raw : inputs) {
    const uint32_t len = static_cast<uint32_t>(raw.size());
    // Flag values 0 through 7.
    for (uint8_t flags = 0; flags < 8; ++flags) {
      Packer p;
      // A fresh copy each time, since encoding overwrites the buffer.
      Bytes data = raw;
      const uint32_t packed = p.Encode(&data, len, flags);
      ASSERT_GT(packed, 0u) << int(flags);
      EXPECT_LE(packed, EncodePayloadBound(len, flags));
      uint32_t full = 0;
      p.Decode(&data, packed, len, flags, &full);
      ASSERT_EQ(full, len) << "flags " << int(flags) << " len " << len;
      EXPECT_EQ(Bytes(data.begin(), data.begin() + len), raw) << int(flags);
    }
  }
}

TEST(Payload, FlagMeanings) {
  const Bytes raw = Random(2000, 6, 4);
  Packer p;
  Bytes plain = raw;
  // With no flags the data passes unchanged and the length stays 2000.
  EXPECT_EQ(p.Encode(&plain, 2000, 0), 2000u);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 2000), raw);
  Bytes lzma = raw, both = raw;
  const uint32_t a = p.Encode(&lzma, 2000, PACK_LZMA);
  const uint32_t b = p.Encode(&both, 2000, PACK_LZMA | PACK_LZW);  // LZW ignored beside LZMA
  ASSERT_EQ(a, b);
  EXPECT_EQ(Bytes(lzma.begin(), lzma.begin() + a), Bytes(both.begin(), both.begin() + b));
  // 0x11 is the first tag byte of the LZMA wrapper; 0xDC below is the first of LZW and 0xEA the
  // first of AES.
  EXPECT_EQ(lzma[0], 0x11);
  Bytes lzw = raw;
  const uint32_t c = p.Encode(&lzw, 2000, PACK_LZW | 0x80);  // other bits ignored
  EXPECT_EQ(lzw[0], 0xDC);
  EXPECT_GT(c, 12u);
  Bytes aes = raw;
  // 2000 is a multiple of 16, so AES adds only the 12-byte header.
  EXPECT_EQ(p.Encode(&aes, 2000, PACK_AES), 2012u);
  EXPECT_EQ(aes[0], 0xEA);
}

TEST(Payload, IncompressibleDataStillRoundTripsThroughLzma) {
  const Bytes raw = Random(60000, 7);
  Packer p;
  Bytes data = raw;
  uint32_t packed = p.Encode(&data, 60000, PACK_LZMA | PACK_AES);
  ASSERT_GT(packed, 60000u + 84u);  // beyond the old fixed room of len + 64
  uint32_t full = 0;
  p.Decode(&data, packed, 60000, PACK_LZMA | PACK_AES, &full);
  EXPECT_EQ(full, 60000u);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 60000), raw);
}

TEST(Payload, BadInputGivesThree) {
  const Bytes raw = Random(3000, 8, 5);
  struct Case {
    const char* name;
    uint8_t flags;
    int at;         // byte to change (-1: none)
    uint8_t value;  // xor mask
    int cut;        // bytes cut from the end
  };
  // XOR on the first byte turns it into the tag's second byte: EA^44=AE, 11^88=99, DC^77=AB. At
  // byte 7, 0x01 adds 2^24 to the plain length; at byte 10, 0x10 adds 0x100000 to the packed
  // length.
  const Case cases[] = {
      {"aes sum", PACK_AES, 40, 0x01, 0},          {"aes swapped tag", PACK_AES, 0, 0x44, 0},
      {"aes plain > 2 len", PACK_AES, 7, 0x01, 0}, {"aes truncated", PACK_AES, -1, 0, 7},
      {"lzma swapped tag", PACK_LZMA, 0, 0x88, 0}, {"lzma stream sum", PACK_LZMA, 60, 0x01, 0},
      {"lzma packed past end", PACK_LZMA, 10, 0x10, 0}, {"lzma truncated", PACK_LZMA, -1, 0, 30},
      {"lzma raw huge", PACK_LZMA, 6, 0x7F, 0},    {"lzw swapped tag", PACK_LZW, 0, 0x77, 0},
      {"lzw sum", PACK_LZW, 50, 0x02, 0},          {"lzw truncated", PACK_LZW, -1, 0, 40},
      {"lzma in aes, lzma sum", PACK_LZMA | PACK_AES, -2, 0x01, 0},
  };
  for (const Case& k : cases) {
    Packer p;
    Bytes data = raw;
    uint32_t n = p.Encode(&data, 3000, k.flags);
    // The inner LZMA record is corrupted first and then wrapped in AES. The AES checksum is
    // therefore valid, and the failure must come from the LZMA check inside.
    if (k.at == -2) {
      // Corrupt the LZMA stream inside a valid AES record.
      Bytes inner = raw;
      Packer q;
      const uint32_t m = q.Encode(&inner, 3000, PACK_LZMA);
      inner[40] ^= k.value;
      data = inner;
      n = q.Encode(&data, m, PACK_AES);
    } else if (k.at >= 0) {
      data[k.at] ^= k.value;
    }
    // n is cut after any re-encoding, so it still matches the record in data.
    n -= k.cut;
    Bytes input(data.begin(), data.begin() + n);  // exactly the record, nothing after it
    EXPECT_EQ(p.Decode(&input, n, 3000, k.flags), VEIN_ERR_DATA) << k.name;
  }
}

TEST(Payload, SmallBuffersAreRefused) {
  const Bytes raw = Random(3000, 9, 5);
  Packer p;
  Bytes data = raw;
  const uint32_t n = p.Encode(&data, 3000, PACK_LZMA);
  // Output larger than the caller's data buffer.
  Bytes in(data.begin(), data.begin() + n);
  // A capacity of 2999 is one byte short of the 3000 raw bytes.
  EXPECT_EQ(p.Decode(&in, n, 2999, PACK_LZMA), VEIN_ERR_DATA);
  // A work area below the codec's bound.
  Bytes work(n + 1024 + 2999);
  // The capacity asked for here is 4000, while the work area was sized for 2999.
  EXPECT_EQ(DecodePayload(work.data(), static_cast<uint32_t>(work.size()), in.data(), n, 4000, PACK_LZMA),
            VEIN_ERR_DATA);
  Bytes w2(100), d2 = raw;
  // A 100-byte work area makes encoding return 0 and leaves the data untouched.
  EXPECT_EQ(EncodePayload(w2.data(), 100, d2.data(), 3000, 3000, PACK_LZMA), 0);
  EXPECT_EQ(d2, raw);
  // Packed bytes that do not fit over the data.
  Bytes w3(EncodePayloadWorkSize(3000, PACK_AES)), d3 = raw;
  // AES output of 3000 + 12 bytes does not fit in a capacity of 3000, so the result is 0 and the
  // data is unchanged.
  EXPECT_EQ(EncodePayload(w3.data(), static_cast<uint32_t>(w3.size()), d3.data(), 3000, 3000, PACK_AES), 0);
  EXPECT_EQ(d3, raw);
}

// ---- Text decoders -----------------------------------------------------------------------

TEST(TextDecoders, Base64) {
  const struct { const char* text; int32_t n; const char* bytes; } cases[] = {
      {"QUJD", 3, "ABC"}, {"QUI=", 2, "AB"}, {"QQ==", 1, "A"}, {"QUJD\r\nRA==", 4, "ABCD"}, {"", 0, ""}};
  for (auto& k : cases) {
    uint8_t out[16];
    // With a length of 0 the whole NUL-terminated text is read; a nonzero length limits the
    // characters read, as the last call shows.
    EXPECT_EQ(VeinBase64Decode(k.text, out, 0), k.n) << k.text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), k.bytes) << k.text;  // NUL-terminated
  }
  char inPlace[] = "SGVsbG8=";
  // Four characters give at most three bytes, so decoding over its own text is tested here.
  EXPECT_EQ(VeinBase64Decode(inPlace, reinterpret_cast<uint8_t*>(inPlace), 0), 5);
  EXPECT_STREQ(inPlace, "Hello");
  uint8_t out[8];
  EXPECT_EQ(VeinBase64Decode(nullptr, out, 0), 0);
  EXPECT_EQ(VeinBase64Decode("QUJD", nullptr, 0), 0);
  EXPECT_EQ(VeinBase64Decode("QUJDRA==", out, 4), 3);  // only the first len characters
}

TEST(TextDecoders, Hex) {
  char text[] = "de ED";
  uint8_t out[4];
  // The space is skipped and upper and lower case both decode.
  EXPECT_EQ(VeinHexDecode(text, out, 5), 2);
  EXPECT_EQ(out[0], 0xDE);
  EXPECT_EQ(out[1], 0xED);
  char odd[] = "ABC";
  // A trailing odd digit gives no byte.
  EXPECT_EQ(VeinHexDecode(odd, out, 3), 1);
  EXPECT_EQ(out[0], 0xAB);
  char none[] = "xyz";
  EXPECT_EQ(VeinHexDecode(none, out, 3), 0);
}

}  // namespace
