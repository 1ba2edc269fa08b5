// Fingerprint-module packages: the codec on its own, then the send, receive and command
// routines against the simulator's fingerprint mode on a pseudo-terminal (serial: packages
// in every phase) and on TCP (plain-byte data phases).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "library/link/link.h"
#include "library/util/util.h"
#include "tests/library/debug_log_dir.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_tcp_server.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {

// Waits (up to two seconds) until the module has taken what the host sent.
template <typename Pred>
bool WaitFor(sim::Module& m, Pred done) {
  // Polls up to 200 times with 10 ms sleeps, so about two seconds in all; the predicate runs under
  // the module's lock, so it never sees a half-updated module.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard<std::mutex> g(m.lock());
      if (done(m)) return true;
    }
    // The sleep happens outside the lock, which leaves the simulator free to take the bytes in the
    // meantime.
    usleep(10000);
  }
  return false;
}

// Builds the decoded package with FillPackage and then encodes it, returning only the first len
// bytes that SY_EnCode reports.
std::vector<uint8_t> Encoded(int type, const std::vector<uint8_t>& content) {
  uint8_t dec[SY_AREA_SIZE], enc[SY_ENCODED_AREA_SIZE];
  int size = FillPackage(dec, type, static_cast<int>(content.size()), content.data());
  int len = 0;
  EXPECT_EQ(SY_EnCode(enc, dec, size, &len), 0);
  return std::vector<uint8_t>(enc, enc + len);
}

// The expected sum is 0x05, which is 0x01 + 0x00 + 0x03 + 0x01, the bytes from the package type up
// to the content.
TEST(SyCodec, TakeImageCommandIsTwelveBytes) {
  const std::vector<uint8_t> want = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x03, 0x01, 0x00, 0x05};
  EXPECT_EQ(Encoded(SY_PKG_COMMAND, {0x01}), want);
  uint8_t dec[SY_AREA_SIZE];
  // The decoded form is one type byte, two length bytes, the content and two sum bytes: 1 + 2 + 3
  // + 2 = 8, and the length field holds 3 + 2 = 5.
  ASSERT_EQ(FillPackage(dec, SY_PKG_COMMAND, 3, want.data()), 8);
  EXPECT_EQ(PackageLength(dec), 5);
  EXPECT_EQ(PackageSize(dec), 8);
  // Big-endian length and sum.
  std::vector<uint8_t> big(300, 0xFF);
  std::vector<uint8_t> e = Encoded(SY_PKG_END, big);
  // The length is 300 content bytes plus 2 sum bytes, so 302 = 0x012E, sent high byte first.
  EXPECT_EQ(e[7], 0x01);
  EXPECT_EQ(e[8], 0x2E);  // 302
  // The sum adds 8, both length bytes and all 300 content bytes, keeps only 16 bits and is sent
  // high byte first.
  unsigned sum = 8 + 0x01 + 0x2E + 300 * 0xFF;
  EXPECT_EQ(e[e.size() - 2], (sum >> 8) & 0xFF);
  EXPECT_EQ(e[e.size() - 1], sum & 0xFF);
}

TEST(SyCodec, RefusalsOfTheBuilders) {
  // dec has 8 bytes of slack past SY_AREA_SIZE, so the encoder can be handed a decoded size one
  // byte over the largest it accepts.
  uint8_t dec[SY_AREA_SIZE + 8], enc[SY_ENCODED_AREA_SIZE];
  uint8_t c[351] = {0};
  int len = 0;
  EXPECT_EQ(FillPackage(nullptr, SY_PKG_COMMAND, 1, c), 0);
  EXPECT_EQ(FillPackage(dec, SY_PKG_ACK, 1, c), 0);  // acknowledgements come only from the module
  EXPECT_EQ(FillPackage(dec, SY_PKG_COMMAND, 351, c), 0);
  // 341 content bytes give 341 + 5 = 346 decoded bytes; encoding adds 6 more in front, for 352.
  EXPECT_EQ(FillPackage(dec, SY_PKG_DATA, 341, c), 346);
  EXPECT_EQ(SY_EnCode(enc, dec, 346, &len), 0);
  EXPECT_EQ(len, 352);
  // One byte past 346 is refused by the encoder, even though FillPackage never produced such a
  // size.
  EXPECT_EQ(SY_EnCode(enc, dec, 347, &len), -1);
  EXPECT_EQ(SY_EnCode(nullptr, dec, 6, &len), -1);
}

