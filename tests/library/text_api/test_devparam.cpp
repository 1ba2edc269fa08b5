// Device parameters through one text: a classic module (one command per setting), a
// networked model (its 736-byte settings block) and a fingerprint module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/fingerprint/sy_package.h"
#include "library/text_api/text_api.h"
#include "library/text_api/text_devparam.h"
#include "tests/library/text_api/fv_fixture.h"
#include "tools/simulator/sim_pty_server.h"

namespace {

// Reads the text into a zeroed buffer of kDevParamTextSize bytes and checks that the returned
// count is positive and equals the text's length, so the count is the length without the
// terminator.
std::string GetParam(int handle) {
  std::vector<char> out(kDevParamTextSize, 0);
  int n = FV_GetDevParam(handle, out.data());
  EXPECT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), std::strlen(out.data()));
  return out.data();
}

// Tests wrap items in commas, such as ",VOLUME:5,", so that one key cannot match inside another
// key or value.
bool Has(const std::string& text, const std::string& item) { return text.find(item) != std::string::npos; }

using DevParamClassic = fvtest::FvConnected;

TEST_F(DevParamClassic, ReadShowsTheModulesReplies) {
  module_.settings.volume = 4;
  // The stored volume 4 is shown as 5.
  EXPECT_EQ(GetParam(handle_),
            "DEVNAME:NQ-SIM,SN:SIM20260001,MAXUSER:1000,USER:0,VER:2.03,DEVID:1,BAUD:115200,SECURITY:2,"
            "FINGERTIMEOUT:10,REENROLLCHECK:1,ONEFINGERCHECK:1,VOLUME:5,HW_TYPE:1");
  module_.settings.volume = 16;  // no valid volume
  module_.settings.baudIndex = 9;  // no rate of the table
  // Stored values outside their range are shown as 0 rather than refused.
  std::string t = GetParam(handle_);
  EXPECT_TRUE(Has(t, ",VOLUME:0,")) << t;
  EXPECT_TRUE(Has(t, ",BAUD:0,")) << t;
}

TEST_F(DevParamClassic, OneCommandPerSettingThenReadBack) {
  // Each accepted key yields its own request, and the name comes last in a separate command.
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:5,DEVID:7,BAUD:57600,SECURITY:7,FINGERTIMEOUT:20,REENROLLCHECK:3,"
                                    "ONEFINGERCHECK:0,DEVNAME:Lobby"),
            0);
  std::vector<sim::Request> r = module_.Requests();
  // Each row holds the command and its first data byte; the 0x4B row also checks a second byte.
  // Sent values need not match the text: volume 5 goes out as 4, BAUD:57600 as 3, SECURITY:7 as 2
  // and REENROLLCHECK:3 as 1.
  const uint8_t want[][3] = {{0x4B, 6, 4}, {0x05, 7, 0}, {0x06, 3, 0}, {0x07, 2, 0},
                             {0x08, 20, 0}, {0x09, 1, 0}, {0x0D, 0, 0}};
  // Seven setting commands plus one for the name.
  ASSERT_EQ(r.size(), 8u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r[i].packet.command, want[i][0]) << i;
    EXPECT_EQ(r[i].packet.data[0], want[i][1]) << i;
    if (want[i][0] == 0x4B) {
      EXPECT_EQ(r[i].packet.data[1], want[i][2]);
    }
  }
  EXPECT_EQ(r[7].packet.command, 0x34);
  // The name travels in a 16-byte field and is read back as a terminated string.
  EXPECT_EQ(r[7].packet.length, 16);
  EXPECT_STREQ(reinterpret_cast<const char*>(r[7].packet.data), "Lobby");
  EXPECT_EQ(module_.devName, "Lobby");
  std::string t = GetParam(handle_);
  // Read-back shows what the module kept, such as SECURITY:2 and REENROLLCHECK:1, not the values
  // that were written.
  for (const char* item : {",DEVID:7,", ",BAUD:57600,", ",SECURITY:2,", ",FINGERTIMEOUT:20,", ",REENROLLCHECK:1,",
                           ",ONEFINGERCHECK:0,", ",VOLUME:5,"})
    EXPECT_TRUE(Has(t, item)) << item << " in " << t;
  // VOLUME:0 sends 15; a name of 16 characters is skipped.
  module_.ClearLog();
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:0,DEVNAME:0123456789abcdef"), 0);
  r = module_.Requests();
  // Only the volume command goes out, because the 16-character name sends nothing.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].packet.data[1], 15);
}

