// Firmware files and upgrades, and captured images packed into a container.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tools/veingen/veingen.h"

namespace {

// Returns n bytes of a fixed pattern, each byte (i * 7) ^ (i >> 5) cut to eight bits, then
// overwrites the first four bytes with magic, low byte first: the default gives 78 56 34 12. The
// loop always writes four bytes, so callers pass n of at least 4.
std::vector<uint8_t> RawFirmware(size_t n, uint32_t magic = 0x12345678u) {
  std::vector<uint8_t> f(n);
  for (size_t i = 0; i < n; ++i) f[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  for (int i = 0; i < 4; ++i) f[i] = static_cast<uint8_t>(magic >> (8 * i));
  return f;
}

// Counts progress callbacks; it is a global because the callback is a plain function pointer that
// carries no state. CountProgress ignores both arguments and returns the new count.
int g_progressCalls = 0;
int CountProgress(int, int) { return ++g_progressCalls; }

class Firmware : public simtest::Connected {};

TEST_F(Firmware, EncodedFileUpgradesAClassicModule) {
  std::vector<uint8_t> raw = RawFirmware(5000);
  std::string path = File(raw);
  ASSERT_EQ(NQ_EncodeFile(path.c_str()), 0);
  std::string nqp = path + ".nqp";
  Forget(nqp);
  std::vector<uint8_t> packed = simtest::ReadFile(nqp);
  ASSERT_GT(packed.size(), 12u);
  EXPECT_EQ(packed[0] | (packed[1] << 8), 0xAEEA);  // AES record around the LZMA stream

  // The packed file unpacks to the raw image on the module; progress once per full block.
  h_->devType = 1;
  // Reset right before the upgrade so only its callbacks are counted.
  g_progressCalls = 0;
  NQ_SetCallBack(h_, CountProgress);
  ASSERT_EQ(NQ_Upgrade(0, nqp.c_str(), h_), 0);
  EXPECT_EQ(module_.firmware, raw);
  // 5000 / 510 is 9 by integer division: nine full 510-byte blocks make 4590 bytes, and the last
  // 410 bytes bring no tenth call.
  EXPECT_EQ(g_progressCalls, 5000 / 510);
  // The raw image goes as it is too.
  ASSERT_EQ(NQ_Upgrade(0, path.c_str(), h_), 0);
  // Both upgrades, the packed file and the raw image, count on the module.
  EXPECT_EQ(module_.upgrades, 2);
}

TEST_F(Firmware, AnEncodedTinyFileFitsItsBuffers) {
  // Four bytes is the smallest RawFirmware makes: the magic alone.
  std::vector<uint8_t> raw = RawFirmware(4);
  std::string path = File(raw);
  ASSERT_EQ(NQ_EncodeFile(path.c_str()), 0);
  Forget(path + ".nqp");
  h_->devType = 0;
  ASSERT_EQ(NQ_Upgrade(0, (path + ".nqp").c_str(), h_), 0);
  EXPECT_EQ(module_.firmware, raw);
}

TEST_F(Firmware, ImagesThatDoNotFitTheDeviceTypeAreNeverSent) {
  std::string classic = File(RawFirmware(1000));
  std::string type4 = File(RawFirmware(1000, 0x20001234u));
  ASSERT_EQ(NQ_EncodeFile(classic.c_str()), 0);
  Forget(classic + ".nqp");
  // Result 1 marks an image refused for the device type, and 0 an accepted one.
  struct Case {
    const std::string* file;
    bool nqp;
    int devType;
    int result;
  } cases[] = {
      {&classic, false, 4, 1},  // a classic image on device type 4
      {&classic, true, 2, 1},   // a packed file on device type 2
      {&type4, false, 1, 1},    // a type-4 image on a classic module
      {&type4, false, 4, 0},
      {&classic, false, 2, 0},
  };
  for (const Case& c : cases) {
    // Cleared on each pass so the empty-request check sees only this case's traffic.
    module_.ClearLog();
    h_->devType = static_cast<uint8_t>(c.devType);
    // Handle and module are given the same type so the library and the simulator agree.
    module_.devType = static_cast<uint8_t>(c.devType);
    std::string p = *c.file + (c.nqp ? ".nqp" : "");
    EXPECT_EQ(NQ_Upgrade(0, p.c_str(), h_), c.result) << p << " type " << c.devType;
    if (c.result != 0) {
      EXPECT_TRUE(module_.Requests().empty());
    }
  }
  // A missing file gives NQ_ERR_FILE, which differs from the refusal code 1 used for a type
  // mismatch.
  EXPECT_EQ(NQ_Upgrade(0, "/nonexistent/fw.bin", h_), NQ_ERR_FILE);
}

TEST_F(Firmware, EncodeRefusesWhatIsNotARawImage) {
  std::string other = File(RawFirmware(100, 0xCAFEBABEu));
  EXPECT_EQ(NQ_EncodeFile(other.c_str()), NQ_ERR_FAIL);
  EXPECT_TRUE(simtest::ReadFile(other + ".nqp").empty());  // nothing written
  // Encoding a missing file gives NQ_ERR_PARAM, where an upgrade from a missing file gives
  // NQ_ERR_FILE.
  EXPECT_EQ(NQ_EncodeFile("/nonexistent/fw.bin"), NQ_ERR_PARAM);
  // Two bytes equal to the low half of the default magic, too short to hold all four magic bytes.
  EXPECT_EQ(NQ_EncodeFile(File({0x78, 0x56}).c_str()), NQ_ERR_FAIL);
}

TEST_F(Firmware, ACorruptPackedFileIsRefused) {
  std::string path = File(RawFirmware(3000));
  ASSERT_EQ(NQ_EncodeFile(path.c_str()), 0);
  Forget(path + ".nqp");
  std::vector<uint8_t> packed = simtest::ReadFile(path + ".nqp");
  // Flips one bit in the middle of the packed file; the corruption is caught before any request
  // reaches the module.
  packed[packed.size() / 2] ^= 0x40;
  h_->devType = 1;
  EXPECT_EQ(NQ_Upgrade(0, File(packed).c_str(), h_), NQ_ERR_FAIL);
  EXPECT_TRUE(module_.Requests().empty());
}

class VeinImage : public simtest::Connected {};

TEST_F(VeinImage, CapturedImageComesBackPacked) {
  module_.imageWidth = 160;
  module_.imageHeight = 120;
  // 32 header bytes, 160 * 120 pixels and 64 spare bytes, all 0xEE so stray writes show.
  std::vector<uint8_t> c(32 + 160 * 120 + 64, 0xEE);
  int total = 0;
  ASSERT_EQ(NQ_GetVeinImg(0, c.data(), &total, h_), 0);
  // The header is read little-endian: bytes 8 to 11 hold the packed length, 4 and 5 a checksum of
  // the packed bytes, 12 to 15 the width and height, and byte 6 holds the same 3 later passed to
  // DecodePayload.
  uint32_t packed = c[8] | (c[9] << 8) | (c[10] << 16) | (uint32_t(c[11]) << 24);
  EXPECT_EQ(total, static_cast<int>(32 + packed));
  EXPECT_EQ(c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t(c[3]) << 24), 0xBADCCDBAu);
  EXPECT_EQ(c[6], 3);
  EXPECT_EQ(c[12] | (c[13] << 8), 160);
  EXPECT_EQ(c[14] | (c[15] << 8), 120);
  EXPECT_EQ(c[4] | (c[5] << 8), CheckSum16(c.data() + 32, packed));
  // The packed bytes unpack to the image the module captured.
  std::vector<uint8_t> pixels(160 * 120 + 1024);
  std::memcpy(pixels.data(), c.data() + 32, packed);
  std::vector<uint8_t> work(DecodePayloadWorkSize(packed, 160 * 120));
  uint32_t n = 0;
  DecodePayload(work.data(), static_cast<uint32_t>(work.size()), pixels.data(), packed, 160 * 120, 3, &n);
  ASSERT_EQ(n, 160u * 120u);
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + n),
            veingen::RenderFinger(module_.placedFinger, 0, 160, 120).pixels);
}