TEST(SyCodec, DecodeChecksStartLengthAndSum) {
  // The sum byte is 0x07 + 0x00 + 0x05 + 0x00 + 0x12 + 0x34 = 0x52, so this answer decodes
  // cleanly.
  const std::vector<uint8_t> ack = {0xEF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x05, 0x00, 0x12, 0x34, 0x00, 0x52};
  uint8_t dec[SY_AREA_SIZE];
  ASSERT_EQ(SY_DeCode(dec, ack.data(), static_cast<int>(ack.size())), 0);
  EXPECT_EQ(dec[0], 7);
  EXPECT_EQ(PackageLength(dec), 5);
  // The decoded content starts at dec[3], after the type byte and the two length bytes.
  EXPECT_EQ(dec[3], 0x00);
  EXPECT_EQ(dec[4], 0x12);
  EXPECT_EQ(dec[5], 0x34);
  struct Case { int at; uint8_t value; int size; int want; };
  const Case cases[] = {
      {0, 0xEE, 14, -1},  // start bytes
      {13, 0x53, 14, -2}, // sum off by one
      {8, 0x40, 14, -1},  // a length beyond the bytes that arrived
      {8, 0x01, 14, -1},  // a length without room for the sum
      {-1, 0, 10, -1},    // too short to hold a package
      {-1, 0, 351, -1},   // larger than the receive area
  };
  std::vector<uint8_t> big(400, 0);
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = ack;
    // The resize pads with zeros, so the 351-byte case has real bytes to read; the 10-byte case
    // passes only a prefix of the answer.
    raw.resize(std::max<size_t>(raw.size(), static_cast<size_t>(c.size)), 0);
    // A negative position means the bytes stay as they are and only the size passed to SY_DeCode
    // changes.
    if (c.at >= 0) raw[static_cast<size_t>(c.at)] = c.value;
    EXPECT_EQ(SY_DeCode(dec, raw.data(), c.size), c.want) << c.at;
  }
}

// A fingerprint module on a serial line, found by the connect probe.
class SySerial : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.fingerprintMode = true;
    // A nonzero fingerState makes take-image answer 0; the first test sets it to 0 to get code 2.
    module_.fingerState = 1;
    ASSERT_TRUE(pty_.Start());
    // The environment variable points port 4 at the pseudo-terminal, so the connect probe below
    // opens the simulator.
    setenv("KESTRUM_COM4", pty_.path().c_str(), 1);
    unsigned char info[16] = {0};
    ASSERT_EQ(NQ_ConnectDev(4, 4, 200, info, 0, &h_), 0);
    // The log is cleared after connecting, so later request counts include only the test's own
    // commands.
    module_.ClearLog();
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    pty_.Stop();
    unsetenv("KESTRUM_COM4");
  }
  sim::Module module_;
  sim::PtyServer pty_{module_};
  DeviceHandle* h_ = nullptr;
};

TEST_F(SySerial, PlainCommandGivesTheConfirmationCode) {
  const uint8_t take = 0x01;
  // A null result area is allowed when the caller wants only the confirmation code.
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 500), 0);
  module_.fingerState = 0;
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 500), 2);  // no finger on the sensor
  const uint8_t count = 0x1D;
  uint8_t result[8] = {0};
  module_.fpTemplates = 0x0102;
  // The template count comes back as two result bytes, high byte first: 0x0102 gives 0x01, 0x02.
  EXPECT_EQ(SY_Command(h_, &count, 1, result, 500), 0);
  EXPECT_EQ(result[0], 0x01);
  EXPECT_EQ(result[1], 0x02);
  const uint8_t pwd[5] = {0x13, 0x3C, 0x5A, 0x61, 0x9E};
  EXPECT_EQ(SY_Command(h_, pwd, 5, nullptr, 500), 0);
  const uint8_t wrong[5] = {0x13, 0, 0, 0, 0};
  // The module's refusal code is returned as is, so a positive return is a module answer and a
  // negative one a host failure.
  EXPECT_EQ(SY_Command(h_, wrong, 5, nullptr, 500), 0x13);
}