TEST_F(DevParamClassic, FactoryAndResetTakeTheWholeText) {
  // With FACTORY in the text, the only request is one 0x04 with no data, and VOLUME:3 is not sent.
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:3,FACTORY,RESET"), 0);
  // With RESET, the only request is one 0x0C with 16 data bytes; DEVID:9 is dropped, so the
  // address stays 1.
  ASSERT_EQ(FV_SetDevParam(handle_, "RESET,DEVID:9"), 0);
  std::vector<sim::Request> r = module_.Requests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].packet.command, 0x04);
  EXPECT_EQ(r[0].packet.length, 0);
  EXPECT_EQ(r[1].packet.command, 0x0C);
  EXPECT_EQ(r[1].packet.length, 16);
  EXPECT_EQ(module_.resets, 1);
  EXPECT_EQ(module_.address, 1);
}

TEST_F(DevParamClassic, RefusedTextsSendNothing) {
  struct Case {
    int handle;
    const char* text;
    int want;
  };
  // Out-of-range or negative values, a null text and an unknown handle all return -1. Unknown keys
  // and an empty text return 0.
  const Case cases[] = {
      {handle_, "DEVID:300", -1},           // would be stored as 44
      {handle_, "VOLUME:3,FINGERTIMEOUT:-1", -1},
      {handle_, "REENROLLCHECK:-2", -1},
      {handle_, nullptr, -1},
      {handle_ + 1, "VOLUME:3", -1},
      {handle_, "COLOR:3,SPEED:9", 0},      // unknown keys change nothing
      {handle_, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FV_SetDevParam(c.handle, c.text), c.want) << (c.text ? c.text : "null");
  // No case sends a request, including the ones that return 0.
  EXPECT_TRUE(module_.Requests().empty());
  std::vector<char> out(kDevParamTextSize, 0);
  EXPECT_EQ(FV_GetDevParam(handle_, nullptr), -1);
  EXPECT_EQ(FV_GetDevParam(handle_ + 1, out.data()), -1);
}

TEST_F(DevParamClassic, FailedParameterReplyLeavesTheOutputAlone) {
  // The module fails the 0x03 request with code 5, and the read returns that code negated.
  module_.SetHandler(0x03, [](sim::Module& m, const sim::Packet&) { m.Fail(5); });
  char out[64] = "kept";
  EXPECT_EQ(FV_GetDevParam(handle_, out), -5);
  // On failure the caller's buffer keeps its old content.
  EXPECT_STREQ(out, "kept");
}

// A networked model: the serial number's character 13 is 'A'.
class DevParamNetworked : public fvtest::FvConnected {
 protected:
  void SetUp() override {
    // The module is made networked before the base fixture's SetUp, which fills rec_.
    sim::MakeNetworked(module_);
    fvtest::FvConnected::SetUp();
    ASSERT_EQ(rec_->serialNumber[13], 'A');
    // A snapshot of the starting block, for comparing after writes.
    block_ = Block();
  }
  std::vector<uint8_t> Block() {
    // The copy is taken under the module's lock.
    std::lock_guard<std::mutex> g(module_.lock());
    return module_.paramBlock;
  }
  int Writes() {
    std::lock_guard<std::mutex> g(module_.lock());
    return module_.paramBlockWrites;
  }
  std::vector<uint8_t> block_;  // as the module started
};

TEST_F(DevParamNetworked, ReadShowsTheBlock) {
  std::string t = GetParam(handle_);
  // rfind with position 0 succeeds only at offset 0, so this checks a prefix.
  EXPECT_EQ(t.rfind("DEVNAME:NQ-SIM,SN:NQNET-SIM-001A,MAXUSER:1000,USER:0,SDMAXUSER:5000,SDUSER:34,CARDMAXUSER:1000,"
                    "CARDUSER:12,VER:V3.1.07(NET-2026-12-15-),DEVID:1,BAUD:115200,SECURITY:2,",
                    0),
            0u)
      << t;
  for (const char* item : {",HW_TYPE:1,NET_MODE:1,NET_IP:192.168.1.88,NET_GW:192.168.1.1,NET_PORT:5005,NET_DHCP:0,",
                           "NET_SERVER_IP:192.168.1.10,NET_SERVER_PORT:8080,WIFI_MODE:2,WIFI_IP:10.0.0.5,",
                           "WIFI_GW:10.0.0.1,WIFI_PORT:6006,WIFI_DHCP:1,VERIFY_MODE:0,OPENDOOR_MODE:1,TWO_INTERVAL:5,"
                           "RELAY_DELAY:3,"})
    EXPECT_TRUE(Has(t, item)) << item << " in " << t;
  // Unlike the classic text, the networked text ends with a comma.
  EXPECT_EQ(t.back(), ',');
}

TEST_F(DevParamNetworked, WritesTheWholeBlockKeepingReservedBytes) {
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:12,DEVID:3,SECURITY:9,NET_IP:10.1.2.3,NET_PORT:6000,"
                                    "NET_SERVER_IP:172.16.0.9,NET_GW:10.1.2.254,VERIFY_MODE:6,NET_MODE:2,"
                                    "DEVNAME:Gate-2,RELAY_DELAY:9,NET_SERVER_PORT:65535,BAUD:921600"),
            0);
  // All keys go into the block with a single write.
  ASSERT_EQ(Writes(), 1);
  std::vector<uint8_t> want = block_;
  // Each byte left unset in want must keep its starting value, reserved bytes included. SECURITY:9
  // is kept as 2, and the name field is zero-filled over 16 bytes.
  want[67] = 12;  // stored without conversion
  want[11] = 3;
  want[44] = 2;
  std::memset(&want[12], 0, 16);
  std::memcpy(&want[12], "Gate-2", 6);
  want[55] = 9;
  want[152] = 2;  // VERIFY_MODE 6 is not applied
  want[10] = 4;   // 921600 is set as 115200
  const uint8_t ip[4] = {10, 1, 2, 3}, gw[4] = {10, 1, 2, 254}, srv[4] = {172, 16, 0, 9};
  std::memcpy(&want[156], ip, 4);
  std::memcpy(&want[160], gw, 4);
  std::memcpy(&want[184], srv, 4);
  // Ports are stored low byte first: 6000 is 0x1770, stored as 0x70 and 0x17.
  want[154] = 6000 & 0xFF, want[155] = 6000 >> 8;
  want[180] = 0xFF, want[181] = 0xFF;
  EXPECT_EQ(Block(), want);
  std::string t = GetParam(handle_);
  for (const char* item : {",NET_IP:10.1.2.3,", ",NET_GW:10.1.2.254,", ",NET_PORT:6000,", ",NET_SERVER_PORT:65535,",
                           ",DEVID:3,", ",NET_MODE:2,", ",RELAY_DELAY:9,"})
    EXPECT_TRUE(Has(t, item)) << item << " in " << t;
}

