// The command transport against the module simulator over loopback TCP: packets, reply
// checks, the busy flag, block transfers with their retries, connect and close.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "tools/simulator/sim_module.h"
#include "tools/simulator/sim_tcp_server.h"

namespace {

// Each test gets a fresh simulated module at address 6, served by its own loopback TCP server.
// Connect opens the fixture handle h_ and then clears the module's log, so Sent() and Blocks()
// hold only what the test itself caused. TearDown closes h_ only when Connect, or a test, stored a
// handle there.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Address 6 is what the reply checks rely on: a request to 6 or to 0 gets its reply accepted.
    module_.address = 6;
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    if (h_) NQ_CloseDev(0, h_);
  }
  void Connect() {
    unsigned char info[16] = {0};
    // The info buffer is used both ways: its first bytes are the password, with the length in the
    // fifth argument (0 here, so none of its bytes are given), and it receives the module's
    // record.
    ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h_), 0);
    ASSERT_NE(h_, nullptr);
    module_.ClearLog();
  }
  void Faults(const sim::Faults& f) { module_.SetFaults(f); }
  std::vector<sim::Request> Sent() { return module_.Requests(); }
  std::vector<sim::BlockEvent> Blocks() { return module_.Blocks(); }
  // Data announced for block reads of code 0x22 (as after a template-read command).
  void ReadSource(std::vector<uint8_t> d) {
    // The server thread works on the module while it serves, so its sources are changed under the
    // module's own lock.
    std::lock_guard<std::mutex> g(module_.lock());
    module_.SetReadSource(0x22, std::move(d));
  }
  // A zeroed target of size bytes for block writes of code 0x23. When the module finishes the
  // write, the completed bytes land in written_, which the write tests compare with their source.
  void WriteTarget(uint32_t size) {
    std::lock_guard<std::mutex> g(module_.lock());
    sim::WriteTarget t;
    t.size = size;
    t.data.assign(size, 0);
    t.done = [this](sim::Module&, const std::vector<uint8_t>& d) { written_ = d; };
    module_.SetWriteTarget(0x23, std::move(t));
  }
  // Sends a packet with no data and returns the reply check's result. The -100 keeps a failed send
  // apart from every code NQ_RecvPacket gives.
  int Exchange(int addr, int cmd) {
    unsigned char data[16] = {0};
    if (NQ_SendPacket(addr, cmd, 0, 0, data, h_) != 0) return -100;
    unsigned char pack[24];
    return NQ_RecvPacket(addr, pack, h_);
  }

  sim::Module module_;
  sim::TcpServer server_{module_};
  DeviceHandle* h_ = nullptr;
  std::vector<uint8_t> written_;
};

// Byte i is (i*31 + 7) mod 256: 7, 38, 69, and so on. Since 31 is odd, the values repeat only
// every 256 bytes. Blocks of 510 bytes therefore never line up with a copy of themselves, and a
// block stored at the wrong offset shows in the compare.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// The checks are taken in order: start bytes 0xBB 0xAA (else -1), then the 16-bit little-endian
// sum of bytes 0..21 at 22..23 (else -2), then the address (else -3). On success the check returns
// the declared length.
TEST(Packet, BuildAndCheck) {
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
  uint8_t p[24];
  ASSERT_EQ(NQP_FillPacket(p, 5, 0x17, 0, data, 11), 24);
  EXPECT_EQ(p[0], 0xBB);
  EXPECT_EQ(p[1], 0xAA);
  EXPECT_EQ(p[2], 5);
  EXPECT_EQ(p[3], 0x17);
  EXPECT_EQ(p[4], 0);
  EXPECT_EQ(p[5], 11);
  EXPECT_EQ(p[21], 0xFF);  // all 16 data bytes travel, also those behind the length
  unsigned sum = 0;
  for (int i = 0; i < 22; ++i) sum += p[i];
  EXPECT_EQ(p[22] | (p[23] << 8), static_cast<int>(sum & 0xFFFF));

  uint8_t cmd = 0, out[16];
  EXPECT_EQ(NQP_CheckPacket(5, p, &cmd, out), 11);
  EXPECT_EQ(cmd, 0x17);
  EXPECT_EQ(NQP_CheckPacket(0, p, nullptr, nullptr), 11);  // address 0 accepts any module
  EXPECT_EQ(NQP_CheckPacket(6, p, nullptr, nullptr), -3);
  p[22] ^= 1;
  EXPECT_EQ(NQP_CheckPacket(5, p, nullptr, nullptr), -2);
  // The sum is already wrong here, yet the result is -1: the start bytes are checked before the
  // checksum.
  p[0] = 0;
  EXPECT_EQ(NQP_CheckPacket(5, p, nullptr, nullptr), -1);

  // A length above the 16 data bytes, or a null packet buffer, builds nothing, so the call returns
  // 0 instead of 24.
  EXPECT_EQ(NQP_FillPacket(p, 0, 1, 0, data, 17), 0);
  EXPECT_EQ(NQP_FillPacket(nullptr, 0, 1, 0, data, 1), 0);
  ASSERT_EQ(NQP_FillPacket(p, 0, 1, 0, data, 0), 24);
  for (int i = 6; i < 22; ++i) EXPECT_EQ(p[i], 0);  // with length 0 the data bytes are zero
}

