// NQ_ConnectDev with port 0 over the test forms of the USB mass-storage pass-through and
// the HID link: every CDB and feature report goes to the module simulator.
#include <gtest/gtest.h>

#include "tests/library/link/link_test_util.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {
using linktest::Command;

class UsbHid : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.checkEnrollData = false;  // the block tests move patterns, not enrol blobs
    PlatSetUsbPassBackend(&usb_);
    PlatSetHidBackend(&hid_);
    module_.address = 5;
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    PlatSetUsbPassBackend(nullptr);
    PlatSetHidBackend(nullptr);
  }
  int Connect(int addr, const char* prefix = nullptr) {
    std::memset(info_, 0, sizeof info_);
    if (prefix) std::memcpy(info_ + 14, prefix, 2);
    return NQ_ConnectDev(0, 0, addr, info_, 0, &h_);
  }
  // Drives in name order: another family's module, a removable disk of the right name,
  // then the CD-ROM drive of module 5.
  void AddDrives() {
    usb_.AddDrive("/dev/sg0", "XY05 other", &other_);
    usb_.AddDrive("/dev/sg1", "NQ05 disk", &other_, false);
    usb_.AddDrive("/dev/sg2", "NQ05 SIM", &module_);
  }

  sim::Module module_;
  sim::Module other_;
  sim::UsbSimBackend usb_;
  sim::HidSimBackend hid_;
  DeviceHandle* h_ = nullptr;
  unsigned char info_[16] = {0};
};

TEST_F(UsbHid, UsbConnectFindsTheDriveByIdentityAndAddress) {
  AddDrives();
  ASSERT_EQ(Connect(5), 0);
  EXPECT_EQ(h_->linkKind, kLinkUsb);
  EXPECT_EQ(h_->blockSize, 8192u);
  EXPECT_EQ(h_->port, 5);
  std::vector<sim::UsbRequestLog> log = usb_.Log();
  // Identity asked of the CD-ROM drives only (512 bytes, 2 s); the removable disk is skipped.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].drive, "/dev/sg0");
  EXPECT_EQ(log[0].op, 0x87);
  EXPECT_EQ(log[0].length, 512u);
  EXPECT_EQ(log[0].timeoutSec, 2);
  EXPECT_EQ(log[1].drive, "/dev/sg2");
  EXPECT_EQ(log[1].op, 0x87);
  // Then the connect packet out (one second) and the reply in (at least two seconds).
  EXPECT_EQ(log[2].op, 0x86);
  EXPECT_FALSE(log[2].dataIn);
  EXPECT_EQ(log[2].length, 24u);
  EXPECT_EQ(log[2].timeoutSec, 1);
  EXPECT_EQ(log[3].op, 0x85);
  EXPECT_TRUE(log[3].dataIn);
  EXPECT_GE(log[3].timeoutSec, 2);
  EXPECT_TRUE(other_.Requests().empty());
}

TEST_F(UsbHid, UsbIdentityRule) {
  struct Case { int addr; const char* identity; bool found; };
  const Case cases[] = {
      {5, "NQ05 SIM", true}, {0, "NQ77 any", true}, {5, "NQ06 SIM", false},
      {5, "NQ", true},  // a shorter identity matches as far as it goes
      {5, "", false},   // an empty identity names no module
  };
  for (const Case& c : cases) {
    sim::UsbSimBackend b;
    b.AddDrive("/dev/sg0", c.identity, &module_);
    PlatSetUsbPassBackend(&b);
    DeviceHandle* h = nullptr;
    unsigned char info[16] = {0};
    module_.address = static_cast<uint8_t>(c.addr ? c.addr : 9);
    int r = NQ_ConnectDev(0, 0, c.addr, info, 0, &h);
    EXPECT_EQ(r == 0, c.found) << c.identity << " r=" << r;
    if (h) NQ_CloseDev(0, h);
  }
  PlatSetUsbPassBackend(&usb_);
}