TEST_F(DevParamNetworked, OutOfRangeNumbersLeaveTheBlockUntouched) {
  const char* refused[] = {
      "VOLUME:3,NET_IP:300.1.2.3",  // would be stored as 44.1.2.3
      "NET_PORT:70000",             // would be stored as 4464
      "NET_SERVER_PORT:-1",
      "NET_GW:10.0.0",              // three numbers
      "NET_SERVER_IP:1.2.3.4.5",
      "NET_IP:1.2.x.4",
      "DEVID:256",
      "TWO_INTERVAL:-3",
      "VERIFY_MODE:-1",
  };
  for (const char* text : refused) EXPECT_EQ(FV_SetDevParam(handle_, text), -1) << text;
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(Block(), block_);
  // An address of 16 characters is ignored and the other keys still go in.
  ASSERT_EQ(FV_SetDevParam(handle_, "NET_IP:192.168.100.2000,VOLUME:3"), 0);
  EXPECT_EQ(Writes(), 1);
  std::vector<uint8_t> b = Block();
  EXPECT_EQ(b[67], 3);
  // The ignored address leaves its four bytes unchanged.
  EXPECT_EQ(0, std::memcmp(&b[156], &block_[156], 4));
  // Unknown keys: the block goes back as it was read.
  ASSERT_EQ(FV_SetDevParam(handle_, "COLOR:red,SPEED:3"), 0);
  // The block afterwards is byte for byte what it was before.
  EXPECT_EQ(Block(), b);
}

