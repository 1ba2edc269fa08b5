// Fingerprint-module command texts against the simulated module with its template
// library, over a serial line (data in packages) and over TCP (plain-byte data phases).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "library/link/link.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

// Reserves three bytes per four characters plus four, then shrinks the vector to the count
// DecodeBase64 returns.
std::vector<uint8_t> FromBase64(const std::string& text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 4);
  out.resize(static_cast<size_t>(DecodeBase64(text.c_str(), out.data(), static_cast<int>(text.size()))));
  return out;
}

// Reserves four characters per three bytes plus 8 for a final partial group: 4096 bytes get 5468
// characters against the 5464 they encode to.
std::string ToBase64(const std::vector<uint8_t>& bytes) {
  std::string out(bytes.size() / 3 * 4 + 8, '\0');
  out.resize(static_cast<size_t>(EncodeBase64(bytes.data(), &out[0], static_cast<int>(bytes.size()))));
  return out;
}

// Reads the file byte by byte; a file that cannot be opened yields an empty vector, which tests
// take to mean nothing was written.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> b;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return b;
}

enum class Link { Serial, Tcp };

// Each test runs once over a pseudo-terminal serial line and once over TCP. Both paths end in a
// DeviceHandle of the fingerprint type that is registered under a text-API handle, and that handle
// is the one the commands use.
class SynoCmd : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    module_.fingerprintMode = true;
    module_.fpStore.enabled = true;
    module_.fingerState = 1;
    module_.placedFinger = 7;
    if (GetParam() == Link::Serial) {
      ASSERT_TRUE(pty_.Start());
      // Points COM port 5 at the pseudo-terminal, so NQ_ConnectDev with port 5 opens the
      // simulator.
      setenv("KESTRUM_COM5", pty_.path().c_str(), 1);
      unsigned char info[16] = {0};
      ASSERT_EQ(NQ_ConnectDev(5, 4, 200, info, 0, &h_), 0);
      ASSERT_EQ(h_->devType, kDevTypeFingerprint);
    } else {
      // The TCP path runs no connect probe, so the handle and its link are built by hand and the
      // device type is set directly.
      ASSERT_TRUE(tcp_.Start());
      int s = SocketOpen("127.0.0.1", tcp_.port());
      ASSERT_GT(s, 0);
      h_ = NQP_NewHandle();
      LinkObject* link = nullptr;
      ASSERT_EQ(OpenLink(&link, kLinkTcp, s, 0, 0, nullptr), 0);
      AttachLink(h_, link);
      h_->devType = kDevTypeFingerprint;
    }
    handle_ = RegisterFvHandle(h_, FvRecordKind::Device);
    // Cmd uses this handle, and 0 or below means registration failed.
    ASSERT_GT(handle_, 0);
    // Drops the connect traffic so Sent counts only the test's own commands.
    module_.ClearLog();
  }
  void TearDown() override {
    // The text handle is unregistered before the device handle it refers to is closed.
    UnregisterFvHandle(handle_);
    if (h_) NQ_CloseDev(0, h_);
    pty_.Stop();
    tcp_.Stop();
    unsetenv("KESTRUM_COM5");
  }
  int Cmd(const char* text, char* buf = nullptr) { return FP_SynoCmd(handle_, text, buf); }
  // Takes an image of the placed finger into characteristic buffer id.
  void Capture(int id) {
    ASSERT_EQ(Cmd("PS_GETIMAGE"), 0);
    ASSERT_EQ(Cmd(("PS_GENCHAR:" + std::to_string(id)).c_str()), 0);
  }
  // Enrols the placed finger at page.
  void Enrol(int page) {
    Capture(1);
    Capture(2);
    ASSERT_EQ(Cmd("PS_REGMODEL"), 0);
    ASSERT_EQ(Cmd(("PS_STORECHAR:1," + std::to_string(page)).c_str()), 0);
  }
  size_t Pages() {
    // The store is changed by the server thread, so it is read under the module lock.
    std::lock_guard<std::mutex> g(module_.lock());
    return module_.fpStore.pages.size();
  }
  size_t Sent() { return module_.Requests().size(); }

  sim::Module module_;
  sim::PtyServer pty_{module_};
  sim::TcpServer tcp_{module_};
  DeviceHandle* h_ = nullptr;
  int handle_ = 0;
};