// The zeroed record stands for a handle that was never opened. The link calls give
// NQ_ERR_NOT_OPEN, while the NQP exchanges and the close give NQ_ERR_FAIL.
TEST(NeverConnected, CallsFailWithCodesInsteadOfCrashing) {
  // No connect has run in this process: the link functions are still unset.
  DeviceHandle h{};
  uint8_t buf[64];
  int len = 0, state = 0;
  unsigned char data[16] = {0};
  EXPECT_EQ(NQ_SendPacket(0, 0x10, 0, 0, data, &h), NQ_ERR_NOT_OPEN);
  EXPECT_EQ(NQ_RecvPacket(0, buf, &h), NQ_ERR_NOT_OPEN);
  EXPECT_EQ(NQ_ReadData(0, 0x22, buf, 10, &h), NQ_ERR_NOT_OPEN);
  EXPECT_EQ(NQ_WriteData(0, 0x23, buf, 10, &h), NQ_ERR_NOT_OPEN);
  EXPECT_EQ(NQ_Connect(0, nullptr, 0, &h), NQ_ERR_NOT_OPEN);
  EXPECT_EQ(NQP_GetFingerStatus(&h, 0, &state), NQ_ERR_FAIL);
  EXPECT_EQ(NQP_GetChara(&h, 0, buf, &len), NQ_ERR_FAIL);
  EXPECT_EQ(NQP_GetFingerStatus(nullptr, 0, &state), NQ_ERR_FAIL);  // the default record too
  EXPECT_EQ(NQ_CloseDev(0, nullptr), NQ_ERR_FAIL);
  EXPECT_EQ(GetLinkSocket(&h), -1);
}

TEST_F(Transport, ConnectFillsTheRecordAndHandle) {
  module_.devInfo = "FV-TEST";
  module_.devType = 2;
  unsigned char info[16];
  // Filling info with 0xEE first shows which bytes the connect writes: the text with its
  // terminator, the device type at byte 14 and a 0 at byte 15.
  std::memset(info, 0xEE, sizeof info);
  DeviceHandle* h = nullptr;
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(info), "FV-TEST");
  EXPECT_EQ(info[14], 2);
  EXPECT_EQ(info[15], 0);
  EXPECT_EQ(h->linkKind, kLinkTcp);
  EXPECT_EQ(h->devType, 2);
  EXPECT_EQ(h->blockSize, 1198u);  // device type 2 over TCP takes the larger blocks
  // The time-out after connect is the one the last connect exchange set.
  EXPECT_EQ(h->replyTimeout, 5000);
  EXPECT_STREQ(h->devInfo, "FV-TEST");
  EXPECT_GT(GetLinkSocket(h), 0);
  EXPECT_EQ(NQ_Disconnect(0, h), 0);
  EXPECT_EQ(NQ_CloseDev(0, h), 0);
}

