// The single-device API over the simulated USB module: results before and after opening,
// the 500 x 200 raw image, sounds and error texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library/image/image.h"
#include "library/text_api/text_api.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {

// Each call in the table runs while the array is being built, before any FVDevice_Init, so every
// result shows the state with no module open. A call that needs a module gives -5, and GetVersion
// answers anyway. A null pointer argument gives -1 even here: GetImageSize(nullptr, &h) returns -1
// and not -5, so the argument check comes before the open check.
TEST(FvDevice, NothingReachesAModuleBeforeInit) {
  int w = 0, h = 0, dpi = 0;
  std::vector<unsigned char> out(100000);
  struct Case {
    const char* call;
    int result, expected;
  } cases[] = {
      {"Close", FVDevice_Close(), -5},
      {"GetImageSize", FVDevice_GetImageSize(&w, &h), -5},
      {"GetImageSize null", FVDevice_GetImageSize(nullptr, &h), -1},
      {"GetImageResolution", FVDevice_GetImageResolution(&dpi), -5},
      {"GetImageResolution null", FVDevice_GetImageResolution(nullptr), -1},
      {"GetRawData", FVDevice_GetRawData(out.data()), -5},
      {"GetRawData null", FVDevice_GetRawData(nullptr), -1},
      {"PlaySound", FVDevice_PlaySound(1), -5},
      {"PlaySoundEx", FVDevice_PlaySoundEx(0, 0x732C), -5},
      {"GetVersion", FVDevice_GetVersion(), 0x144301},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
  // w stays 0, so the refused GetImageSize wrote nothing through its pointers.
  EXPECT_EQ(w, 0);
}

// The buffer is filled with 'x' first, so EXPECT_STREQ also proves that the call writes a
// terminator. Known codes return 1. The unknown codes -7 and 0 return -6 and still get the same
// fallback text.
TEST(FvDevice, ErrorTexts) {
  struct Case {
    int code;
    const char* text;  // GBK
    int result;
  } cases[] = {
      {-1, "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3", 1},
      {-2,
       "\xC4\xDA\xB4\xE6\xB7\xD6\xC5\xE4\xCA\xA7\xB0\xDC,\xC3\xBB\xD3\xD0\xB7\xD6\xC5\xE4\xB5\xBD\xD7\xE3\xB9\xBB\xC4\xDA"
       "\xB4\xE6",
       1},
      {-3, "\xB9\xA6\xC4\xDC\xCE\xB4\xCA\xB5\xCF\xD6", 1},
      {-4, "\xC9\xE8\xB1\xB8\xB2\xBB\xB4\xE6\xD4\xDA", 1},
      {-5, "\xC9\xE8\xB1\xB8\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF", 1},
      {-9, "\xC6\xE4\xCB\xFB\xB4\xED\xCE\xF3", 1},
      {-7, "\xB7\xC7\xB7\xA8\xB4\xED\xCE\xF3\xBA\xC5", -6},
      {0, "\xB7\xC7\xB7\xA8\xB4\xED\xCE\xF3\xBA\xC5", -6},
  };
  for (const Case& c : cases) {
    char text[32];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(FVDevice_GetErrorInfo(c.code, text), c.result) << c.code;
    EXPECT_STREQ(text, c.text) << c.code;
  }
}

// A single simulated module stands behind a simulated USB drive, and its fingerState of 1 lets
// captures find a finger. SetUp opens it through FVDevice_Init, then clears the log so that
// Requests() holds only what the test itself caused. TearDown closes the device while the backend
// is still installed and detaches the backend afterwards.
class FvDeviceOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.fingerState = 1;
    usb_.AddDrive("/dev/sg0", "NQ SIM", &module_);
    PlatSetUsbPassBackend(&usb_);
    ASSERT_EQ(FVDevice_Init(), 1);
    module_.ClearLog();
  }
  void TearDown() override {
    FVDevice_Close();
    PlatSetUsbPassBackend(nullptr);
  }
  // Only requests with command 0x3B are kept, and the first data byte of each one is the sound
  // number that the module was asked to play.
  std::vector<int> Sounds() {
    std::vector<int> s;
    for (const sim::Request& r : module_.Requests())
      if (r.packet.command == 0x3B) s.push_back(r.packet.data[0]);
    return s;
  }
  sim::Module module_;
  sim::UsbSimBackend usb_;
};