TEST_P(SynoCmd, EnrolSearchMatchAndTheLibrary) {
  Enrol(5);
  module_.placedFinger = 9;
  Enrol(6);
  char buf[300];
  std::memset(buf, 0, sizeof buf);
  // The return value and the text both give the template count.
  EXPECT_EQ(Cmd("PS_VALIDTEMPLETENUM", buf), 2);
  EXPECT_STREQ(buf, "2");
  std::memset(buf, 'x', sizeof buf);
  // Filled with 'x' beforehand so a missing terminator shows at buf[256]. Each of the 256
  // characters is one page, and pages 5 and 6 read '1'.
  EXPECT_EQ(Cmd("PS_READINDEXTABLE", buf), 2);
  std::string table(buf, 256);
  EXPECT_EQ(table, std::string(5, '0') + "11" + std::string(249, '0'));
  EXPECT_EQ(buf[256], 'x');  // 256 characters, no terminator

  // A new capture of finger 7 is found at page 5 (the result is page + 1).
  module_.placedFinger = 7;
  Capture(1);
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(Cmd("PS_SEARCH:1,0,100", buf), 6);
  int page = -1, score = -1;
  ASSERT_EQ(std::sscanf(buf, "PAGEID:%d,MATCHSCORE:%d\r\n", &page, &score), 2);
  EXPECT_EQ(page, 5);
  EXPECT_GE(score, 50);
  EXPECT_EQ(std::string(buf).substr(std::string(buf).size() - 2), "\r\n");
  // Outside the searched range it is not found, and buf keeps what it held.
  std::strcpy(buf, "kept");
  // Searching from page 6 leaves out page 5, so -0x09 comes back and buf is left untouched.
  EXPECT_EQ(Cmd("PS_SEARCH:1,6,10", buf), -0x09);
  EXPECT_STREQ(buf, "kept");

  // 1:1 between the two buffers: page 5 loaded into buffer 2.
  EXPECT_EQ(Cmd("PS_LOADCHAR:2,5"), 0);
  EXPECT_EQ(Cmd("PS_MATCH", buf), 0);
  EXPECT_EQ(std::sscanf(buf, "MATCHSCORE:%d", &score), 1);
  EXPECT_GE(score, 50);
  // Another finger: the code, and still the score text.
  EXPECT_EQ(Cmd("PS_LOADCHAR:2,6"), 0);
  std::strcpy(buf, "old");
  // A mismatch returns -0x08 yet still overwrites buf with the score text.
  EXPECT_EQ(Cmd("PS_MATCH", buf), -0x08);
  EXPECT_EQ(std::strncmp(buf, "MATCHSCORE:", 11), 0);
  EXPECT_EQ(Cmd("PS_LOADCHAR:2,7"), -0x0C);  // an empty page

  // Deletes one page from page 5, which leaves page 6.
  EXPECT_EQ(Cmd("PS_DELCHAR:5,1"), 0);
  EXPECT_EQ(Pages(), 1u);
  EXPECT_EQ(Cmd("PS_EMPTY"), 0);
  EXPECT_EQ(Pages(), 0u);
  EXPECT_EQ(Cmd("PS_VALIDTEMPLETENUM"), 0);
}

TEST_P(SynoCmd, CharacteristicsUpAndDown) {
  Capture(1);
  std::vector<uint8_t> want;
  {
    std::lock_guard<std::mutex> g(module_.lock());
    want = module_.fpStore.buffers[1];
  }
  std::vector<char> buf(8192, 'x');
  // The 512 after the buffer id is the text length; with 0, as in the next call, the text is
  // empty.
  EXPECT_EQ(Cmd("PS_UPCHAR:1,512", buf.data()), 0);
  EXPECT_EQ(FromBase64(buf.data()), want);
  EXPECT_EQ(Cmd("PS_UPCHAR", buf.data()), 0);  // text length 0 by default: an empty text
  EXPECT_STREQ(buf.data(), "");
  // Buffer 2 is empty: the module refuses; on links without an acknowledgement before the
  // data the refusal is not the 4096 bytes awaited.
  EXPECT_EQ(Cmd("PS_UPCHAR:2,512", buf.data()), GetParam() == Link::Serial ? -0x0D : -1);

  // The characteristic goes back into buffer 2 and matches buffer 1.
  std::string text = ToBase64(want);
  std::vector<char> in(text.begin(), text.end());
  in.push_back(0);
  EXPECT_EQ(Cmd("PS_DOWNCHAR:2", in.data()), 0);
  char score[64] = {0};
  EXPECT_EQ(Cmd("PS_MATCH", score), 0);
  // Matching a characteristic against itself gives 253 on the simulator.
  EXPECT_STREQ(score, "MATCHSCORE:253\r\n");
}