TEST_F(Transport, PasswordLengthsChooseWhatIsSent) {
  Connect();
  // With length 7 the 8 bytes checked below are sent in place of the record's bytes. With length
  // 12 the record's own 12 bytes go out and the module refuses with 4. With length 17 nothing is
  // sent and the result is 1. With length 0 and a null record, 8 bytes go out.
  struct Case {
    int pwdLen;
    int result;
    int sentLen;  // -1: nothing sent
  } cases[] = {{7, 0, 8}, {12, 4, 12}, {17, 1, -1}, {0, 0, 8}};
  for (const Case& c : cases) {
    module_.ClearLog();
    unsigned char rec[16];
    for (int i = 0; i < 16; ++i) rec[i] = static_cast<unsigned char>('a' + i);
    unsigned char before[16];
    std::memcpy(before, rec, 16);
    int r = NQ_Connect(0, c.pwdLen ? rec : nullptr, c.pwdLen, h_);
    EXPECT_EQ(r, c.result) << c.pwdLen;
    auto sent = Sent();
    if (c.sentLen < 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].packet.length, c.sentLen);
    if (c.pwdLen == 12) {
      EXPECT_EQ(std::memcmp(sent[0].packet.data, "abcdefghijkl", 12), 0);
    }
    if (c.pwdLen == 7) {
      EXPECT_EQ(std::memcmp(sent[0].packet.data, "41730562", 8), 0);
    }
    if (r == 4) {
      EXPECT_EQ(std::memcmp(rec, before, 16), 0);  // a refused connect leaves the record
    }
  }
}

// The module expects a password the zeroed info with length 0 does not give.
TEST_F(Transport, WrongPasswordFailsTheConnectAndReleasesTheHandle) {
  module_.password = "12345678";
  unsigned char info[16] = {0};
  // A non-null value is stored first, so the check below proves the failed call writes null into
  // the handle.
  DeviceHandle* h = reinterpret_cast<DeviceHandle*>(0x1);
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, &h), NQ_ERR_PASSWORD);
  EXPECT_EQ(h, nullptr);
  // The caller's own password works.
  std::memcpy(info, "12345678", 8);
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 8, &h_), 0);
}

TEST_F(Transport, AFailureStatusWithoutDataIsStillAFailure) {
  Connect();
  // Replies that declare no data bytes but carry status 1 and a code.
  for (uint8_t cmd : {NQ_CMD_CONNECT, NQ_CMD_DISCONNECT, NQ_CMD_FINGER_STATUS, NQ_CMD_GET_CHARA}) {
    std::lock_guard<std::mutex> g(module_.lock());
    // A replaced handler answers each of the four commands with a declared length of 0 but status
    // byte 1 and code 4. The library still reads these bytes and reports NQ_ERR_PASSWORD.
    module_.SetHandler(cmd, [cmd](sim::Module& m, const sim::Packet&) {
      sim::Packet p;
      p.address = m.address;
      p.command = cmd;
      p.length = 0;
      p.data[0] = 1;
      p.data[1] = 4;
      m.ReplyRaw(p);
    });
  }
  EXPECT_EQ(NQ_Connect(0, nullptr, 0, h_), NQ_ERR_PASSWORD);
  EXPECT_EQ(NQ_Disconnect(0, h_), NQ_ERR_PASSWORD);
  int state = 0;
  EXPECT_EQ(NQP_GetFingerStatus(h_, 0, &state), NQ_ERR_PASSWORD);
  uint8_t buf[16];
  int len = 0;
  EXPECT_EQ(NQP_GetChara(h_, 0, buf, &len), NQ_ERR_PASSWORD);
}