TEST_F(VeinImage, TheLargestModuleImageFitsThePublishedRoom) {
  struct Case {
    int width, height, result;
  } cases[] = {{320, 240, 0}, {321, 240, NQ_ERR_MEMORY}, {640, 480, NQ_ERR_MEMORY}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << " x " << k.height);
    module_.imageWidth = k.width;
    module_.imageHeight = k.height;
    std::vector<uint8_t> c(KESTRUM_VEIN_IMG_ROOM, 0xEE);
    int total = -7;
    ASSERT_EQ(NQ_GetVeinImg(0, c.data(), &total, h_), k.result);
    if (k.result == 0) {
      EXPECT_LE(total, KESTRUM_VEIN_IMG_ROOM);
    } else {
      EXPECT_EQ(c, std::vector<uint8_t>(KESTRUM_VEIN_IMG_ROOM, 0xEE));
      EXPECT_EQ(total, -7);
    }
  }
}

TEST(VeinImageClosed, ClosedLinkLeavesTheContainer) {
  // A zero-initialised handle has no open link: the call fails without writing to the container,
  // and a null container gives NQ_ERR_PARAM.
  DeviceHandle closed{};
  std::vector<uint8_t> c(100, 0xEE);
  int total = -7;
  EXPECT_EQ(NQ_GetVeinImg(0, c.data(), &total, &closed), NQ_ERR_FAIL);
  EXPECT_EQ(c, std::vector<uint8_t>(100, 0xEE));
  EXPECT_EQ(total, -7);
  EXPECT_EQ(NQ_GetVeinImg(0, nullptr, &total, &closed), NQ_ERR_PARAM);
}

}  // namespace
