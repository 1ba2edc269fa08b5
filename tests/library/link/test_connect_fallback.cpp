// NQ_ConnectDev's fallback: when no vein module answers the connect command (or for a probe
// address of 200 and more), one fingerprint-module command decides whether a "SYNO-FP"
// module is on the link.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/library/link/link_test_util.h"
#include "tools/simulator/sim_hid_backend.h"
#include "tools/simulator/sim_pty_server.h"
#include "tools/simulator/sim_usb_backend.h"

namespace {

class Fallback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Start());
    setenv("KESTRUM_COM12", pty_.path().c_str(), 1);
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
    pty_.Stop();
    unsetenv("KESTRUM_COM12");
  }
  int Connect(int addr) {
    std::memset(info_, 0, sizeof info_);
    return NQ_ConnectDev(12, 4, addr, info_, 0, &h_);
  }
  void ExpectFingerprintModule() {
    EXPECT_STREQ(reinterpret_cast<char*>(info_), "SYNO-FP");
    EXPECT_EQ(info_[14], 10);
    ASSERT_NE(h_, nullptr);
    EXPECT_EQ(h_->devType, kDevTypeFingerprint);
    EXPECT_STREQ(h_->devInfo, "SYNO-FP");
    EXPECT_EQ(h_->replyTimeout, 5000);
  }
  sim::Module module_;
  sim::PtyServer pty_{module_};
  DeviceHandle* h_ = nullptr;
  unsigned char info_[16] = {0};
};

TEST_F(Fallback, ProbeAddressSendsNoConnectAndFindsTheModule) {
  module_.fingerprintMode = true;
  module_.fingerState = 0;  // an answer with code 2 (no finger) still is an answer
  ASSERT_EQ(Connect(200), 0);
  ExpectFingerprintModule();
  std::vector<sim::Request> r = module_.Requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].packet.command, 0x01);
  EXPECT_EQ(h_->port, 12);
}

TEST_F(Fallback, ConnectCommandUnansweredThenTheProbe) {
  module_.fingerprintMode = true;
  module_.fingerState = 1;
  ASSERT_EQ(Connect(0), 0);
  ExpectFingerprintModule();
}

TEST_F(Fallback, VeinModuleIsNoFingerprintModule) {
  EXPECT_EQ(Connect(255), -1);
  EXPECT_EQ(h_, nullptr);
  EXPECT_TRUE(module_.Requests().empty());  // the probe's package is no packet to a vein module
  // The port was closed again and a normal connect works.
  ASSERT_EQ(Connect(0), 0);
  EXPECT_EQ(h_->devType, module_.devType);
}

TEST_F(Fallback, BrokenAnswerIsNoAcknowledgement) {
  module_.fingerprintMode = true;
  sim::Faults f;
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  EXPECT_EQ(Connect(200), -1);
  EXPECT_EQ(h_, nullptr);
}

TEST(FallbackUsb, FingerprintModuleBehindTheUsbBackend) {
  sim::Module fp;
  fp.fingerprintMode = true;
  sim::UsbSimBackend usb;
  usb.AddDrive("/dev/sg3", "NQ SYNO", &fp);
  sim::HidSimBackend hid;
  PlatSetUsbPassBackend(&usb);
  PlatSetHidBackend(&hid);
  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  EXPECT_EQ(NQ_ConnectDev(0, 0, 230, info, 0, &h), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->linkKind, kLinkUsb);
  EXPECT_EQ(h->port, 0);  // a probe address counts as 0
  EXPECT_EQ(info[14], 10);
  NQ_CloseDev(0, h);
  PlatSetUsbPassBackend(nullptr);
  PlatSetHidBackend(nullptr);
}

}  // namespace