// The device reports a 500 x 200 image at 300 dpi. GetRawData must equal the module's 320 x 240
// image resized bilinearly to that size. It must also write the same pixels to 500X200.bmp in the
// working directory. Removing the file beforehand makes the later read prove that this call wrote
// it.
TEST_F(FvDeviceOpen, RawDataIsTheModulesImageResampled) {
  int w = 0, h = 0, dpi = 0;
  EXPECT_EQ(FVDevice_GetImageSize(&w, &h), 1);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(FVDevice_GetImageResolution(&dpi), 1);
  EXPECT_EQ(dpi, 300);
  std::remove("500X200.bmp");
  std::vector<unsigned char> out(100000);
  ASSERT_EQ(FVDevice_GetRawData(out.data()), 1);
  std::vector<uint8_t> want(100000);
  ResizeBilinear(want.data(), module_.lastImage.data(), 320, 240, 500, 200);
  EXPECT_EQ(out, want);
  std::vector<uint8_t> file(kFrameBytes * 2);
  int fw = 0, fh = 0;
  ASSERT_EQ(ReadBmp8File("500X200.bmp", file.data(), static_cast<uint32_t>(file.size()), &fw, &fh), 0);
  EXPECT_EQ(fw, 500);
  EXPECT_EQ(fh, 200);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin()));
  std::remove("500X200.bmp");
  // A capture that fails is -9.
  module_.SetHandler(0x24, [](sim::Module& m, const sim::Packet&) { m.Fail(17); });
  // A module failure, here code 17, comes back from the single-device API as the general -9 and
  // not as the module's own code.
  EXPECT_EQ(FVDevice_GetRawData(out.data()), -9);
}

// Each accepted type yields exactly one 0x3B request carrying its sound number, and several types
// share a number (18 and 21 both give 35). Types outside the table return -1 and send nothing. For
// PlaySoundEx the first argument does not change the sound in these cases, and an unknown code
// gives -2 with no request.
TEST_F(FvDeviceOpen, SoundTables) {
  struct Case {
    int type, sound;
  } cases[] = {{1, 0},   {2, 2},   {3, 33},  {4, 32},  {5, 28},  {6, 29},  {7, 36},  {8, 37},  {9, 23},
               {10, 26}, {11, 27}, {12, 24}, {13, 1},  {18, 35}, {21, 35}, {22, 24}};
  for (const Case& c : cases) {
    module_.ClearLog();
    EXPECT_EQ(FVDevice_PlaySound(c.type), 0) << c.type;
    EXPECT_EQ(Sounds(), std::vector<int>{c.sound}) << c.type;
  }
  for (int type : {0, 14, 17, 23, -1}) {
    module_.ClearLog();
    EXPECT_EQ(FVDevice_PlaySound(type), -1) << type;
    EXPECT_TRUE(Sounds().empty()) << type;
  }
  struct Ex {
    int code, sound;
  } ex[] = {{0x732C, 24}, {0x75AC, 30}, {0x84AC, 23}, {0xC0AC, 27}};
  for (const Ex& c : ex) {
    module_.ClearLog();
    EXPECT_EQ(FVDevice_PlaySoundEx(99, c.code), 0) << c.code;
    EXPECT_EQ(Sounds(), std::vector<int>{c.sound}) << c.code;
  }
  module_.ClearLog();
  EXPECT_EQ(FVDevice_PlaySoundEx(0, 0x1234), -2);
  EXPECT_TRUE(Sounds().empty());
}

// Calling Init on an open device leaves the handle count unchanged, so the earlier module was
// released and not leaked. After one Close, every later call gives -5 until Init succeeds again.
TEST_F(FvDeviceOpen, InitAgainReopensAndCloseEnds) {
  int before = FvHandles().Count();
  EXPECT_EQ(FVDevice_Init(), 1);
  EXPECT_EQ(FvHandles().Count(), before);  // the first module was closed
  EXPECT_EQ(FVDevice_Close(), 1);
  EXPECT_EQ(FVDevice_Close(), -5);
  int w, h;
  EXPECT_EQ(FVDevice_GetImageSize(&w, &h), -5);
  // No module at all: -4, and the calls stay refused.
  PlatSetUsbPassBackend(nullptr);
  // A backend with no drives makes Init find no module, which gives -4. The device then stays
  // closed.
  sim::UsbSimBackend empty;
  PlatSetUsbPassBackend(&empty);
  EXPECT_EQ(FVDevice_Init(), -4);
  EXPECT_EQ(FVDevice_PlaySound(1), -5);
}

}  // namespace