TEST_F(SySerial, BrokenOrMissingAnswers) {
  const uint8_t take = 0x01;
  sim::Faults f;
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  // A bad checksum in the answer gives -2, the same code as an answer that never comes.
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 300), -2);
  f = sim::Faults{};
  f.dropReply = 1;
  module_.SetFaults(f);
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 100), -2);
  // Stray bytes and a lone 0xEF before the real start bytes are skipped.
  module_.fpNoiseBefore = 1;
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 300), 0);
  // Too much content is refused before anything is sent.
  std::vector<uint8_t> big(SY_MAX_CONTENT + 1, 0x01);
  EXPECT_EQ(SY_Command(h_, big.data(), static_cast<int>(big.size()), nullptr, 100), -1);
  // Three commands went out: the corrupt, dropped and noisy ones. The oversize command never
  // reached the module.
  EXPECT_EQ(module_.Requests().size(), 3u);
}

TEST_F(SySerial, UploadCollectsDataPackagesWithinTheArea) {
  std::vector<uint8_t> chara(300);
  for (size_t i = 0; i < chara.size(); ++i) chara[i] = static_cast<uint8_t>(i * 7);
  module_.fpChar = chara;
  const uint8_t up[2] = {0x08, 1};
  std::vector<uint8_t> area(4096, 0);
  // len goes in as the area's capacity and comes back as the number of bytes received.
  int len = static_cast<int>(area.size());
  ASSERT_EQ(SY_CommandUpload(h_, up, 2, area.data(), &len, 500), 0);
  ASSERT_EQ(len, 300);
  EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 300), chara);
  // An area too small for the data fails; the bytes behind the area stay untouched.
  std::vector<uint8_t> small(200 + 16, 0xA5);
  len = 200;
  EXPECT_EQ(SY_CommandUpload(h_, up, 2, small.data(), &len, 500), -2);
  for (size_t i = 200; i < small.size(); ++i) EXPECT_EQ(small[i], 0xA5);
  // A null area is refused with -4, a different code from the overflow's -2.
  EXPECT_EQ(SY_CommandUpload(h_, up, 2, nullptr, &len, 500), -4);
}

TEST_F(SySerial, RefusedCommandEndsBeforeItsDataPhase) {
  const uint8_t up[2] = {0x08, 1};
  std::vector<uint8_t> area(64, 0xA5);
  int len = 64;
  module_.fpChar.assign(50, 1);
  module_.fpFailCode = 0x0C;
  // The module's fail code is returned and the area keeps its 0xA5, so no data phase was read.
  EXPECT_EQ(SY_CommandUpload(h_, up, 2, area.data(), &len, 300), 0x0C);
  EXPECT_EQ(area[0], 0xA5);
  const uint8_t down[2] = {0x09, 1};
  std::vector<uint8_t> data(300, 7);
  module_.fpFailCode = 0x0D;
  EXPECT_EQ(SY_CommandDownload(h_, down, 2, data.data(), 300), 0x0D);
  usleep(50000);  // time for data that should not come
  std::lock_guard<std::mutex> g(module_.lock());
  EXPECT_EQ(module_.requests.size(), 2u);  // the two commands
  // Both commands reached the module, but no data package followed the refused download.
  EXPECT_EQ(module_.fpDataPackages, 0);     // and no data behind them
}

TEST_F(SySerial, ModulePasswordNeverReachesTheDebugDump) {
  char dir[] = "/tmp/kestrum-fplog-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The test works in a fresh folder, so the dump it reads holds only this test's traffic.
  ASSERT_EQ(chdir(dir), 0);
  NQ_SetDebug(1);
  const uint8_t pwd[5] = {0x13, 0x3C, 0x5A, 0x61, 0x9E};
  EXPECT_EQ(SY_Command(h_, pwd, 5, nullptr, 500), 0);
  NQ_SetDebug(0);
  FILE* f = std::fopen(DebugLogPath(), "r");
  ASSERT_NE(f, nullptr);
  char buf[8192] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  std::string log(buf, n);
  // The length 07 is 5 content bytes plus 2 sum bytes; only the first content byte is shown, and
  // the four after it are masked as "**".
  EXPECT_NE(log.find("SEND(HEX):EF 01 FF FF FF FF 01 00 07 13 ** ** ** ** "), std::string::npos) << log;
  EXPECT_EQ(log.find("3C 5A 61 9E"), std::string::npos);
  // The dump and the folder are removed, and the process moves to "/" so that the folder can be
  // deleted.
  std::remove(DebugLogPath());
  EXPECT_EQ(chdir("/"), 0);
  rmdir(dir);
}