TEST_F(UsbHid, UsbCommandsAndBlocks) {
  AddDrives();
  ASSERT_EQ(Connect(5), 0);
  linktest::Outcome o = Command(h_, NQ_CMD_GET_SN, nullptr, 0, 5);
  ASSERT_EQ(o.result, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(o.reply + 1), module_.serialNumber.size()), module_.serialNumber);
  std::vector<uint8_t> blob = linktest::Pattern(9000);
  uint8_t d[16];
  NqReqWriteEnroll(d, 3, static_cast<uint32_t>(blob.size()));
  ASSERT_EQ(Command(h_, NQ_CMD_WRITE_ENROLL, d, 8, 5).reply[0], 0);
  ASSERT_EQ(NQ_WriteData(5, NQ_CMD_WRITE_ENROLL, blob.data(), static_cast<int>(blob.size()), h_), 0);
  NqReqReadEnroll(d, 3, false, 0);
  ASSERT_EQ(Command(h_, NQ_CMD_READ_ENROLL, d, 6, 5).reply[0], 0);
  std::vector<uint8_t> back(blob.size());
  ASSERT_EQ(NQ_ReadData(5, NQ_CMD_READ_ENROLL, back.data(), static_cast<int>(back.size()), h_), 0);
  EXPECT_EQ(back, blob);
  std::vector<sim::BlockEvent> blocks = module_.Blocks();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].length, 8192u);
  EXPECT_EQ(blocks[1].length, 9000u - 8192u);

  // A one-byte receive asks the module for two bytes and stores one.
  uint8_t pack[24];
  NQP_FillPacket(pack, 5, NQ_CMD_GET_SN, 0, nullptr, 0);
  ASSERT_EQ(LinkSend(h_, pack, 24), 24);
  uint8_t one[2] = {0, 0x5C};
  ASSERT_EQ(LinkRecv(h_, one, 1, 100), 1);
  EXPECT_EQ(one[0], 0xBB);
  EXPECT_EQ(one[1], 0x5C);
  sim::UsbRequestLog last = usb_.Log().back();
  EXPECT_EQ(last.op, 0x85);
  EXPECT_EQ(last.length, 2u);
}

TEST_F(UsbHid, HidWhenNoDriveAnswersWithFamilyAndAddress) {
  sim::Module kp;
  kp.address = 5;
  hid_.AddDevice("hid-a", 0x200D, 0x7604, &other_);   // family NQ, address 4
  hid_.AddDevice("hid-b", 0x2107, 0x7505, &kp);       // family KP, address 5
  hid_.AddDevice("hid-c", 0x200D, 0x7605, &module_);  // family NQ, address 5
  ASSERT_EQ(Connect(5), 0);
  EXPECT_EQ(h_->linkKind, kLinkHid);
  EXPECT_EQ(h_->blockSize, 1198u);
  EXPECT_FALSE(module_.Requests().empty());
  EXPECT_TRUE(kp.Requests().empty());
  NQ_CloseDev(0, h_);
  h_ = nullptr;
  // "KP" in bytes 14-15 chooses vendor 0x2107 and product ids 0x75xx; "00" keeps "NQ".
  ASSERT_EQ(Connect(5, "KP"), 0);
  EXPECT_FALSE(kp.Requests().empty());
  NQ_CloseDev(0, h_);
  h_ = nullptr;
  module_.ClearLog();
  ASSERT_EQ(Connect(5, "00"), 0);
  EXPECT_FALSE(module_.Requests().empty());
}

