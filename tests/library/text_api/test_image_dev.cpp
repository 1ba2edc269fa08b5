// Images captured from the simulated module through the text API: by handle over TCP, and
// with a temporary USB module; raw and compressed replies, the mark's serial, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/library/text_api/fv_fixture.h"
#include "tests/library/text_api/image_fixture.h"
#include "tools/simulator/sim_usb_backend.h"
#include "tools/simulator/sim_vjpg.h"

namespace {
using fvtest::FvConnected;
using namespace fvimg;

TEST_F(FvConnected, RawCaptureIntoTheCanvasWithTheModulesSerial) {
  module_.fingerState = 1;
  std::vector<char> f = Format("NOMARK,RAW_BMP");
  ASSERT_EQ(FV_GetImgFormDev(handle_, f.data(), 500), 240 + 320 * 1000);
  // Raw pixels need no re-encoding: the canvas is the module's image.
  EXPECT_TRUE(std::equal(module_.lastImage.begin(), module_.lastImage.end(), reinterpret_cast<uint8_t*>(f.data())));
  std::vector<sim::Packet> req = Sent(0x24);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].length, 16);
  EXPECT_EQ(std::vector<uint8_t>(req[0].data, req[0].data + 16), std::vector<uint8_t>(16, 0));

  module_.ClearLog();
  f = Format("RAW_BMP,CAM2");
  ASSERT_EQ(FV_GetImgFormDev(handle_, f.data(), 500), 240 + 320 * 1000);
  req = Sent(0x24);
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].data[10], 1);
  EXPECT_EQ(req[0].data[8], 0);
  ImageMark m;
  ASSERT_EQ(OpenImageMark(reinterpret_cast<uint8_t*>(f.data()), 76800, &m), 76800 - 60);
  EXPECT_STREQ(std::string(m.serial, 16).c_str(), "SIM20260001");
  EXPECT_EQ(m.width, 320);
  EXPECT_EQ(m.height, 240);

  // The default output: Base64 of the JPEG, which reads back into a characteristic.
  f = Format("");
  int n = FV_GetImgFormDev(handle_, f.data(), 500);
  ASSERT_GT(n, 0);
  EXPECT_EQ(FromBase64(f.data())[0], 0xFF);
  std::vector<char> chara(FvCharaBase64Size());
  EXPECT_GT(FV_GetCharaFromImg(f.data(), chara.data()), 0);
}

// The wait for a finger counts the time the module's replies take against its time-out:
// with replies of 200 ms a 500 ms wait has room for three finger polls, where a fixed count
// of polls 50 ms apart (eleven) would have run for well over two seconds.
TEST_F(FvConnected, FingerWaitEndsWithinItsTimeOutWhateverTheRepliesTake) {
  module_.fingerState = 0;
  module_.faults.lateReply = 100;
  module_.faults.lateMs = 200;
  std::vector<char> f = Format("RAW_BMP");
  EXPECT_EQ(FV_GetImgFormDev(handle_, f.data(), 500), -NQ_ERR_TIMEOUT);
  const size_t polls = Sent(0x10).size();
  EXPECT_GE(polls, 1u);
  EXPECT_LE(polls, 4u);
  EXPECT_TRUE(Sent(0x24).empty());  // no capture without a finger
}

