// Images captured on the simulated module over every link: pixels, a BMP file, a canvas,
// a region and a characteristic that verifies against the enrolled user.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/image/image.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/veinlib/veinlib.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/image/image_test_util.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {
using imgtest::ReadFile;

enum class Link { Tcp, Serial, Usb, Hid };
const char* Name(Link l) {
  switch (l) {
    case Link::Tcp: return "Tcp";
    case Link::Serial: return "Serial";
    case Link::Usb: return "Usb";
    case Link::Hid: return "Hid";
  }
  return "";
}

class Capture : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    module_.placedFinger = 42;
    module_.imageHeight = 200;  // the canvas keeps its text above the picture
    unsigned char info[16] = {0};
    switch (GetParam()) {
      case Link::Tcp:
        ASSERT_TRUE(tcp_.Start());
        ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", tcp_.port(), 0, info, 0, &h_), 0);
        break;
      case Link::Serial:
        ASSERT_TRUE(pty_.Start());
        setenv("KESTRUM_COM7", pty_.path().c_str(), 1);
        ASSERT_EQ(NQ_ConnectDev(7, 7, 0, info, 0, &h_), 0);  // 115200 baud
        break;
      case Link::Usb:
        PlatSetUsbPassBackend(&usb_);
        usb_.AddDrive("/dev/sg0", "NQ01 SIM", &module_);
        ASSERT_EQ(NQ_ConnectDev(0, 0, 0, info, 0, &h_), 0);
        break;
      case Link::Hid:
        PlatSetHidBackend(&hid_);
        hid_.AddDevice("hid-0", 0x200D, 0x7601, &module_);
        ASSERT_EQ(NQ_ConnectDev(0, 0, 0, info, 0, &h_), 0);
        break;
    }
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    pty_.Stop();
    unsetenv("KESTRUM_COM7");
    PlatSetUsbPassBackend(nullptr);
    PlatSetHidBackend(nullptr);
    std::remove(bmp_.c_str());
  }
  std::vector<uint8_t> Last() {
    std::lock_guard<std::mutex> g(module_.lock());
    return module_.lastImage;
  }

  sim::Module module_;
  sim::TcpServer tcp_{module_};
  sim::PtyServer pty_{module_};
  sim::UsbSimBackend usb_;
  sim::HidSimBackend hid_;
  DeviceHandle* h_ = nullptr;
  std::string bmp_ = "capture_" + std::to_string(getpid()) + ".bmp";
};

TEST_P(Capture, PixelsBmpCanvasRegionAndCharacteristic) {
  // Compressed: the module's VjpgImage decodes close to the picture it took, its four
  // values in the last 16 bytes.
  std::vector<uint8_t> out(kFrameBytes);
  int w = 0, h = 0;
  ASSERT_EQ(NQ_GetDevVeinBmp(h_, out.data(), &w, &h, 0, 0), 0);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  const size_t pixels = 320 * 200;
  std::vector<uint8_t> taken = Last();
  ASSERT_EQ(taken.size(), pixels);
  EXPECT_LT(imgtest::MeanAbsDiff(std::vector<uint8_t>(out.begin(), out.begin() + pixels - 16),
                                 std::vector<uint8_t>(taken.begin(), taken.end() - 16)),
            3.0);
  EXPECT_EQ(std::memcmp(out.data() + pixels - 16, module_.imageValues, 16), 0);

  // Raw pixels and a characteristic.
  std::vector<uint8_t> raw(kFrameBytes);
  std::vector<uint8_t> chara(2048);
  int length = 0;
  ASSERT_EQ(NQ_GetVeinAndChara(0, raw.data(), &w, &h, chara.data(), &length, h_), 0);
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + pixels, Last().begin()));
  EXPECT_EQ(length, 1116);

  // A BMP file of the capture.
  std::vector<uint8_t> chara2(2048);
  int length2 = 0;
  ASSERT_EQ(NQ_GetVeinBmpAndChara(0, bmp_.c_str(), chara2.data(), &length2, h_), 0);
  std::vector<uint8_t> px(kFrameBytes);
  ASSERT_EQ(ReadBmp8File(bmp_.c_str(), px.data(), kFrameBytes, &w, &h), 0);
  EXPECT_TRUE(std::equal(px.begin(), px.begin() + pixels, Last().begin()));

  // The canvas into a buffer: the text with the serial number, the picture from row 0.
  std::vector<char> canvas(kFrameBytes, 0);
  ASSERT_EQ(NQ_GetVeinBmp(canvas.data(), nullptr, h_), 0);
  EXPECT_STREQ(canvas.data(), "VEIN:320,200,SIM20260001\r\n");
  EXPECT_EQ(std::memcmp(canvas.data() + 20 * 320, Last().data(), pixels), 0);

  // A region, raw and compressed.
  for (bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg);
    std::vector<uint8_t> buf(kFrameBytes, 0);
    std::memcpy(buf.data(), kLoadImgGuardText, 14);
    if (jpeg) std::memcpy(buf.data() + 30, "JPG", 3);
    int rw = 200, rh = 100;
    ASSERT_EQ(NQ_LoadImg(0, buf.data(), 10, 20, &rw, &rh, h_), 0);
    EXPECT_EQ(rw, 200);
    EXPECT_EQ(rh, 100);
    std::vector<uint8_t> region = Last();
    std::vector<uint8_t> got(buf.begin(), buf.begin() + 20000 - 16);
    region.resize(20000 - 16);
    if (jpeg) {
      EXPECT_LT(imgtest::MeanAbsDiff(got, region), 3.0);
      // Decoded over its own bytes, the image still carries the module's four values.
      EXPECT_EQ(std::memcmp(buf.data() + 20000 - 16, module_.imageValues, 16), 0);
    } else {
      EXPECT_EQ(got, region);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Capture, ::testing::Values(Link::Tcp, Link::Serial, Link::Usb, Link::Hid),
                         [](const ::testing::TestParamInfo<Link>& i) { return Name(i.param); });