TEST_P(SynoCmd, ParametersNotepadAndModuleTexts) {
  uint8_t para[40];
  std::memset(para, 0xA5, sizeof para);
  EXPECT_EQ(Cmd("PS_READSYSPARA", reinterpret_cast<char*>(para)), 0);
  EXPECT_EQ(para[4] << 8 | para[5], 300);  // library size
  EXPECT_EQ(para[7], 3);                    // security level
  EXPECT_EQ(para[16], 0xA5);                // 16 bytes, nothing behind them
  // Register 5 holds the security level that para[7] reads back; register 9 is refused with -0x1A.
  EXPECT_EQ(Cmd("PS_WRITEREG:5,4"), 0);
  EXPECT_EQ(Cmd("PS_READSYSPARA", reinterpret_cast<char*>(para)), 0);
  EXPECT_EQ(para[7], 4);
  EXPECT_EQ(Cmd("PS_WRITEREG:9,1"), -0x1A);

  // 32 characters and the terminator; only 32 bytes are compared on read-back.
  char note[33] = "0123456789abcdefghijklmnopqrstuv";
  EXPECT_EQ(Cmd("PS_WRITENOTEPAD:3", note), 0);
  char back[40];
  std::memset(back, 0, sizeof back);
  EXPECT_EQ(Cmd("PS_READNOTEPAD:3", back), 0);
  EXPECT_EQ(std::string(back, 32), std::string(note, 32));
  EXPECT_EQ(Cmd("PS_WRITENOTEPAD:3"), 5);  // no buf: a positive 5, nothing sent

  char sn[40] = {0};
  EXPECT_EQ(Cmd("PS_GETCHIPSN", sn), 0);
  EXPECT_STREQ(sn, "SYFP-CHIP-0001-SIM-2026");
  EXPECT_EQ(Cmd("PS_CANCEL"), 0);
  EXPECT_EQ(Cmd("PS_SLEEP"), 0);
  std::vector<char> page(512, 0);
  EXPECT_EQ(Cmd("PS_READINFPAGE", page.data()), 0);
  EXPECT_EQ(std::string(page.data() + 28), "SYNOSIM");
  // Without a buffer, reading the information page returns -4 instead of a module result.
  EXPECT_EQ(Cmd("PS_READINFPAGE"), -4);

  EXPECT_EQ(Cmd("PS_VFYPWD"), 0);
  // The password setter takes no handle, so the value is put back before later tests run.
  SY_SetModulePassword(0x01020304);
  EXPECT_EQ(Cmd("PS_VFYPWD"), -0x13);
  SY_SetModulePassword(0x3C5A619E);
  // The lock is held until the end of the test, covering both checks of the module's counters.
  std::lock_guard<std::mutex> g(module_.lock());
  EXPECT_EQ(module_.fpStore.cancels, 1);
  EXPECT_TRUE(module_.fpStore.sleeping);
}

TEST_P(SynoCmd, ImageAsBase64BmpAndJpeg) {
  ASSERT_EQ(Cmd("PS_GETIMAGE"), 0);
  uint32_t capture;
  {
    std::lock_guard<std::mutex> g(module_.lock());
    capture = module_.fpStore.imageCapture;
  }
  std::vector<uint8_t> px = sim::FpImage(7, capture);
  // The serial line carries four bits a pixel, so the low nibble is cleared from what is expected.
  if (GetParam() == Link::Serial)  // four bits a pixel on the line
    for (uint8_t& p : px) p &= 0xF0;
  // 73728 bytes is 256 x 288 pixels; its Base64 is 98304 characters, and 16 more are left spare.
  std::vector<char> buf(73728 / 3 * 4 + 16, 0);
  ASSERT_EQ(Cmd("PS_UPIMAGE", buf.data()), 0);
  std::vector<uint8_t> got = FromBase64(buf.data());
  ASSERT_EQ(got.size(), 73728u);
  // Row y of the picture is row 287 - y of the upload.
  for (int y = 0; y < 288; ++y)  // bottom row first
    ASSERT_EQ(0, std::memcmp(got.data() + (287 - y) * 256, px.data() + y * 256, 256)) << y;

  char dir[] = "/tmp/kestrum-upimage-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string bmp = std::string(dir) + "/finger.bmp", jpg = std::string(dir) + "/finger.JPG";
  std::vector<char> name(bmp.begin(), bmp.end());
  name.push_back(0);
  // Given a path ending in .bmp, the call writes a file instead of Base64 text. Offset 28 of a BMP
  // holds bits per pixel, 8 here, and the pixel rows begin at 1078.
  ASSERT_EQ(Cmd("PS_UPIMAGE", name.data()), 0);
  std::vector<uint8_t> file = ReadFile(bmp);
  ASSERT_EQ(file.size(), 1078u + 73728u);  // headers, grey palette, rows of 256
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[28], 8);
  EXPECT_EQ(0, std::memcmp(file.data() + 1078, got.data(), 73728));
  name.assign(jpg.begin(), jpg.end());
  name.push_back(0);
  // The .JPG ending gives a JPEG, checked by its start-of-image marker FF D8.
  ASSERT_EQ(Cmd("PS_UPIMAGE", name.data()), 0);
  file = ReadFile(jpg);
  ASSERT_GT(file.size(), 100u);
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xD8);
  // A file that cannot be opened is skipped.
  EXPECT_EQ(Cmd("PS_UPIMAGE", const_cast<char*>("/nonexistent-dir/x.jpg")), 0);
  std::remove(bmp.c_str());
  std::remove(jpg.c_str());
  rmdir(dir);
}