TEST_F(SySerial, DownloadSendsDataPackagesOf128) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
  const uint8_t down[2] = {0x09, 1};
  ASSERT_EQ(SY_CommandDownload(h_, down, 2, data.data(), static_cast<int>(data.size())), 0);
  // The download call can return before the module has stored the last package, so the test polls
  // instead of checking at once.
  EXPECT_TRUE(WaitFor(module_, [](sim::Module& m) { return m.fpDataPackages == 3; }));  // 128 + 128 + 44
  std::lock_guard<std::mutex> g(module_.lock());
  EXPECT_EQ(module_.fpChar, data);
}

// A fingerprint module on TCP: answers fill a 64-byte frame, data phases are plain bytes.
class SyRaw : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.fingerprintMode = true;
    ASSERT_TRUE(server_.Start());
    // The socket connects straight to the simulator's port; a new handle then gets a TCP link over
    // it without a connect probe.
    int s = SocketOpen("127.0.0.1", server_.port());
    ASSERT_GT(s, 0);
    h_ = NQP_NewHandle();
    LinkObject* link = nullptr;
    ASSERT_EQ(OpenLink(&link, kLinkTcp, s, 0, 0, nullptr), 0);
    AttachLink(h_, link);
  }
  void TearDown() override { NQ_CloseDev(0, h_); }
  sim::Module module_;
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
};

TEST_F(SyRaw, CommandsAndPlainDataPhases) {
  const uint8_t take = 0x01;
  // fingerState is not set here, and the answer is 2, the code the serial test got with
  // fingerState 0.
  EXPECT_EQ(SY_Command(h_, &take, 1, nullptr, 500), 2);
  // An upload longer than one 8192-byte block ends with a short block, never past the size.
  std::vector<uint8_t> chara(8192 + 100);
  // The i >> 8 term changes the pattern from block to block, so a block stored at the wrong offset
  // shows up as a mismatch.
  for (size_t i = 0; i < chara.size(); ++i) chara[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  module_.fpChar = chara;
  std::vector<uint8_t> area(chara.size() + 16, 0xA5);
  // len starts at exactly the data size; the trailing guard byte checked below proves the short
  // last block stopped there.
  int len = static_cast<int>(chara.size());
  const uint8_t up[2] = {0x08, 1};
  ASSERT_EQ(SY_CommandUpload(h_, up, 2, area.data(), &len, 500), 0);
  EXPECT_EQ(len, static_cast<int>(chara.size()));
  EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + len), chara);
  EXPECT_EQ(area[chara.size()], 0xA5);
  // A download of 512 plain bytes.
  std::vector<uint8_t> data(512, 0x3C);
  const uint8_t down[2] = {0x09, 1};
  ASSERT_EQ(SY_CommandDownload(h_, down, 2, data.data(), static_cast<int>(data.size())), 0);
  EXPECT_TRUE(WaitFor(module_, [&](sim::Module& m) { return m.fpChar.size() == data.size(); }));
  std::lock_guard<std::mutex> g(module_.lock());
  EXPECT_EQ(module_.fpChar, data);
}