TEST_F(DevParamNetworked, ABlockThatCannotBeReadIsNeverWritten) {
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.paramBlock[1] = 0xD8;  // not the block's header
  }
  // Setting still returns 0, but the block is neither written nor sent with command 0x2F.
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:3"), 0);
  EXPECT_EQ(Writes(), 0);
  for (const sim::Request& r : module_.Requests()) EXPECT_NE(r.packet.command, 0x2F);
  // The classic text stands.
  std::string t = GetParam(handle_);
  // The read falls back to the classic text, with no network keys.
  EXPECT_EQ(t.find("NET_IP"), std::string::npos);
  EXPECT_TRUE(Has(t, "HW_TYPE:1")) << t;
  // A block shorter than 736 bytes is refused the same way.
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.paramBlock[1] = 0xD7;
    module_.paramBlock.resize(600);
  }
  ASSERT_EQ(FV_SetDevParam(handle_, "VOLUME:3"), 0);
  // A 600-byte block is refused the same way.
  EXPECT_EQ(Writes(), 0);
}

TEST(DevParamIpText, FourNumbersOrNothing) {
  struct Case {
    const char* text;
    int want;
  };
  const Case cases[] = {{"1.2.3.4", 0},    {"255.255.255.255", 0}, {"0001.2.3.4", 0}, {"256.1.1.1", 1},
                        {"1.2.3", 1},      {"1.2.3.4.5", 1},       {"1..3.4", 1},     {"", 1},
                        {"1.2.3.4 ", 1},   {"-1.2.3.4", 1},        {"12345.1.1.1", 1}};
  for (const Case& c : cases) {
    uint8_t out[4] = {9, 9, 9, 9};
    // Parsing returns 0 on success and 1 on any failure. Leading zeros are allowed, but a trailing
    // space, an empty part, a sign or five digits are not.
    EXPECT_EQ(ParseIpText(c.text, out), c.want) << c.text;
    if (c.want) {
      // A failed parse writes nothing to out.
      EXPECT_EQ(out[0], 9) << c.text;
    }
  }
  uint8_t out[4];
  ASSERT_EQ(ParseIpText("10.20.30.40", out), 0);
  // The numbers are stored in the order they appear in the text.
  EXPECT_EQ(out[3], 40);
}

// A fingerprint module: read through its information page, changed through its registers.
TEST(DevParamFingerprint, ReadChangeAndReadBack) {
  sim::Module module;
  module.fingerprintMode = true;
  module.fpStore.enabled = true;
  sim::PtyServer pty(module);
  ASSERT_TRUE(pty.Start());
  // The environment variable points COM:7 at the pseudo-terminal, so "COM:7" opens the simulated
  // module.
  setenv("KESTRUM_COM7", pty.path().c_str(), 1);
  const int handle = FV_ConnectDev("COM:7", nullptr);
  ASSERT_GT(handle, 0);
  std::string t = GetParam(handle);
  // The fingerprint text has its own keys and shows DEVID in hex.
  EXPECT_EQ(t, "DEVNAME:SYNOSIM,SN:P-0001-SIM-2026,SENSORNAME:FPC1011,MAXUSER:300,USER:0,VER:V1.20,"
               "DEVID:0xFFFFFFFF,BAUD:57600,SECURITY:3,TEMPSIZE:512,HW_TYPE:SYNO_FP");
  // Writing 4 to register 5 changes SECURITY, and writing 12 to register 4 changes BAUD to 115200.
  EXPECT_EQ(FP_SynoCmd(handle, "PS_WRITEREG:5,4", nullptr), 0);
  EXPECT_EQ(FP_SynoCmd(handle, "PS_WRITEREG:4,12", nullptr), 0);
  EXPECT_EQ(FP_SynoCmd(handle, "PS_WRITEREG:5,9", nullptr), -0x1A);  // refused by the module
  t = GetParam(handle);
  EXPECT_TRUE(Has(t, ",SECURITY:4,")) << t;
  EXPECT_TRUE(Has(t, ",BAUD:115200,")) << t;
  EXPECT_EQ(FV_CloseDev(handle), 0);
  // The variable is removed so that later tests do not see it.
  unsetenv("KESTRUM_COM7");
}

}  // namespace