TEST_P(SynoCmd, RawPackagesOutAndIn) {
  EXPECT_EQ(Cmd("PS_SEND_PACKAGE:1D"), 0);  // the template count, answer not read
  char hex[800] = {0};
  EXPECT_EQ(Cmd("PS_RECV_PACKAGE:300", hex), 0);
  EXPECT_STREQ(hex, "0700050000" "00");  // type 7, length 5, code 0, count 0
  EXPECT_EQ(Cmd("PS_RECV_PACKAGE:100", hex), -1);  // nothing more comes
}

TEST_P(SynoCmd, BadTextsAndParametersLeaveTheModuleAlone) {
  Enrol(5);
  module_.ClearLog();
  std::vector<char> big(8000, 0);
  // 4097 bytes, one more than a characteristic holds, makes DOWNCHAR refuse the text.
  std::string longChar = ToBase64(std::vector<uint8_t>(4097, 1));
  std::memcpy(big.data(), longChar.data(), longChar.size());
  char buf[64] = "untouched";
  struct Case {
    const char* text;
    char* buf;
    int want;
  };
  // -16 for a name not in the table (no prefix, empty text or lower case), -5 for a number out of
  // range or an oversized text or package, -4 for an empty DOWNCHAR text, and -1 for DOWNIMAGE
  // without a buffer. The package text holds 37 bytes.
  const Case cases[] = {
      {"GETIMAGE", buf, -16},
      {"", buf, -16},
      {"ps_getimage", buf, -16},
      {"PS_STORECHAR:1,-1", nullptr, -5},
      {"PS_STORECHAR:1,65536", nullptr, -5},
      {"PS_STORECHAR:256,1", nullptr, -5},
      {"PS_SEARCH:1,0,99999999999999", buf, -5},
      {"PS_DELCHAR:-1,1", nullptr, -5},
      {"PS_UPCHAR:1,4097", buf, -5},
      {"PS_UPCHAR:1,-3", buf, -5},
      {"PS_DOWNCHAR:1", nullptr, -5},
      {"PS_DOWNCHAR:1", big.data(), -5},
      {"PS_DOWNCHAR:1", const_cast<char*>(""), -4},
      {"PS_WRITEREG:256,1", nullptr, -5},
      {"PS_SEND_PACKAGE:" "0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324" "25", nullptr, -5},
      {"PS_DOWNIMAGE", nullptr, -1},
      {"PS_RECV_PACKAGE:-5", buf, -5},
  };
  for (const Case& c : cases) EXPECT_EQ(Cmd(c.text, c.buf), c.want) << c.text;
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(Sent(), 0u);  // none of them reached the module
  EXPECT_EQ(Pages(), 1u);
  // A null text, a handle not in the table and handle 0 all give -1.
  EXPECT_EQ(FP_SynoCmd(handle_, nullptr, buf), -1);
  EXPECT_EQ(FP_SynoCmd(handle_ + 1, "PS_GETIMAGE", buf), -1);  // not in the table
  EXPECT_EQ(FP_SynoCmd(0, "PS_GETIMAGE", buf), -1);
}

TEST_P(SynoCmd, FirstNameOfTheTableDecidesAndDefaultsFillGaps) {
  // "PS_EMPTY" stands first in the text, "PS_GETIMAGE" first in the table.
  Enrol(2);
  module_.ClearLog();
  // The table is searched in its own order, so PS_GETIMAGE runs, and the page is kept because
  // PS_EMPTY did not run.
  EXPECT_EQ(Cmd("PS_EMPTY then PS_GETIMAGE"), 0);
  EXPECT_EQ(Pages(), 1u);
  EXPECT_EQ(Cmd("PS_SEARCH"), -0x09);  // buffer 1, first page 0, count 0: nothing searched
  std::vector<sim::Request> r = module_.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].packet.command, 0x01);
  // Search data: 0x04, buffer 1, then first page 0 and count 0 as two bytes each.
  const uint8_t search[6] = {0x04, 1, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(r[1].packet.data, search, 6));
}