TEST_F(FvConnected, CompressedReplyIsToldByItsAnnouncedLength) {
  // A module that answers with its compressed form, however small it is.
  struct Case {
    int w, h;
  } cases[] = {{320, 240}, {32, 16}};
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels = Finger(c.w, c.h);
    const uint32_t values[4] = {1, 2, 3, 4};
    std::vector<uint8_t> vjpg = sim::MakeVjpg(pixels.data(), c.w, c.h, values);
    ASSERT_FALSE(vjpg.empty());
    if (c.w == 32) {
      ASSERT_LT(vjpg.size(), 1024u);  // shorter than any length that once meant raw pixels
    }
    module_.SetHandler(0x24, [vjpg, c](sim::Module& m, const sim::Packet&) {
      m.SetReadSource(0x24, vjpg);
      uint8_t b[9] = {0};
      sim::PutU16(b, static_cast<uint16_t>(c.w));
      sim::PutU16(b + 2, static_cast<uint16_t>(c.h));
      sim::PutU16(b + 7, static_cast<uint16_t>(vjpg.size()));
      m.Reply(0, b, 9);
    });
    std::vector<uint8_t> jpeg(kFrameBytes);
    uint32_t v[4];
    int vw, vh;
    int jl = VjpgToJpeg(vjpg.data(), static_cast<int>(vjpg.size()), jpeg.data(), kFrameBytes, v, &vw, &vh);
    ASSERT_GT(jl, 0);
    jpeg.resize(static_cast<size_t>(jl));
    std::vector<uint8_t> want = Decoded(jpeg);
    module_.fingerState = 1;
    std::vector<char> f = Format("NOMARK,RAW_BMP");
    ASSERT_EQ(FV_GetImgFormDev(handle_, f.data(), 500), c.h + c.w * 1000) << vjpg.size();
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<uint8_t*>(f.data()))) << vjpg.size();
  }
}

TEST_F(FvConnected, CaptureFailures) {
  std::vector<char> f = Format("RAW_BMP");
  std::vector<char> before = f;
  module_.fingerState = 0;
  EXPECT_EQ(FV_GetImgFormDev(handle_, f.data(), 100), -11);  // no finger
  EXPECT_TRUE(Sent(0x24).empty());
  module_.fingerState = 1;
  module_.SetHandler(0x24, [](sim::Module& m, const sim::Packet&) { m.Fail(17); });
  EXPECT_EQ(FV_GetImgFormDev(handle_, f.data(), 100), -17);
  // A reply that claims more pixels than a frame holds is refused before any read.
  module_.SetHandler(0x24, [](sim::Module& m, const sim::Packet&) {
    uint8_t b[9] = {0x80, 0x02, 0xE0, 0x01};  // 640 x 480
    m.Reply(0, b, 9);
  });
  module_.ClearLog();
  EXPECT_EQ(FV_GetImgFormDev(handle_, f.data(), 100), -17);
  EXPECT_TRUE(module_.Blocks().empty());
  // A compressed image that is no module image.
  module_.SetHandler(0x24, [](sim::Module& m, const sim::Packet&) {
    m.SetReadSource(0x24, std::vector<uint8_t>(100, 0x42));
    uint8_t b[9] = {64, 0, 32, 0, 0, 0, 0, 100, 0};
    m.Reply(0, b, 9);
  });
  EXPECT_EQ(FV_GetImgFormDev(handle_, f.data(), 100), -17);
  EXPECT_EQ(f, before);
  EXPECT_EQ(FV_GetImgFormDev(handle_ + 1, f.data(), 100), -1);
  EXPECT_EQ(FV_GetImgFormDev(handle_, nullptr, 100), -1);
}

TEST(FvImageDev, TemporaryUsbModuleByFamily) {
  sim::Module nq, ab;
  nq.fingerState = ab.fingerState = 1;
  sim::UsbSimBackend usb;
  usb.AddDrive("/dev/sg0", "NQ SIM", &nq);
  usb.AddDrive("/dev/sg1", "AB SIM", &ab);
  PlatSetUsbPassBackend(&usb);
  std::vector<char> f = Format("NOMARK,RAW_BMP,DEV:AB");
  ASSERT_EQ(FV_GetImgFormDev(0, f.data(), 500), 240 + 320 * 1000);
  EXPECT_TRUE(std::equal(ab.lastImage.begin(), ab.lastImage.end(), reinterpret_cast<uint8_t*>(f.data())));
  EXPECT_TRUE(nq.Requests().empty());
  f = Format("NOMARK,RAW_BMP");
  ASSERT_EQ(FV_GetImgFormDev(0, f.data(), 500), 240 + 320 * 1000);
  EXPECT_FALSE(nq.Requests().empty());
  f = Format("RAW_BMP,DEV:XY");
  EXPECT_EQ(FV_GetImgFormDev(0, f.data(), 500), -19);
  PlatSetUsbPassBackend(nullptr);
}

}  // namespace