// Over TCP, in a folder of its own ("vein.bmp" is the BMP capture's default file).
class CaptureTcp : public simtest::Connected {
 protected:
  imgtest::TempDir dir_;
  imgtest::ScopedCwd cwd_{dir_.dir()};
};

TEST_F(CaptureTcp, CapturedCharacteristicVerifiesAgainstTheEnrolledUser) {
  VeinLibHandle* lib = nullptr;
  ASSERT_EQ(NQ_CreateVein(&lib, 10), 0);
  std::vector<uint8_t> raw(kFrameBytes), chara(2048);
  int w = 0, h = 0, length = 0;
  // User 3 enrols finger 7 from three captures on the module.
  module_.placedFinger = 7;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(NQ_GetVeinAndChara(0, raw.data(), &w, &h, chara.data(), &length, h_), 0);
    ASSERT_EQ(NQ_Enroll(lib, 3, chara.data(), length, 0, nullptr), 0);
  }
  ASSERT_EQ(NQ_SaveEnrollData(lib, 3, 0, nullptr, 0), 0);
  // A fresh capture through the BMP call ("vein.bmp" by default) identifies user 3.
  ASSERT_EQ(NQ_GetVeinBmpAndChara(0, nullptr, chara.data(), &length, h_), 0);
  EXPECT_FALSE(ReadFile("vein.bmp").empty());
  int id = 0;
  EXPECT_EQ(NQ_Verify(lib, &id, chara.data(), length, 0, nullptr), 0);
  EXPECT_EQ(id, 3);
  // Another finger does not.
  module_.placedFinger = 8;
  ASSERT_EQ(NQ_GetVeinAndChara(0, raw.data(), &w, &h, chara.data(), &length, h_), 0);
  id = 0;
  EXPECT_EQ(NQ_Verify(lib, &id, chara.data(), length, 0, nullptr), 1);
  NQ_DestroyVein(lib);
}