TEST_P(SynoCmd, ModuleCodesAndLostAnswers) {
  module_.placedFinger = 0;
  EXPECT_EQ(Cmd("PS_GETIMAGE"), -2);  // the code for no finger reads as -2
  module_.placedFinger = 7;
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.fpFailCode = 0x21;
  }
  // A failure code from the module comes back negated: 0x21 becomes -0x21.
  EXPECT_EQ(Cmd("PS_GETENROLLIMAGE"), -0x21);
  sim::Faults f;
  // One reply is dropped: the match returns -2, and buf still gets a score of 0.
  f.dropReply = 1;
  module_.SetFaults(f);
  char buf[64] = "x";
  EXPECT_EQ(Cmd("PS_MATCH", buf), -2);
  EXPECT_STREQ(buf, "MATCHSCORE:0\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, SynoCmd, ::testing::Values(Link::Serial, Link::Tcp),
                         [](const ::testing::TestParamInfo<Link>& i) { return i.param == Link::Serial ? "Serial" : "Tcp"; });

// On the serial line: the image download is 288 packages, and a module's over-long answer
// never reaches past what the command's result is.
TEST(SynoCmdSerialOnly, DownImageAndOverlongAnswers) {
  sim::Module module;
  module.fingerprintMode = true;
  module.fpStore.enabled = true;
  sim::PtyServer pty(module);
  ASSERT_TRUE(pty.Start());
  setenv("KESTRUM_COM6", pty.path().c_str(), 1);
  // Opened as the text API opens any module: the connect probe finds the fingerprint module.
  const int handle = FV_ConnectDev("COM:6,BAUD:57600", nullptr);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(FindFvDevice(handle)->devType, kDevTypeFingerprint);
  char buf[8] = "x";
  ASSERT_EQ(FP_SynoCmd(handle, "PS_DOWNIMAGE", buf), 0);
  // The download returns before the module has taken every package, so this polls for up to 200 x
  // 10 ms until all 288 arrive.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> g(module.lock());
      if (module.fpDataPackages >= 288) break;
    }
    usleep(10000);
  }
  {
    std::lock_guard<std::mutex> g(module.lock());
    EXPECT_EQ(module.fpDataPackages, 288);
    // Answers now carry 200 extra bytes. The notepad read still writes only 32 bytes (index 31 is
    // 0, index 32 is untouched), and the 16-byte parameter read also stops short of index 32.
    module.fpStore.answerPad = 200;
  }
  std::vector<uint8_t> area(300, 0xA5);
  EXPECT_EQ(FP_SynoCmd(handle, "PS_READNOTEPAD:1", reinterpret_cast<char*>(area.data())), 0);
  EXPECT_EQ(area[31], 0);
  EXPECT_EQ(area[32], 0xA5);
  EXPECT_EQ(FP_SynoCmd(handle, "PS_READSYSPARA", reinterpret_cast<char*>(area.data())), 0);
  EXPECT_EQ(area[32], 0xA5);
  EXPECT_EQ(FV_CloseDev(handle), 0);
  unsetenv("KESTRUM_COM6");
}

TEST(SynoCmdParams, NumbersBehindTheName) {
  struct Case {
    const char* text;
    int want;
    long long v0, v1;
  };
  // Numbers follow a colon, separated by commas, and spaces and a sign are allowed. Parsing stops
  // at the first text that is not a number, and the count read is returned. Values not read stay
  // at 0, and 23 nines come back as 1 << 40.
  const Case cases[] = {
      {":1,2", 2, 1, 2},      {":  7, -3", 2, 7, -3}, {":5", 1, 5, 0},         {"", 0, 0, 0},
      {"5", 0, 0, 0},         {":x", 0, 0, 0},        {":3,", 1, 3, 0},        {":+4,y", 1, 4, 0},
      {":99999999999999999999999", 1, 1LL << 40, 0},
  };
  for (const Case& c : cases) {
    long long v[2] = {0, 0};
    EXPECT_EQ(SY_ReadTextNumbers(c.text, 2, v), c.want) << c.text;
    EXPECT_EQ(v[0], c.v0) << c.text;
    EXPECT_EQ(v[1], c.v1) << c.text;
  }
  // A null text with a null array reads nothing and returns 0.
  EXPECT_EQ(SY_ReadTextNumbers(nullptr, 2, nullptr), 0);
}

}  // namespace
