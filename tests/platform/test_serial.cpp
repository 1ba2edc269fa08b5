// Serial ports over a pseudo-terminal pair: the test holds the master side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/serial.h"

namespace {
// The fixture holds the master end of a pseudo-terminal. The slave's path goes to the serial calls
// under test.
class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the master from becoming the process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // grantpt and unlockpt must both succeed before the slave path can be opened.
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }
  // Everything the slave side wrote, within a short wait.
  std::string Drain() {
    std::string s;
    pollfd p{master_, POLLIN, 0};
    // The loop stops once 100 ms pass with nothing to read, or when read gives end of file or an
    // error.
    while (poll(&p, 1, 100) > 0) {
      char b[256];
      ssize_t n = read(master_, b, sizeof b);
      if (n <= 0) break;
      s.append(b, static_cast<size_t>(n));
    }
    return s;
  }
  int master_ = -1;
  std::string slave_;
};
}  // namespace

TEST(SerialPath, EnvironmentVariableElseTtyS) {
  unsetenv("KESTRUM_COM3");
  // Port n maps to ttyS n-1, so 3 gives ttyS2 and 32 gives ttyS31. An environment value overrides
  // this, and 0 or 33 gives an empty path.
  EXPECT_EQ(PlatSerialPath(3), "/dev/ttyS2");
  EXPECT_EQ(PlatSerialPath(32), "/dev/ttyS31");
  setenv("KESTRUM_COM3", "/dev/pts/77", 1);
  EXPECT_EQ(PlatSerialPath(3), "/dev/pts/77");
  unsetenv("KESTRUM_COM3");
  EXPECT_EQ(PlatSerialPath(0), "");
  EXPECT_EQ(PlatSerialPath(33), "");
}

TEST_F(Pty, EveryRateOfTheTableOpensOthersAreRefused) {
  for (uint32_t baud : {9600u, 19200u, 38400u, 57600u, 115200u, 230400u, 460800u, 921600u}) {
    int fd = PlatSerialOpen(slave_.c_str(), baud);
    EXPECT_GE(fd, 0) << baud;
    PlatSerialClose(fd);
  }
  // 4800 is not among the rates above, so the open is refused.
  EXPECT_EQ(PlatSerialOpen(slave_.c_str(), 4800), -1);
  EXPECT_EQ(PlatSerialOpen("/nonexistent/tty", 9600), -1);
  EXPECT_EQ(PlatSerialOpen(nullptr, 9600), -1);
}

TEST_F(Pty, BytesPassUnchangedBothWays) {
  int fd = PlatSerialOpen(slave_.c_str(), 115200);
  ASSERT_GE(fd, 0);
  // Raw mode: CR, LF, XON/XOFF and 0xFF bytes pass untouched.
  const uint8_t out[] = {0xBB, 0xAA, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0xFF, 0x00, 0x7F};
  EXPECT_EQ(PlatSerialWrite(fd, out, sizeof out, 1000), static_cast<int>(sizeof out));
  EXPECT_EQ(Drain(), std::string(reinterpret_cast<const char*>(out), sizeof out));
  ASSERT_EQ(write(master_, out, sizeof out), static_cast<ssize_t>(sizeof out));
  uint8_t in[16] = {0};
  EXPECT_EQ(PlatSerialRead(fd, in, sizeof out, 1000), static_cast<int>(sizeof out));
  EXPECT_EQ(0, memcmp(in, out, sizeof out));
  PlatSerialClose(fd);
}

TEST_F(Pty, ShortReadAtTheTimeOutAndPurgeDropsStaleInput) {
  int fd = PlatSerialOpen(slave_.c_str(), 9600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(master_, "abc", 3), 3);
  uint8_t in[8];
  // Only 3 bytes are waiting, so the read returns them when its 50 ms run out instead of waiting
  // for all 8.
  EXPECT_EQ(PlatSerialRead(fd, in, 8, 50), 3);
  EXPECT_EQ(PlatSerialRead(fd, in, 8, 20), 0);
  ASSERT_EQ(write(master_, "stale", 5), 5);
  // The 20 ms pause lets "stale" reach the slave's input queue before the purge.
  usleep(20000);
  EXPECT_EQ(PlatSerialPurge(fd), 0);
  EXPECT_EQ(PlatSerialRead(fd, in, 8, 20), 0);
  EXPECT_EQ(PlatSerialRead(-1, in, 8, 20), -1);
  PlatSerialClose(fd);
}

TEST_F(Pty, HungUpLineGivesWhatArrivedWithinTheTimeOut) {
  int fd = PlatSerialOpen(slave_.c_str(), 9600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(master_, "xy", 2), 2);
  usleep(20000);
  close(master_);
  master_ = -1;
  uint8_t in[8];
  // With the master gone, the read gives either the two bytes that had arrived or none, but never
  // an error.
  int n = PlatSerialRead(fd, in, 8, 50);
  EXPECT_LE(n, 2);
  EXPECT_GE(n, 0);
  PlatSerialClose(fd);
}
