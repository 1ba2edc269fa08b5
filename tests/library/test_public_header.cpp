// The sizes and layouts the public header gives callers are the ones the library uses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include <kestrum/kestrum.h>

#include "core/records.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/transport.h"
#include "library/veinlib/veinlib.h"

namespace {

// Each output bound in the public header must equal the value the library itself uses. Each zip
// case gets n+1 bytes, so the input pointer is valid even for n = 0, and the packed size must be
// above 0 and within KESTRUM_ZIP_ROOM(n).
TEST(PublicHeader, OutputSizesAreTheLibrarysBounds) {
  EXPECT_EQ(EnrollBlobMax(), uint32_t(KESTRUM_ENROLL_BLOB_MAX));
  EXPECT_EQ(NQP_MaxCharaLength(), KESTRUM_CHARA_MAX);
  EXPECT_EQ(kVeinLibCharaBuffer, KESTRUM_VEIN_INPUT_MAX);
  EXPECT_EQ(vein::kCharaSize, uint32_t(KESTRUM_CHARA_PLAIN_SIZE));
  EXPECT_EQ(kPackSize, KESTRUM_PACK_SIZE);
  // The largest zip output of a few sizes fits the published room.
  for (int n : {0, 1, 1096, 40960}) {
    std::vector<uint8_t> in(size_t(n) + 1, 0x5A), out(size_t(KESTRUM_ZIP_ROOM(n)));
    // Byte i is (i*131 + i/8) mod 256. The bytes change from one to the next, while the extra byte
    // at the end stays 0x5A.
    for (int i = 0; i < n; ++i) in[size_t(i)] = uint8_t(i * 131 + (i >> 3));
    int total = NQ_Zip(in.data(), n, out.data());
    EXPECT_GT(total, 0) << n;
    EXPECT_LE(total, KESTRUM_ZIP_ROOM(n)) << n;
  }
}

// Every field offset of the two public records must equal the library's byte offset for it. The
// magic values and the tag must also agree.
TEST(PublicHeader, RecordLayoutsMatchTheByteOffsets) {
  EXPECT_EQ(offsetof(VeinImageContainer, CheckSum), kImgCheckSum);
  EXPECT_EQ(offsetof(VeinImageContainer, PackFlags), kImgFlags);
  EXPECT_EQ(offsetof(VeinImageContainer, PackedLength), kImgPackedLen);
  EXPECT_EQ(offsetof(VeinImageContainer, Width), kImgWidth);
  EXPECT_EQ(offsetof(VeinImageContainer, Height), kImgHeight);
  EXPECT_EQ(KESTRUM_IMG_PACKED_MAGIC, kImgPackedMagic);
  EXPECT_EQ(KESTRUM_IMG_RAW_MAGIC, kImgRawMagic);
  EXPECT_EQ(offsetof(EnrollDataHeader, Version), vein::kBlobVersion);
  EXPECT_EQ(offsetof(EnrollDataHeader, HeaderLength), vein::kBlobHeaderLen);
  EXPECT_EQ(offsetof(EnrollDataHeader, PackFlags), vein::kBlobFlags);
  EXPECT_EQ(offsetof(EnrollDataHeader, CheckSum), vein::kBlobCheck);
  EXPECT_EQ(offsetof(EnrollDataHeader, RawLength), vein::kBlobRawLen);
  EXPECT_EQ(offsetof(EnrollDataHeader, StoredLength), vein::kBlobStoredLen);
  EXPECT_EQ(offsetof(EnrollDataHeader, UserIndex), vein::kBlobUser);
  EXPECT_EQ(offsetof(EnrollDataHeader, MaxReg), vein::kBlobMaxReg);
  EXPECT_EQ(offsetof(EnrollDataHeader, TemplateCount), vein::kBlobCount);
  EXPECT_EQ(offsetof(EnrollDataHeader, Group), vein::kBlobGroup);
  EXPECT_EQ(KESTRUM_ENROLL_TAG, vein::kBlobTag);
}

// The reported text is the major number, a dot and the minor number as two digits. For example,
// major 2 and minor 5 give "2.05".
TEST(PublicHeader, VersionMacrosNameTheReportedVersion) {
  char v[16] = {};
  ASSERT_EQ(NQ_GetComApiVer(v), 0);
  char want[16];
  std::snprintf(want, sizeof want, "%d.%02d", KESTRUM_VERSION_MAJOR, KESTRUM_VERSION_MINOR);
  EXPECT_STREQ(v, want);
}

}  // namespace