TEST_F(UsbHid, HidReportFraming) {
  hid_.AddDevice("hid-c", 0x200D, 0x7605, &module_);
  ASSERT_EQ(Connect(0), 0);
  // The 24-byte connect packet went out as one report of 24 payload bytes.
  std::vector<std::vector<uint8_t>> sent = hid_.SentReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 64u);
  EXPECT_EQ(sent[0][0], 1);
  EXPECT_EQ(sent[0][1], 0x58);
  EXPECT_EQ(sent[0][2], 24);
  EXPECT_EQ(sent[0][3], 0);
  EXPECT_EQ(sent[0][4], 0xBB);

  // One full block and its trailer are 1200 bytes: exactly 20 reports of 60.
  std::vector<uint8_t> blob = linktest::Pattern(1198 + 100);
  uint8_t d[16];
  NqReqWriteEnroll(d, 2, static_cast<uint32_t>(blob.size()));
  ASSERT_EQ(Command(h_, NQ_CMD_WRITE_ENROLL, d, 8).reply[0], 0);
  hid_.ClearLog();
  ASSERT_EQ(NQP_WriteDataBlock(h_, 0, NQ_CMD_WRITE_ENROLL, blob.data(), 0, 1198), 1198);
  sent = hid_.SentReports();
  ASSERT_EQ(sent.size(), 21u);  // the announcing packet, then the block
  for (size_t i = 1; i < sent.size(); ++i) EXPECT_EQ(sent[i][2], 60) << i;

  // A last report shorter than 60 leaves the bytes of the report before it behind its payload.
  hid_.ClearLog();
  ASSERT_EQ(NQP_WriteDataBlock(h_, 0, NQ_CMD_WRITE_ENROLL, blob.data(), 1198, 100), 100);
  sent = hid_.SentReports();
  ASSERT_EQ(sent.size(), 3u);  // packet, 60 bytes, 42 bytes (40 data + trailer)
  EXPECT_EQ(sent[2][2], 42);
  EXPECT_EQ(std::vector<uint8_t>(sent[2].begin() + 4 + 42, sent[2].end()),
            std::vector<uint8_t>(sent[1].begin() + 4 + 42, sent[1].end()));
  ASSERT_EQ(module_.enrollData.count(2), 1u);
  EXPECT_EQ(module_.enrollData[2], blob);
}

TEST_F(UsbHid, HidReadsCollectPayloadsAcrossReports) {
  hid_.AddDevice("hid-c", 0x200D, 0x7605, &module_);
  ASSERT_EQ(Connect(5), 0);
  std::vector<uint8_t> blob = linktest::Pattern(2500);
  module_.enrollData[8] = blob;
  uint8_t d[16];
  NqReqReadEnroll(d, 8, false, 0);
  ASSERT_EQ(Command(h_, NQ_CMD_READ_ENROLL, d, 6).reply[0], 0);
  std::vector<uint8_t> back(blob.size());
  ASSERT_EQ(NQ_ReadData(0, NQ_CMD_READ_ENROLL, back.data(), static_cast<int>(back.size()), h_), 0);
  EXPECT_EQ(back, blob);
  // Nothing to read: the receive fails at its time-out.
  uint8_t buf[24];
  EXPECT_EQ(LinkRecv(h_, buf, 24, 30), -1);
}

TEST_F(UsbHid, DetectCountsModulesOfTheDefaultFamily) {
  int usb = -1, hid = -1;
  EXPECT_EQ(NQ_DetectDev(&usb, &hid), 0);
  EXPECT_EQ(usb, 0);
  EXPECT_EQ(hid, 0);
  AddDrives();  // NQ05 CD-ROM and NQ05 removable count, XY05 does not
  hid_.AddDevice("hid-a", 0x200D, 0x7604, &other_);
  hid_.AddDevice("hid-b", 0x2107, 0x7505, &other_);          // another family
  hid_.AddDevice("hid-c", 0x200D, 0x7605, &module_, false);  // cannot be opened
  EXPECT_EQ(NQ_DetectDev(&usb, &hid), 3);
  EXPECT_EQ(usb, 2);
  EXPECT_EQ(hid, 1);
  EXPECT_EQ(NQ_DetectDev(nullptr, nullptr), 3);
}

TEST_F(UsbHid, NoDeviceOnEitherLinkGivesOne) {
  h_ = reinterpret_cast<DeviceHandle*>(0x1);
  EXPECT_EQ(Connect(5), 1);
  EXPECT_EQ(h_, nullptr);
  EXPECT_EQ(NQ_ConnectDev(0, 0, 5, nullptr, 0, nullptr), NQ_ERR_PARAM);
}

}  // namespace
