// Flash ranges, resources, finger state and the module's characteristic, against the
// module simulator over loopback TCP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

// This fixture fills the simulator's own flash vector and uses the module's built-in handlers. The
// tests read module_.flash and module_.resources directly.
class DeviceData : public ::testing::Test {
 protected:
  void SetUp() override {
    module_.flash.assign(8192, 0);
    for (size_t i = 0; i < module_.flash.size(); ++i) module_.flash[i] = static_cast<uint8_t>(i ^ (i >> 8));
    ASSERT_TRUE(server_.Start());
    unsigned char info[16] = {0};
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), 0);
  }
  void TearDown() override { NQ_CloseDev(0, h_); }

  sim::Module module_;
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
};

TEST_F(DeviceData, FlashRangesReadAndWrite) {
  std::vector<uint8_t> got(1500);
  ASSERT_EQ(NQ_ReadDevFlashData(0, got.data(), 100, 1500, h_), 0);
  // The 1500 bytes read from offset 100 must equal flash bytes 100 to 1599.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), module_.flash.begin() + 100));

  std::vector<uint8_t> mine(777, 0x5C);
  ASSERT_EQ(NQ_WriteDevFlashData(0, mine.data(), 4000, 777, h_), 0);
  EXPECT_EQ(module_.flash[3999], static_cast<uint8_t>(3999 ^ (3999 >> 8)));
  EXPECT_EQ(module_.flash[4000], 0x5C);
  EXPECT_EQ(module_.flash[4776], 0x5C);

  // A range outside the flash is refused by the module and nothing moves.
  std::vector<uint8_t> before = module_.flash;
  // 8000 + 777 is past the 8192 bytes, so the module's status 5 comes back and the flash keeps the
  // copy taken just before.
  EXPECT_EQ(NQ_WriteDevFlashData(0, mine.data(), 8000, 777, h_), 5);
  EXPECT_EQ(module_.flash, before);
  // A null buffer is refused with NQ_ERR_PARAM for both directions.
  EXPECT_EQ(NQ_ReadDevFlashData(0, nullptr, 0, 10, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_WriteDevFlashData(0, nullptr, 0, 10, h_), NQ_ERR_PARAM);
}

TEST_F(DeviceData, ResourceDownload) {
  char path[] = "/tmp/kestrum_res_XXXXXX";
  int fd = mkstemp(path);
  std::vector<uint8_t> res(3000);
  for (size_t i = 0; i < res.size(); ++i) res[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(write(fd, res.data(), res.size()), static_cast<ssize_t>(res.size()));
  close(fd);
  EXPECT_EQ(NQ_DownLoadRes(0, path, h_), 0);
  // Each accepted download adds one entry to module_.resources, so after one upload there must be
  // exactly one.
  ASSERT_EQ(module_.resources.size(), 1u);
  EXPECT_EQ(module_.resources[0], res);
  std::remove(path);
  // An empty file is refused by the module: its status byte comes back.
  char empty[] = "/tmp/kestrum_res_XXXXXX";
  close(mkstemp(empty));
  // The zero-length file reaches the module, which refuses it with status 1. The library returns
  // that status and nothing is stored.
  EXPECT_EQ(NQ_DownLoadRes(0, empty, h_), 1);
  std::remove(empty);
  EXPECT_EQ(module_.resources.size(), 1u);
  EXPECT_EQ(NQ_DownLoadRes(0, "/nonexistent/dir/res.bin", h_), NQ_ERR_FILE);
  EXPECT_EQ(NQ_DownLoadRes(0, nullptr, h_), NQ_ERR_FILE);
}

TEST_F(DeviceData, FingerStateAndItsFailure) {
  module_.fingerState = 1;
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), 1);
  h_->busy = 1;  // the finger state does not wait for the busy flag
  module_.fingerState = 0;
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), 0);
  h_->busy = 0;
  sim::Faults f;
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), -1);
}

TEST_F(DeviceData, CharacteristicArgumentsAndModuleRefusal) {
  std::vector<uint8_t> buf(2000);
  int len = 0;
  // Argument checks: a null buffer or a null length pointer gives -5, and a zeroed handle gives
  // -2.
  EXPECT_EQ(NQ_GetVeinChara(0, nullptr, &len, h_), -5);
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), nullptr, h_), -5);
  DeviceHandle closed{};
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, &closed), -2);
  // The handler sends status 0x20 with one byte before failing with 16, and the call must return
  // the final 16.
  module_.SetHandler(0x28, [](sim::Module& m, const sim::Packet&) {
    uint8_t wait = 0;
    m.Reply(0x20, &wait, 1);
    m.Fail(16);  // this module computes no characteristic
  });
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, h_), 16);
  // A length beyond the largest characteristic is refused before anything is read.
  module_.chara.assign(5000, 0xAB);
  module_.SetHandler(0x28, [](sim::Module& m, const sim::Packet&) {
    m.SetReadSource(0x28, m.chara);
    uint8_t b[2] = {static_cast<uint8_t>(m.chara.size()), static_cast<uint8_t>(m.chara.size() >> 8)};
    m.Reply(0, b, 2);
  });
  std::vector<uint8_t> small(NQP_MaxCharaLength(), 0);
  // The call returns NQ_ERR_DATA, and the buffer, sized to the maximum, stays all zeros, so no
  // characteristic bytes are copied.
  EXPECT_EQ(NQ_GetVeinChara(0, small.data(), &len, h_), NQ_ERR_DATA);
  EXPECT_EQ(small, std::vector<uint8_t>(NQP_MaxCharaLength(), 0));
}

}  // namespace