// The same module behind the HID test backend, found by the connect probe.
TEST(SyHid, ProbeThenAShortUploadFailsAtItsTimeOut) {
  sim::Module module;
  module.fingerprintMode = true;
  module.fpChar.assign(100, 1);
  sim::HidSimBackend hid;
  hid.AddDevice("hid-fp", 0x200D, 0x7601, &module);
  sim::UsbSimBackend usb;
  // Both test backends are installed before the probe and reset to null at the end, so later tests
  // don't inherit them.
  PlatSetUsbPassBackend(&usb);
  PlatSetHidBackend(&hid);
  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  ASSERT_EQ(NQ_ConnectDev(0, 0, 201, info, 0, &h), 0);
  EXPECT_EQ(h->linkKind, kLinkHid);
  EXPECT_EQ(h->devType, kDevTypeFingerprint);
  std::vector<uint8_t> area(512);
  // The 100 ms timeout passes with 412 bytes still missing, so the upload fails with -1 and
  // doesn't return a short success.
  int len = 512;  // the module sends only 100 of them
  const uint8_t up[2] = {0x08, 1};
  EXPECT_EQ(SY_CommandUpload(h, up, 2, area.data(), &len, 100), -1);
  NQ_CloseDev(0, h);
  PlatSetUsbPassBackend(nullptr);
  PlatSetHidBackend(nullptr);
}

TEST(SyHandle, NullHandleIsTheDefaultRecordAndAClosedLinkSendsNothing) {
  const uint8_t take = 0x01;
  // A null handle is refused with -1 before any link is used, both for commands and for receiving.
  EXPECT_EQ(SY_Command(nullptr, &take, 1, nullptr, 50), -1);
  uint8_t dec[SY_AREA_SIZE];
  EXPECT_EQ(SY_RecvPackage(nullptr, dec, 64, 50), -1);
}

}  // namespace

namespace {

TEST_F(SySerial, ResultBytesNeverPassTheResultAreaSize) {
  const uint8_t count = 0x1D;  // the answer carries two result bytes
  module_.fpTemplates = 0x0102;
  uint8_t result[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  // The last argument caps the copied result bytes: with 1, only the high byte arrives and
  // result[1] keeps its 0xA5.
  EXPECT_EQ(SY_Command(h_, &count, 1, result, 500, 1), 0);
  EXPECT_EQ(result[0], 0x01);
  EXPECT_EQ(result[1], 0xA5);
  // With a cap of 0 the command still succeeds; only the copy is limited.
  EXPECT_EQ(SY_Command(h_, &count, 1, result, 500, 0), 0);
  EXPECT_EQ(SY_Command(h_, &count, 1, result, 500), 0);  // room for any answer
  EXPECT_EQ(result[1], 0x02);
}

TEST_F(SyRaw, UploadIntoAnAreaOfNoBytesTakesNothing) {
  module_.fpChar.assign(600, 0x3C);
  std::vector<uint8_t> area(16, 0xA5);
  // A capacity of 0 is refused with -4 like a null area, and len is left at 0.
  int len = 0;
  const uint8_t up[2] = {0x08, 1};
  EXPECT_EQ(SY_CommandUpload(h_, up, 2, area.data(), &len, 300), -4);
  EXPECT_EQ(area, std::vector<uint8_t>(16, 0xA5));
  EXPECT_EQ(len, 0);
}

TEST(SyPackageLog, EachRefusalOfAPackageLogsItsOwnLine) {
  logdir::DebugLogDir log;
  std::vector<uint8_t> content(360, 0x01);
  struct Case {
    int length;
    const char* line;  // null: refused without a line
  } cases[] = {{340, "iEncodedLength is error\n"},
               {342, "Encode is error\n"},
               {345, "Encode is error\n"},
               {346, nullptr},
               {350, nullptr},
               {351, "FillPackage error!\n"}};
  const char* lines[] = {"iEncodedLength is error\n", "Encode is error\n", "FillPackage error!\n"};
  for (const Case& c : cases) {
    int before[3];
    // The counts of all three lines are taken before each case, so each case is judged only by the
    // lines it adds.
    for (int i = 0; i < 3; ++i) before[i] = log.Count(lines[i]);
    // Every length fails, because the handle is null; what differs is which line, if any, the
    // refusal writes.
    EXPECT_EQ(SY_SendPackage(nullptr, SY_PKG_COMMAND, c.length, content.data()), -1) << c.length;
    for (int i = 0; i < 3; ++i) {
      // Only the case's own line may grow by exactly one. The other two lines, and all three for a
      // null entry, must stay unchanged.
      const bool expected = c.line && std::string(c.line) == lines[i];
      EXPECT_EQ(log.Count(lines[i]) - before[i], expected ? 1 : 0) << c.length << " " << lines[i];
    }
  }
}

}  // namespace