// The send chooses the reply time-out from the command code alone: 0x12 and 0x38 take 100000, 0x17
// and 0x5A take 6000, 0xFF takes 500, and 0x10 and 0x03 take 2000.
TEST_F(Transport, ReplyTimeoutFollowsTheCommandCode) {
  Connect();
  struct Case {
    int cmd;
    int timeout;
  } cases[] = {{0x12, 100000}, {0x38, 100000}, {0x17, 6000}, {0x5A, 6000}, {0xFF, 500}, {0x10, 2000}, {0x03, 2000}};
  unsigned char data[16] = {0};
  for (const Case& c : cases) {
    EXPECT_EQ(NQ_SendPacket(0, c.cmd, 0, 1, data, h_), 0);
    EXPECT_EQ(h_->replyTimeout, c.timeout) << std::hex << c.cmd;
  }
  // 17 data bytes are never sent, but the time-out is still set. The module takes the
  // packets above in its own time: let it log them all before the log is cleared.
  for (int i = 0; i < 200 && Sent().size() < sizeof cases / sizeof cases[0]; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  module_.ClearLog();
  // Setting 1 first shows that the refused send below still writes the time-out for code 0x12.
  h_->replyTimeout = 1;
  EXPECT_EQ(NQ_SendPacket(0, 0x12, 0, 17, data, h_), NQ_ERR_FAIL);
  EXPECT_EQ(h_->replyTimeout, 100000);
  EXPECT_TRUE(Sent().empty());
}

// Each fault spoils only the next reply, so a fresh set of faults goes in before each exchange.
// Address 0 accepts a reply from any module.
TEST_F(Transport, RepliesAreCheckedForStartChecksumAndAddress) {
  Connect();
  EXPECT_EQ(Exchange(0, NQ_CMD_FINGER_STATUS), 0);
  EXPECT_EQ(Exchange(6, NQ_CMD_FINGER_STATUS), 0);
  sim::Faults f;
  f.corruptChecksum = 1;
  Faults(f);
  EXPECT_EQ(Exchange(0, NQ_CMD_FINGER_STATUS), NQ_ERR_DATA);
  f = {};
  f.wrongAddress = 1;
  Faults(f);
  EXPECT_EQ(Exchange(6, NQ_CMD_FINGER_STATUS), NQ_ERR_DATA);  // a reply from address 7
  f = {};
  f.badStart = 1;
  Faults(f);
  EXPECT_EQ(Exchange(0, NQ_CMD_FINGER_STATUS), NQ_ERR_DATA);
  // A late reply within the time-out still counts.
  f = {};
  f.lateReply = 1;
  // The reply comes 300 ms late, and the check expects it to be accepted.
  f.lateMs = 300;
  Faults(f);
  EXPECT_EQ(Exchange(0, NQ_CMD_FINGER_STATUS), 0);
}

// Each case sets the reply time-out to 0 after the send. With no reply the receive gives
// NQ_ERR_NOT_OPEN; with a short reply it gives NQ_ERR_DATA.
TEST_F(Transport, MissingOrShortReplyEndsWithinTheTimeout) {
  Connect();
  unsigned char data[16] = {0}, pack[24];
  sim::Faults f;
  f.dropReply = 1;
  Faults(f);
  ASSERT_EQ(NQ_SendPacket(0, NQ_CMD_FINGER_STATUS, 0, 0, data, h_), 0);
  h_->replyTimeout = 0;
  EXPECT_EQ(NQ_RecvPacket(0, pack, h_), NQ_ERR_NOT_OPEN);
  f = {};
  f.shortReply = 1;
  Faults(f);
  ASSERT_EQ(NQ_SendPacket(0, NQ_CMD_FINGER_STATUS, 0, 0, data, h_), 0);
  h_->replyTimeout = 0;
  EXPECT_EQ(NQ_RecvPacket(0, pack, h_), NQ_ERR_DATA);
}

// While busy is 1, each transport call returns NQ_ERR_FAIL, sends nothing and leaves the flag at
// 1.
TEST_F(Transport, BusyHandleIsNotTouched) {
  Connect();
  h_->busy = 1;
  unsigned char data[16] = {0}, pack[24];
  uint8_t buf[16];
  EXPECT_EQ(NQ_SendPacket(0, NQ_CMD_FINGER_STATUS, 0, 0, data, h_), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_RecvPacket(0, pack, h_), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_ReadData(0, 0x22, buf, 16, h_), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_WriteData(0, 0x23, buf, 16, h_), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_Connect(0, nullptr, 0, h_), NQ_ERR_FAIL);
  EXPECT_EQ(NQ_Disconnect(0, h_), NQ_ERR_FAIL);
  EXPECT_EQ(RecvRaw(h_, buf, 1, 10), NQ_ERR_FAIL);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(h_->busy, 1);
  // The finger-status exchange does not look at the flag.
  module_.fingerState = 3;
  int state = -1;
  EXPECT_EQ(NQP_GetFingerStatus(h_, 0, &state), 0);
  EXPECT_EQ(state, 3);
  // The flag goes back to 0 before TearDown closes the handle.
  h_->busy = 0;
}

// A null buffer or a length of 0 or below gives NQ_ERR_PARAM, and nothing reaches the module.
TEST_F(Transport, ArgumentChecksComeFirst) {
  Connect();
  uint8_t buf[4];
  EXPECT_EQ(NQ_ReadData(0, 0x22, nullptr, 4, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_ReadData(0, 0x22, buf, 0, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_WriteData(0, 0x23, nullptr, 4, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_WriteData(0, 0x23, buf, -1, h_), NQ_ERR_PARAM);
  // A never-opened record still gives NQ_ERR_PARAM, not a link code: arguments are checked before
  // the handle.
  DeviceHandle closed{};
  EXPECT_EQ(NQ_ReadData(0, 0x22, nullptr, 4, &closed), NQ_ERR_PARAM);
  EXPECT_TRUE(Sent().empty());
}

// The 1021 bytes go in blocks of 510, 510 and 1. The first block arrives spoiled once and is read
// again at offset 0; the later blocks go on from where the good data ends.
TEST_F(Transport, ReadDataInBlocksAndRetriesAFailedBlockAtItsOffset) {
  Connect();
  std::vector<uint8_t> src = Pattern(1021);
  ReadSource(src);
  sim::Faults f;
  f.corruptBlock = 1;
  Faults(f);
  std::vector<uint8_t> got(1021, 0);
  ASSERT_EQ(NQ_ReadData(0, 0x22, got.data(), 1021, h_), 0);
  EXPECT_EQ(got, src);
  auto blocks = Blocks();
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (auto& b : blocks) seen.push_back({b.offset, b.length});
  std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 510}, {0, 510}, {510, 510}, {1020, 1}};
  EXPECT_EQ(seen, want);
}

// Each call uses up its faults, so they are set again before every read. Four spoiled blocks in a
// row end the read; three do not.
TEST_F(Transport, ReadDataGivesUpAfterFourFailuresInARow) {
  Connect();
  ReadSource(Pattern(1020));
  sim::Faults f;
  f.corruptBlock = 4;
  Faults(f);
  std::vector<uint8_t> got(1020, 0);
  // The arguments are the block size 510 and a time-out of 500. Giving up here returns -2, and
  // NQ_ReadData turns the same case into NQ_ERR_FAIL.
  EXPECT_EQ(NQP_ReadData(h_, 0, 510, 0x22, got.data(), 1020, 500), -2);
  f.corruptBlock = 4;
  Faults(f);
  EXPECT_EQ(NQ_ReadData(0, 0x22, got.data(), 1020, h_), NQ_ERR_FAIL);
  // Three failures and then success still deliver everything.
  f.corruptBlock = 3;
  Faults(f);
  EXPECT_EQ(NQ_ReadData(0, 0x22, got.data(), 1020, h_), 0);
  EXPECT_EQ(got, Pattern(1020));
}

TEST_F(Transport, ReadOfAOneByteBlockWhoseSendFailsIsNotSuccess) {
  Connect();
  // A failed send of the 1-byte block gives 1, the same number as the block length.
  uint8_t b = 0;
  int sock = h_->link->sock;
  h_->link->sock = 99999;  // a socket number on which nothing can be sent
  EXPECT_EQ(NQP_ReadDataBlock(h_, 0, 0x22, &b, 0, 1, 100), 1);
  EXPECT_EQ(NQP_ReadData(h_, 0, 510, 0x22, &b, 1, 100), 0);
  // A block length of 0 gives -1.
  EXPECT_EQ(NQP_ReadDataBlock(h_, 0, 0x22, &b, 0, 0, 100), -1);
  // The real socket goes back so that TearDown closes the link it opened.
  h_->link->sock = sock;
}

// A function-local static vector holds the calls, so that a plain function can serve as the
// progress callback. Each call records its (total, block) pair and returns 0.
struct Progress {
  static std::vector<std::pair<int, int>>& Calls() {
    static std::vector<std::pair<int, int>> calls;
    return calls;
  }
  static int Record(int total, int block) {
    Calls().push_back({total, block});
    return 0;
  }
};

TEST_F(Transport, WriteDataCallsProgressForFullBlocksOnly) {
  Connect();
  NQ_SetCallBack(h_, Progress::Record);
  // With 510-byte blocks, total is the number of full blocks and block counts them from 1. For
  // 1020 bytes that gives 2 full blocks, so the calls are (2,1) and (2,2). For 1000 bytes there is
  // one full block and a 490-byte remainder, giving only (1,1). For 300 bytes there is no full
  // block and no call.
  struct Case {
    size_t len;
    std::vector<std::pair<int, int>> calls;
  } cases[] = {{1020, {{2, 1}, {2, 2}}}, {1000, {{1, 1}}}, {300, {}}};
  for (const Case& c : cases) {
    Progress::Calls().clear();
    written_.clear();
    WriteTarget(static_cast<uint32_t>(c.len));
    std::vector<uint8_t> src = Pattern(c.len);
    ASSERT_EQ(NQ_WriteData(0, 0x23, src.data(), static_cast<int>(c.len), h_), 0) << c.len;
    EXPECT_EQ(Progress::Calls(), c.calls) << c.len;
    EXPECT_EQ(written_, src) << c.len;
  }
}

TEST_F(Transport, WriteDataFailures) {
  Connect();
  std::vector<uint8_t> src = Pattern(1000);
  struct Case {
    int refuse;
    uint8_t code;
    int result;
  } cases[] = {
      {1, 3, 0},  // a full block refused once is written again
      {2, 3, 3},  // the full block, then the last partial block refused: its code
      {2, 0, 1},  // a refusal whose error byte is 0 is still a failure
      {4, 3, 3},  // the full block four times in a row
  };
  for (const Case& c : cases) {
    WriteTarget(1000);
    sim::Faults f;
    f.refuseBlock = c.refuse;
    f.refuseCode = c.code;
    Faults(f);
    // For the refuse-2 cases, a 510-byte write first goes through with no fault. Then a fresh
    // target and a single refusal meet a 490-byte write, which is one partial block.
    if (c.refuse == 2) {
      // Refuse the partial block only: let the full block through first.
      f.refuseBlock = 0;
      Faults(f);
      module_.ClearLog();
      std::vector<uint8_t> one(510);
      ASSERT_EQ(NQ_WriteData(0, 0x23, one.data(), 510, h_), 0);
      WriteTarget(1000);
      f.refuseBlock = 1;
      Faults(f);
      // The refused partial block returns its error byte (3), or 1 when that byte is 0.
      EXPECT_EQ(NQ_WriteData(0, 0x23, src.data(), 490, h_), c.result);
      continue;
    }
    EXPECT_EQ(NQ_WriteData(0, 0x23, src.data(), 1000, h_), c.result) << c.refuse;
  }
}

// The handler sends two progress replies (0x20 and 0x21) and then the final reply with the length.
// The library waits past the progress replies and reads the announced 1096 bytes from code 0x28 in
// blocks. The handler is installed before Connect, under the module's lock.
TEST_F(Transport, CharacteristicWithProgressReplies) {
  std::vector<uint8_t> chara = Pattern(1096);
  {
    std::lock_guard<std::mutex> g(module_.lock());
    module_.SetHandler(0x28, [chara](sim::Module& m, const sim::Packet&) {
      uint8_t wait = 0;
      m.Reply(0x20, &wait, 1);
      m.Reply(0x21, &wait, 1);
      m.SetReadSource(0x28, chara);
      // The length goes little-endian: 1096 is 0x0448, so the bytes are 0x48 and 0x04.
      uint8_t len[2] = {static_cast<uint8_t>(chara.size()), static_cast<uint8_t>(chara.size() >> 8)};
      m.Reply(0, len, 2);
    });
  }
  Connect();
  std::vector<uint8_t> got(2000, 0);
  int len = 0;
  EXPECT_EQ(NQP_GetChara(h_, 0, got.data(), &len), 0);
  EXPECT_EQ(len, 1096);
  EXPECT_TRUE(std::equal(chara.begin(), chara.end(), got.begin()));
}

TEST_F(Transport, CloseDefaultRecordKeepsItsCallback) {
  unsigned char info[16] = {0};
  // A null handle pointer makes the connect fill the default record, which later calls with a null
  // handle use.
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server_.port(), 0, info, 0, nullptr), 0);
  NQ_SetCallBack(nullptr, Progress::Record);
  EXPECT_EQ(Exchange(0, NQ_CMD_FINGER_STATUS), 0);  // the default record serves null handles
  EXPECT_EQ(NQ_CloseDev(0, nullptr), 0);
  // The close of the default record leaves the callback set on it in place.
  EXPECT_EQ(NQP_SelectHandle(nullptr)->progress, &Progress::Record);
  EXPECT_EQ(NQ_CloseDev(0, nullptr), NQ_ERR_FAIL);  // already closed
}

