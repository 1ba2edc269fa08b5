// Enrol data between the simulated module (AES-only blobs) and the PC (LZMA then AES).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "tests/library/device_calls/sim_fixture.h"

namespace {

// Little-endian 32-bit read, with the top byte widened before the shift by 24.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is (i % 97) * 3 plus the index of its 1340-byte slice, so a slice that is dropped or
// swapped changes the bytes.
std::vector<uint8_t> RawRecord(size_t n) {
  std::vector<uint8_t> r(n);
  for (size_t i = 0; i < n; ++i) r[i] = static_cast<uint8_t>((i % 97) * 3 + (i / 1340));
  return r;
}

// An enrol blob of raw packed under flags, built with the core's codecs.
std::vector<uint8_t> Blob(const std::vector<uint8_t>& raw, uint8_t flags, uint8_t version = 2) {
  uint32_t len = static_cast<uint32_t>(raw.size());
  std::vector<uint8_t> data(raw);
  // data is enlarged by EncodePayloadBound so EncodePayload can pack in place. packed receives the
  // size of the result.
  data.resize(EncodePayloadBound(len, flags) + len);
  std::vector<uint8_t> work(EncodePayloadWorkSize(len, flags));
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), len,
                static_cast<uint32_t>(data.size()), flags, &packed);
  std::vector<uint8_t> b(32, 0);
  // 32-byte header: tag at bytes 0 to 3, version at 4, header length 32 at 5, flags at 6, 8-bit
  // sum of the packed payload at 7, raw length at 8 to 11, packed length at 12 to 15, and the rest
  // zero.
  Put32(b.data(), 0xEDDEEDDEu);
  b[4] = version;
  b[5] = 32;
  b[6] = flags;
  b[7] = CheckSum8(data.data(), packed);
  Put32(b.data() + 8, len);
  Put32(b.data() + 12, packed);
  b.insert(b.end(), data.begin(), data.begin() + packed);
  return b;
}

// Reverses Blob using the flags in byte 6 and the packed length at 12, with an output limit of
// 65536 bytes. The result is cut to the n bytes produced.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& blob) {
  uint32_t stored = U32(blob.data() + 12);
  std::vector<uint8_t> data(blob.begin() + 32, blob.end());
  data.resize(65536);
  std::vector<uint8_t> work(DecodePayloadWorkSize(stored, 65536));
  uint32_t n = 0;
  DecodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), stored, 65536, blob[6], &n);
  data.resize(n);
  return data;
}

class EnrollData : public simtest::Connected {
 protected:
  // The options are the first bytes of the caller's buffer before the call. On success the buffer
  // is cut to the returned size, otherwise to the options' length so a test can check they were
  // left alone.
  std::vector<uint8_t> Read(int id, std::vector<uint8_t> options, int* result) {
    std::vector<uint8_t> buf(EnrollBlobMax(), 0);
    std::copy(options.begin(), options.end(), buf.begin());
    int size = 0;
    *result = NQ_ReadDevEnrollData(0, id, buf.data(), &size, h_);
    buf.resize(*result == 0 ? static_cast<size_t>(size) : options.size());
    return buf;
  }
};

