// Flash ranges, resources, finger state and the module's characteristic, against the
// module simulator over loopback TCP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library/commands/device_commands.h"
#include "library/link/link.h"
#include "library/protocol/commands.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

// Little-endian read; the top byte is widened before the shift by 24, so a byte of 0x80 or more
// cannot shift into the sign bit of an int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// The flash and resource bytes belong to the test, and the handlers for commands 0x29 (flash
// read), 0x2A (flash write) and 0x2D (resource) act on them. Every handler is registered before
// the connection is made.
class DeviceData : public ::testing::Test {
 protected:
  void SetUp() override {
    flash_.assign(8192, 0);
    // The pattern i ^ (i >> 8) makes a slip of 256 bytes show. For example, 3999 = 0x0F9F gives
    // 0x9F ^ 0x0F = 0x90.
    for (size_t i = 0; i < flash_.size(); ++i) flash_[i] = static_cast<uint8_t>(i ^ (i >> 8));
    // Flash reads and writes and resource downloads as a module answers them.
    module_.SetHandler(0x29, [this](sim::Module& m, const sim::Packet& p) {
      uint32_t off = U32(p.data), len = U32(p.data + 4);
      // A range past the 8192 bytes fails with status 5, and the flash write test expects exactly
      // that status back.
      if (off + len > flash_.size()) return m.Fail(5);
      // The requested slice becomes what the module streams for the following 0x29 data reads.
      // Reply 0 only accepts the command.
      m.SetReadSource(0x29, std::vector<uint8_t>(flash_.begin() + off, flash_.begin() + off + len));
      m.Reply(0);
    });
    module_.SetHandler(0x2A, [this](sim::Module& m, const sim::Packet& p) {
      uint32_t off = U32(p.data), len = U32(p.data + 4);
      if (off + len > flash_.size()) return m.Fail(5);
      sim::WriteTarget t;
      t.size = len;
      t.data.assign(len, 0);
      // The done callback copies the payload into flash at the captured offset. A refused range
      // never sets a target, so flash stays as it was.
      t.done = [this, off](sim::Module&, const std::vector<uint8_t>& d) {
        std::copy(d.begin(), d.end(), flash_.begin() + off);
      };
      m.SetWriteTarget(0x2A, std::move(t));
      m.Reply(0);
    });
    module_.SetHandler(0x2D, [this](sim::Module& m, const sim::Packet& p) {
      uint32_t size = U32(p.data);
      // A declared size above 100000 gets no write target, only status 7 with one zero byte.
      if (size > 100000) {
        uint8_t none = 0;
        return m.Reply(7, &none, 1);  // a status the library hands back as it is
      }
      sim::WriteTarget t;
      t.size = size;
      t.data.assign(size, 0);
      t.done = [this](sim::Module&, const std::vector<uint8_t>& d) { resource_ = d; };
      m.SetWriteTarget(0x2D, std::move(t));
      m.Reply(0);
    });
    ASSERT_TRUE(server_.Start());
    unsigned char info[16] = {0};
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), 0);
  }
  void TearDown() override { NQ_CloseDev(0, h_); }

  sim::Module module_;
  // server_ is built from module_ and declared after it, so the module outlives the server.
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> resource_;
};

TEST_F(DeviceData, FlashRangesReadAndWrite) {
  std::vector<uint8_t> got(1500);
  ASSERT_EQ(NQ_ReadDevFlashData(0, got.data(), 100, 1500, h_), 0);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), flash_.begin() + 100));

  std::vector<uint8_t> mine(777, 0x5C);
  ASSERT_EQ(NQ_WriteDevFlashData(0, mine.data(), 4000, 777, h_), 0);
  // Byte 3999, just before the range, keeps its pattern; bytes 4000 and 4776 (4000 + 777 − 1) are
  // the first and last bytes written.
  EXPECT_EQ(flash_[3999], static_cast<uint8_t>(3999 ^ (3999 >> 8)));
  EXPECT_EQ(flash_[4000], 0x5C);
  EXPECT_EQ(flash_[4776], 0x5C);

  // A range outside the flash is refused by the module and nothing moves.
  std::vector<uint8_t> before = flash_;
  // 8000 + 777 = 8777 is past 8192, so the handler's status 5 is the return value.
  EXPECT_EQ(NQ_WriteDevFlashData(0, mine.data(), 8000, 777, h_), 5);
  EXPECT_EQ(flash_, before);
  EXPECT_EQ(NQ_ReadDevFlashData(0, nullptr, 0, 10, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_WriteDevFlashData(0, nullptr, 0, 10, h_), NQ_ERR_PARAM);
}

TEST_F(DeviceData, ResourceDownload) {
  // mkstemp fills in the X's and creates the file. The values i * 13 mod 256 make a 3000-byte
  // payload that is not a single repeated byte.
  char path[] = "/tmp/kestrum_res_XXXXXX";
  int fd = mkstemp(path);
  std::vector<uint8_t> res(3000);
  for (size_t i = 0; i < res.size(); ++i) res[i] = static_cast<uint8_t>(i * 13);
  ASSERT_EQ(write(fd, res.data(), res.size()), static_cast<ssize_t>(res.size()));
  close(fd);
  EXPECT_EQ(NQ_DownLoadRes(0, path, h_), 0);
  EXPECT_EQ(resource_, res);
  std::remove(path);
  // A path that cannot be opened and a null path both give NQ_ERR_FILE.
  EXPECT_EQ(NQ_DownLoadRes(0, "/nonexistent/dir/res.bin", h_), NQ_ERR_FILE);
  EXPECT_EQ(NQ_DownLoadRes(0, nullptr, h_), NQ_ERR_FILE);
}

TEST_F(DeviceData, FingerStateAndItsFailure) {
  // The simulator answers with whatever fingerState holds when the request arrives.
  module_.fingerState = 1;
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), 1);
  h_->busy = 1;  // the finger state does not wait for the busy flag
  module_.fingerState = 0;
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), 0);
  h_->busy = 0;
  sim::Faults f;
  // A reply with a bad checksum makes the call return -1 instead of a finger state.
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  EXPECT_EQ(NQ_GetFingerStatus(0, h_), -1);
}

TEST_F(DeviceData, CharacteristicArgumentsAndModuleRefusal) {
  std::vector<uint8_t> buf(2000);
  int len = 0;
  // Argument checks: a null buffer or a null length pointer gives -5, and a zeroed handle that was
  // never connected gives -2.
  EXPECT_EQ(NQ_GetVeinChara(0, nullptr, &len, h_), -5);
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), nullptr, h_), -5);
  DeviceHandle closed{};
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, &closed), -2);
  // The handler first sends status 0x20 with one byte and then fails with 16. The test expects the
  // later 16 to be returned, not 0x20.
  module_.SetHandler(0x28, [](sim::Module& m, const sim::Packet&) {
    uint8_t wait = 0;
    m.Reply(0x20, &wait, 1);
    m.Fail(16);  // this module computes no characteristic
  });
  EXPECT_EQ(NQ_GetVeinChara(0, buf.data(), &len, h_), 16);
}

}  // namespace