// With a null host, the second argument is taken as an open socket: here one made by SocketOpen.
TEST_F(Transport, ConnectOnTheCallersSocketLeavesItOpenOnFailure) {
  module_.password = "87654321";
  int s = SocketOpen("127.0.0.1", server_.port());
  ASSERT_GT(s, 0);
  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  EXPECT_EQ(NQ_ConnectSocket(nullptr, s, 0, info, 0, &h), NQ_ERR_PASSWORD);
  EXPECT_EQ(h, nullptr);
  std::memcpy(info, "87654321", 8);
  // The refused connect left s open, so the same number connects once the right password is in
  // info.
  EXPECT_EQ(NQ_ConnectSocket(nullptr, s, 0, info, 8, &h_), 0);  // the same socket still works
}

// SocketOpen gives -1 for a null host, a name that does not resolve and a refused port. A connect
// that cannot reach the module writes null into the handle and returns NQ_ERR_FAIL.
TEST(SocketOpen, HostsThatDoNotConnect) {
  EXPECT_EQ(SocketOpen(nullptr, 1), -1);
  EXPECT_EQ(SocketOpen("no-such-host.invalid", 80), -1);  // resolved by name and not found
  EXPECT_EQ(SocketOpen("127.0.0.1", 1), -1);            // refused
  unsigned char info[16] = {0};
  DeviceHandle* h = reinterpret_cast<DeviceHandle*>(0x1);
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", 1, 0, info, 0, &h), NQ_ERR_FAIL);
  EXPECT_EQ(h, nullptr);
  // Port 1 refuses, yet the result is NQ_ERR_PARAM: a null info buffer is checked before any
  // connect is tried.
  EXPECT_EQ(NQ_ConnectSocket("127.0.0.1", 1, 0, nullptr, 0, &h), NQ_ERR_PARAM);
}

}  // namespace

namespace {
TEST(DefaultPassword, IsASettingTakenFromTheEnvironment) {
  // Each test runs in its own process, so the setting is read here for the first time.
  setenv("KESTRUM_DEVICE_PASSWORD", "abcdefgh12", 1);
  // The module wants the same password the environment names. With an empty info buffer and length
  // 0, only that setting can make the connect below succeed.
  sim::Module module;
  module.password = "abcdefgh12";
  sim::TcpServer server(module);
  ASSERT_TRUE(server.Start());
  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  ASSERT_EQ(NQ_ConnectSocket("127.0.0.1", server.port(), 0, info, 0, &h), 0);
  EXPECT_STREQ(NQP_DefaultPassword(), "abcdefgh12");
  NQ_CloseDev(0, h);
}
}  // namespace