TEST_F(CaptureTcp, ReportedSizesBeyondOneFrameAreRefusedBeforeAnyRead) {
  struct Case {
    const char* what;
    int w, h;
    bool compressed;
  } cases[] = {
      {"43600 x 43600 raw", 43600, 43600, false},
      {"43600 x 43600 compressed", 43600, 43600, true},
      {"321 x 240", 321, 240, false},
      {"0 x 240", 0, 240, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(module_.lock());
      module_.reportWidth = c.w;
      module_.reportHeight = c.h;
      module_.compressImages = c.compressed;
    }
    module_.ClearLog();
    std::vector<uint8_t> out(kFrameBytes + 64, 0xCD);
    int w = -1, h = -1;
    std::vector<uint8_t> chara(2048);
    int length = 0;
    EXPECT_EQ(NQ_GetDevVeinBmp(h_, out.data(), &w, &h, 0, 0), NQ_ERR_IMAGE);
    EXPECT_EQ(NQ_GetVeinAndChara(0, out.data(), &w, &h, chara.data(), &length, h_), NQ_ERR_IMAGE);
    std::vector<char> canvas(kFrameBytes, 0);
    EXPECT_EQ(NQ_GetVeinBmp(canvas.data(), nullptr, h_), NQ_ERR_IMAGE);
    EXPECT_TRUE(module_.Blocks().empty()) << "no block was read";
    EXPECT_EQ(out[kFrameBytes], 0xCD);
    // The region read reports every failure as 1.
    std::vector<uint8_t> buf(kFrameBytes, 0);
    std::memcpy(buf.data(), kLoadImgGuardText, 14);
    int rw = 10, rh = 10;
    EXPECT_EQ(NQ_LoadImg(0, buf.data(), 0, 0, &rw, &rh, h_), 1);
  }
}

TEST_F(CaptureTcp, RegionFailuresAndGuard) {
  std::vector<uint8_t> buf(kFrameBytes, 0);
  int rw = 10, rh = 10;
  // No guard text: nothing is sent.
  module_.ClearLog();
  EXPECT_EQ(NQ_LoadImg(0, buf.data(), 0, 0, &rw, &rh, h_), 1);
  EXPECT_TRUE(module_.Requests().empty());
  std::memcpy(buf.data(), kLoadImgGuardText, 14);
  // A module that claims a width of 321.
  module_.reportWidth = 321;
  EXPECT_EQ(NQ_LoadImg(0, buf.data(), 0, 0, &rw, &rh, h_), 1);
  EXPECT_EQ(rw, 321);
  module_.reportWidth = -1;
  // A region the module refuses.
  rw = 300;
  rh = 10;
  EXPECT_EQ(NQ_LoadImg(0, buf.data(), 100, 0, &rw, &rh, h_), 1);
}

TEST(CaptureWithoutHandle, TemporaryUsbLinkOrNoDevice) {
  imgtest::TempDir dir;
  imgtest::ScopedCwd cwd(dir.dir());
  // No module attached: 19, and nothing else happens.
  sim::UsbSimBackend none;
  PlatSetUsbPassBackend(&none);
  std::vector<char> canvas(kFrameBytes, 0);
  EXPECT_EQ(NQ_GetVeinBmp(canvas.data(), nullptr, nullptr), NQ_ERR_NO_DEVICE);
  EXPECT_EQ(NQ_GetVeinBmp(nullptr, nullptr, nullptr), -1);

  // A module of the prefix "KP": the canvas goes to a BMP file of 320 x 240.
  sim::Module m;
  m.imageHeight = 200;  // the canvas text stays above the picture
  sim::UsbSimBackend usb;
  usb.AddDrive("/dev/sg0", "KP SIM", &m);
  PlatSetUsbPassBackend(&usb);
  EXPECT_EQ(NQ_GetVeinBmp(canvas.data(), "NQ", nullptr), NQ_ERR_NO_DEVICE);
  char path[] = "canvas_capture.bmp";
  ASSERT_EQ(NQ_GetVeinBmp(path, "KP", nullptr), 0);
  std::vector<uint8_t> px(kFrameBytes);
  int w = 0, h = 0;
  ASSERT_EQ(ReadBmp8File(path, px.data(), kFrameBytes, &w, &h), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  // Read back as a canvas.
  std::vector<uint8_t> img(kFrameBytes);
  int iw = 0, ih = 0;
  EXPECT_EQ(LoadVeinImageFile(path, img.data(), &iw, &ih), 0);
  EXPECT_EQ(iw, 320);

  // The pixel call opens its own link too.
  usb.AddDrive("/dev/sg1", "NQ SIM", &m);
  std::vector<uint8_t> out(kFrameBytes);
  EXPECT_EQ(NQ_GetDevVeinBmp(nullptr, out.data(), &w, &h, 0, 0), 0);
  EXPECT_EQ(w, 320);
  PlatSetUsbPassBackend(nullptr);
}

}  // namespace