TEST_F(EnrollData, ModuleFormIsRepackedForTheLibrary) {
  std::vector<uint8_t> raw = RawRecord(64 + 6 * 1340);
  std::vector<uint8_t> moduleBlob = Blob(raw, PACK_AES);
  // The module holds the AES-only form, and the library must hand back the LZMA plus AES form.
  module_.enrollData[4] = moduleBlob;
  int r = -1;
  std::vector<uint8_t> got = Read(4, {}, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(got[6], PACK_LZMA | PACK_AES);
  // The packed length plus the 32-byte header equals the total size.
  EXPECT_EQ(U32(got.data() + 12) + 32, got.size());
  EXPECT_EQ(U32(got.data() + 8), raw.size());  // the raw length stays
  EXPECT_EQ(got[7], CheckSum8(got.data() + 32, static_cast<uint32_t>(got.size() - 32)));
  EXPECT_EQ(Unpacked(got), raw);

  // A blob already in the library's form comes back unchanged.
  module_.enrollData[5] = got;
  std::vector<uint8_t> again = Read(5, {}, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(again, got);
}

TEST_F(EnrollData, OptionsTravelInTheRequest) {
  module_.enrollData[2] = Blob(RawRecord(3000), PACK_AES);
  struct Case {
    std::vector<uint8_t> options;
    uint8_t byte4, byte5;
  } cases[] = {{{0x99}, 0x99, 0}, {{0, 'S', 'M', 2}, 0, 2}, {{0}, 0, 0}};
  for (const Case& c : cases) {
    module_.ClearLog();
    int r = -1;
    Read(2, c.options, &r);
    ASSERT_EQ(r, 0);
    auto req = module_.Requests();
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req[0].packet.command, NQ_CMD_READ_ENROLL);
    // Request bytes 0 to 3 carry the id, 2.
    EXPECT_EQ(U32(req[0].packet.data), 2u);
    EXPECT_EQ(req[0].packet.data[4], c.byte4);
    EXPECT_EQ(req[0].packet.data[5], c.byte5);
  }
  // Raw: the module's bytes as they are, without checks.
  module_.enrollData[3] = {1, 2, 3, 4, 5};
  int r = -1;
  // With the second option byte 0x88, five bytes that form no blob come back unchanged.
  std::vector<uint8_t> raw = Read(3, {0, 0x88}, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(raw, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(EnrollData, BadModuleDataIsNeverDelivered) {
  std::vector<uint8_t> good = Blob(RawRecord(2000), PACK_AES);
  std::vector<uint8_t> badTag = good;
  badTag[0] ^= 1;
  std::vector<uint8_t> badLen = good;
  badLen.push_back(0);  // one byte more than the header says
  std::vector<uint8_t> badCipher = good;
  badCipher[60] ^= 0x10;  // a cipher byte: the AES record's sum no longer matches
  // One byte more than EnrollBlobMax.
  std::vector<uint8_t> huge(EnrollBlobMax() + 1, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t>* data;
  } cases[] = {{"tag", &badTag}, {"length", &badLen}, {"cipher", &badCipher}, {"size", &huge}};
  for (const Case& c : cases) {
    module_.enrollData[9] = *c.data;
    int r = -1;
    std::vector<uint8_t> buf = Read(9, {0x11, 0x22}, &r);
    // Each bad form gives NQ_ERR_DATA, and nothing is copied over the caller's options.
    EXPECT_EQ(r, NQ_ERR_DATA) << c.what;
    EXPECT_EQ(buf, (std::vector<uint8_t>{0x11, 0x22})) << c.what;  // the options stay
  }
  int r = -1;
  Read(77, {}, &r);
  EXPECT_EQ(r, NQ_ERR_NO_TEMPLATE);  // the module's own code
  // A null buffer and a null size pointer give NQ_ERR_PARAM.
  EXPECT_EQ(NQ_ReadDevEnrollData(0, 1, nullptr, nullptr, h_), NQ_ERR_PARAM);
  module_.enrollData[1] = good;
  std::vector<uint8_t> buf(EnrollBlobMax());
  EXPECT_EQ(NQ_ReadDevEnrollData(0, 1, buf.data(), nullptr, h_), -2);  // copied, no size pointer
}

TEST_F(EnrollData, WriteTakesBinaryOrTextAndTheModuleChecksTheForm) {
  std::vector<uint8_t> blob = Blob(RawRecord(2500), PACK_AES);
  // A binary blob reaches the module unchanged.
  ASSERT_EQ(NQ_WriteDevEnrollData(0, 6, blob.data(), h_), 0);
  EXPECT_EQ(module_.enrollData[6], blob);

  // Room for 4/3 of the size plus slack. The string is then cut to EncodeBase64's returned length
  // and NUL-terminated, and the module must end up with the decoded blob.
  std::string b64(4 * blob.size() / 3 + 8, '\0');
  b64.resize(static_cast<size_t>(EncodeBase64(blob.data(), b64.data(), static_cast<int>(blob.size()))));
  std::vector<uint8_t> text(b64.begin(), b64.end());
  text.push_back(0);
  ASSERT_EQ(NQ_WriteDevEnrollData(0, 7, text.data(), h_), 0);
  EXPECT_EQ(module_.enrollData[7], blob);

  // Not enrol data: nothing is sent.
  module_.ClearLog();
  std::vector<uint8_t> junk = {'h', 'e', 'l', 'l', 'o', 0};
  // "hello" is neither a blob nor base64 of one, so the call gives NQ_ERR_DATA and no request is
  // sent.
  EXPECT_EQ(NQ_WriteDevEnrollData(0, 8, junk.data(), h_), NQ_ERR_DATA);
  EXPECT_TRUE(module_.Requests().empty());
  // The library's own form is refused by the module, which keeps what it had.
  std::vector<uint8_t> libForm = Blob(RawRecord(2500), PACK_LZMA | PACK_AES);
  // The module refuses the LZMA plus AES form with NQ_ERR_DATA, and slot 6 keeps the earlier blob.
  EXPECT_EQ(NQ_WriteDevEnrollData(0, 6, libForm.data(), h_), NQ_ERR_DATA);
  EXPECT_EQ(module_.enrollData[6], blob);
  // A null blob gives NQ_ERR_PARAM.
  EXPECT_EQ(NQ_WriteDevEnrollData(0, 6, nullptr, h_), NQ_ERR_PARAM);
}

TEST(DecodeEnrollData, LibraryFormBecomesTheModuleForm) {
  struct Case {
    uint8_t version;
    size_t keep;
  } cases[] = {{2, 4084}, {3, 2788}};
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = RawRecord(64 + 6 * 1340);
    std::vector<uint8_t> lib = Blob(raw, PACK_LZMA | PACK_AES, c.version);
    std::vector<uint8_t> out(EnrollBlobMax());
    int n = NQ_DecodeEnrollData(lib.data(), out.data());
    // More than 32 means a header plus some payload.
    ASSERT_GT(n, 32);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out[6], PACK_AES);
    EXPECT_EQ(U32(out.data() + 12) + 32, out.size());
    EXPECT_EQ(out[7], CheckSum8(out.data() + 32, static_cast<uint32_t>(out.size() - 32)));
    EXPECT_EQ(Unpacked(out), std::vector<uint8_t>(raw.begin(), raw.begin() + c.keep)) << int(c.version);
  }
  // The module form is copied unchanged.
  std::vector<uint8_t> mod = Blob(RawRecord(1000), PACK_AES);
  std::vector<uint8_t> out(EnrollBlobMax());
  // An AES-only blob is copied as it is, so the result equals its size.
  ASSERT_EQ(NQ_DecodeEnrollData(mod.data(), out.data()), static_cast<int>(mod.size()));
  EXPECT_TRUE(std::equal(mod.begin(), mod.end(), out.begin()));
}

TEST(DecodeEnrollData, AShortRecordIsPaddedToTheModulesFixedSize) {
  std::vector<uint8_t> raw = RawRecord(2000);
  // A 2000-byte version-2 record is shorter than 4084, so zeros must fill it up to that size.
  std::vector<uint8_t> lib = Blob(raw, PACK_LZMA | PACK_AES);
  std::vector<uint8_t> out(EnrollBlobMax());
  const int n = NQ_DecodeEnrollData(lib.data(), out.data());
  ASSERT_GT(n, 32);
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(out[6], PACK_AES);
  raw.resize(4084, 0);  // empty template slots behind the record
  EXPECT_EQ(Unpacked(out), raw);
}

TEST(DecodeEnrollData, BadInput) {
  std::vector<uint8_t> out(EnrollBlobMax());
  std::vector<uint8_t> lib = Blob(RawRecord(3000), PACK_LZMA | PACK_AES);
  // A changed byte near the end stops the payload unpacking, giving -2. A null input or output
  // gives -1, and plain text gives -2.
  lib[lib.size() - 3] ^= 0x55;  // the payload no longer unpacks
  EXPECT_EQ(NQ_DecodeEnrollData(lib.data(), out.data()), -2);
  EXPECT_EQ(NQ_DecodeEnrollData(nullptr, out.data()), -1);
  EXPECT_EQ(NQ_DecodeEnrollData(lib.data(), nullptr), -1);
  std::vector<uint8_t> text = {'n', 'o', 'p', 'e', 0};
  EXPECT_EQ(NQ_DecodeEnrollData(text.data(), out.data()), -2);
}

}  // namespace
