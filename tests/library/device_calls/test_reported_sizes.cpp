// Sizes that the module or a caller's blob reports are checked against what can be there:
// enrol blobs whose stored length would wrap, templates of no bytes, images larger than any
// device type delivers, and short texts where a tag is expected.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/debug_log_dir.h"
#include "tests/library/guarded_buffer.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// An enrol blob header: header length, pack flags, stored length; zeros behind it.
std::vector<uint8_t> Header(uint8_t headerLen, uint8_t flags, uint32_t stored, size_t total) {
  std::vector<uint8_t> b(total, 0);
  Put32(b.data(), 0xEDDEEDDEu);
  b[4] = 2;
  b[5] = headerLen;
  b[6] = flags;
  Put32(b.data() + 8, 4084);
  Put32(b.data() + 12, stored);
  return b;
}

// Stored lengths near 2^32 whose sum with the header length wraps to a small blob.
TEST(EnrolBlobLengths, StoredLengthsThatWouldWrapAreRefused) {
  std::vector<uint8_t> out(EnrollBlobMax(), 0xEE);
  const std::vector<uint8_t> cases[] = {Header(64, 3, 0xFFFFFFE0u, 32), Header(96, 3, 0xFFFFFFE0u, 64),
                                        Header(32, 3, 0xFFFFFFFFu, 32)};
  for (const std::vector<uint8_t>& blob : cases) {
    guarded::Buffer in(blob);
    EXPECT_EQ(NQ_DecodeEnrollData(in.data(), out.data()), -2);
    EXPECT_EQ(in.bytes(), blob);
  }
}

TEST(EnrolBlobTexts, EmptyAndShortTextsAreReadNoFurtherThanTheirEnd) {
  std::vector<uint8_t> out(EnrollBlobMax(), 0xEE);
  for (const char* text : {"", "Q", "DE", "DEE"}) {
    guarded::Buffer in(guarded::Text(text));
    EXPECT_EQ(NQ_DecodeEnrollData(in.data(), out.data()), -2) << text;
    guarded::Buffer again(guarded::Text(text));
    EXPECT_EQ(NQ_GetEnrollUserId(nullptr, again.data()), -1) << text;
  }
  // A blob's user id still comes from its header.
  std::vector<uint8_t> blob = Header(32, 1, 0, 32);
  Put32(blob.data() + 16, 41);
  guarded::Buffer in(blob);
  EXPECT_EQ(NQ_GetEnrollUserId(nullptr, in.data()), 42);
}

TEST(ImageCharacteristic, RawImagesOfFewerThanFourPixelsAreNotReadPastTheirEnd) {
  VeinLibHandle* h = nullptr;
  ASSERT_EQ(NQ_CreateVein(&h, 1), 0);
  struct Case {
    int width, height;
  } cases[] = {{1, 1}, {3, 1}, {1, 2}};
  for (const Case& c : cases) {
    guarded::Buffer pixels(std::vector<uint8_t>(size_t(c.width * c.height), 0xBA));
    std::vector<uint8_t> chara(2048);
    int len = -7;
    EXPECT_EQ(NQ_ImgVeinChara(h, pixels.data(), c.width, c.height, chara.data(), &len, nullptr), NQ_ERR_FAIL);
    EXPECT_EQ(len, -7);
  }
  NQ_DestroyVein(h);
}

class ReportedSizes : public simtest::Connected {
 protected:
  // The next replies of cmd: status 0 and these data bytes.
  void Answer(uint8_t cmd, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.SetHandler(cmd, [bytes](sim::Module& m, const sim::Packet&) {
      m.Reply(0, bytes.data(), static_cast<int>(bytes.size()));
    });
  }
  int Count(uint8_t cmd) {
    int n = 0;
    for (const sim::Request& r : module_.Requests()) n += r.packet.command == cmd;
    return n;
  }
};

TEST_F(ReportedSizes, ModuleBlobWhoseLengthWouldWrapIsBadData) {
  module_.enrollData[9] = Header(96, PACK_AES, 0xFFFFFFE0u, 64);
  std::vector<uint8_t> buf(EnrollBlobMax(), 0);
  buf[0] = 0x11;
  int size = -1;
  EXPECT_EQ(NQ_ReadDevEnrollData(0, 9, buf.data(), &size, h_), NQ_ERR_DATA);
  EXPECT_EQ(buf[0], 0x11);
  EXPECT_EQ(size, -1);

  // Nothing of such a blob is written to the module.
  module_.ClearLog();
  std::vector<uint8_t> wrapped = Header(64, PACK_AES, 0xFFFFFFE0u, 64);
  EXPECT_EQ(NQ_WriteDevEnrollData(0, 3, wrapped.data(), h_), NQ_ERR_DATA);
  EXPECT_TRUE(module_.Requests().empty());
}

TEST_F(ReportedSizes, TemplateOfNoBytesIsTheReadsRefusalAfterThreeTries) {
  logdir::DebugLogDir log;
  Answer(NQ_CMD_READ_ENROLL, {0, 0, 0, 0});
  std::vector<uint8_t> buf(EnrollBlobMax(), 0);
  int size = -1;
  EXPECT_EQ(NQ_ReadDevEnrollData(0, 4, buf.data(), &size, h_), NQ_ERR_PARAM);
  EXPECT_EQ(Count(NQ_CMD_READ_ENROLL), 3);
  EXPECT_EQ(log.Count("NQ_ReadData 4 error 5\n"), 3);
  EXPECT_EQ(size, -1);
  // Raw reads give the read's refusal at once.
  module_.ClearLog();
  buf[1] = 0x88;
  EXPECT_EQ(NQ_ReadDevEnrollData(0, 4, buf.data(), &size, h_), NQ_ERR_PARAM);
  EXPECT_EQ(Count(NQ_CMD_READ_ENROLL), 1);
}

TEST_F(ReportedSizes, ImagesLargerThanAnyDeviceTypeDeliversAreNotRead) {
  struct Case {
    uint16_t width, height;
    int result;
  } cases[] = {{320, 241, NQ_ERR_MEMORY}, {41891, 41891, NQ_ERR_MEMORY}, {43600, 43600, NQ_ERR_MEMORY},
               // No pixels: the read refuses the length 0.
               {0, 240, NQ_ERR_PARAM}, {320, 0, NQ_ERR_PARAM}};
  for (const Case& c : cases) {
    module_.ClearLog();
    {
      std::lock_guard<std::mutex> g(module_.lock());
      const size_t pixels = size_t(c.width) * c.height;
      module_.SetReadSource(0x24, std::vector<uint8_t>(pixels > 100000 ? 0 : pixels, 0x80));
    }
    Answer(NQ_CMD_GET_IMAGE, {uint8_t(c.width), uint8_t(c.width >> 8), uint8_t(c.height), uint8_t(c.height >> 8), 0, 0,
                              0, 0, 0});
    guarded::Buffer container(std::vector<uint8_t>(size_t(KESTRUM_VEIN_IMG_ROOM), 0xEE));
    int total = -7;
    EXPECT_EQ(NQ_GetVeinImg(0, container.data(), &total, h_), c.result) << c.width << "x" << c.height;
    EXPECT_EQ(total, -7);
    EXPECT_TRUE(module_.Blocks().empty()) << c.width << "x" << c.height;
    EXPECT_EQ(container.bytes(), std::vector<uint8_t>(size_t(KESTRUM_VEIN_IMG_ROOM), 0xEE));
  }
}

}  // namespace
