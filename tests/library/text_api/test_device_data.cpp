// Templates, the access log, the debug text, firmware, the flash window and raw link bytes
// through the text API, against the simulated module.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/text_api/fv_fixture.h"

namespace {
using fvtest::FvConnected;

// An enrol blob in the module's form (AES only) around raw.
std::vector<uint8_t> ModuleBlob(const std::vector<uint8_t>& raw) {
  // The raw bytes are copied into a buffer grown past their size so that EncodePayload can write
  // the AES-packed form over them in place; packed receives the packed length.
  uint32_t len = static_cast<uint32_t>(raw.size());
  std::vector<uint8_t> data(raw);
  data.resize(EncodePayloadBound(len, PACK_AES) + len);
  std::vector<uint8_t> work(EncodePayloadWorkSize(len, PACK_AES));
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), len, static_cast<uint32_t>(data.size()),
                PACK_AES, &packed);
  // Builds a 32-byte header: the marker word at 0, 2 at byte 4, 32 (this header's size) at byte 5,
  // the pack kind at 6, an 8-bit checksum of the packed bytes at 7, then the raw and packed
  // lengths; the packed bytes follow it.
  std::vector<uint8_t> b(32, 0);
  NqPutU32(b.data(), 0xEDDEEDDEu);
  b[4] = 2;
  b[5] = 32;
  b[6] = PACK_AES;
  b[7] = CheckSum8(data.data(), packed);
  NqPutU32(b.data() + 8, len);
  NqPutU32(b.data() + 12, packed);
  b.insert(b.end(), data.begin(), data.begin() + packed);
  return b;
}

// User 4 holds a 4084-byte blob in the module's form, so the call has to unpack it before encoding
// it as Base64.
TEST_F(FvConnected, TemplateAsBase64AndItsLearnedForm) {
  std::vector<uint8_t> raw(4084);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 5 + (i >> 7));
  module_.enrollData[4] = ModuleBlob(raw);
  module_.users[4].templates = 3;

  std::vector<char> b64(FvTemplateBase64Size(), 0);
  int n = FV_ReadDevTemp(handle_, 4, b64.data());
  ASSERT_GT(n, 0);
  // The returned count is the length of a zero-terminated text.
  EXPECT_EQ(n, static_cast<int>(std::strlen(b64.data())));
  // The same bytes the device-data call delivers, as Base64.
  std::vector<uint8_t> plain(EnrollBlobMax(), 0);
  int size = 0;
  ASSERT_EQ(NQ_ReadDevEnrollData(0, 4, plain.data(), &size, rec_), 0);
  // Four bytes of slack, because Base64 decoding can write up to a whole 3-byte group past the
  // decoded size.
  std::vector<uint8_t> back(size + 4);
  ASSERT_EQ(DecodeBase64(b64.data(), back.data(), n), size);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + size, plain.begin()));

  // Exactly "STUDY" asks for the learned template; with more characters it does not.
  struct Case {
    const char* buffer;
    uint8_t byte4;
  } cases[] = {{"STUDY", 0x99}, {"STUDYX", 0}, {"study", 0}, {"", 0}};
  // Whatever text the buffer holds on entry picks the kind of read: only the exact, case-sensitive
  // "STUDY" sets byte 4 of the 0x22 request to 0x99.
  for (const Case& c : cases) {
    module_.ClearLog();
    std::fill(b64.begin(), b64.end(), 0);
    std::strcpy(b64.data(), c.buffer);
    EXPECT_GT(FV_ReadDevTemp(handle_, 4, b64.data()), 0) << c.buffer;
    ASSERT_FALSE(Sent(0x22).empty()) << c.buffer;
    EXPECT_EQ(Sent(0x22)[0].data[4], c.byte4) << c.buffer;
  }

  // No template: 0 and the buffer untouched; bad arguments: -1; bad data from the module: -3.
  std::strcpy(b64.data(), "keep");
  // User 5 has no template, user 0 is out of range, and user 6 holds eight bytes that are not a
  // module blob; none of these calls writes to the buffer.
  EXPECT_EQ(FV_ReadDevTemp(handle_, 5, b64.data()), 0);
  EXPECT_EQ(FV_ReadDevTemp(handle_, 0, b64.data()), -1);
  EXPECT_EQ(FV_ReadDevTemp(handle_, 4, nullptr), -1);
  module_.enrollData[6] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(FV_ReadDevTemp(handle_, 6, b64.data()), -3);
  EXPECT_STREQ(b64.data(), "keep");
}

TEST_F(FvConnected, DeleteOneUserOrAll) {
  module_.users[3].templates = 1;
  module_.users[4].templates = 1;
  // Deleting a user drops them from the module, so deleting them a second time gets the module's
  // own code.
  EXPECT_EQ(FV_DeleteDevTemp(handle_, 3), 0);
  EXPECT_EQ(module_.users.count(3), 0u);
  EXPECT_EQ(FV_DeleteDevTemp(handle_, 3), -7);  // the module's code: no template
  EXPECT_EQ(FV_DeleteDevTemp(handle_, -1), -1);
  EXPECT_EQ(module_.users.count(4), 1u);
  // User 0 means every user, sent as one 0x12 packet with no data.
  EXPECT_EQ(FV_DeleteDevTemp(handle_, 0), 0);
  EXPECT_TRUE(module_.users.empty());
  EXPECT_EQ(Sent(0x12).size(), 1u);
  EXPECT_EQ(Sent(0x12)[0].length, 0);
}

// A 32-byte log record: the mark at 0, the event at 2, the user id at 4, the packed time at 8, the
// card number (id times 10) at 12 and the name from 16; for 2026-01-05 the time word is (26 << 26)
// | (1 << 22) | (5 << 17) | (9 << 12), which is 09:00:00.
std::vector<uint8_t> LogRecord(uint8_t mark, uint8_t event, uint32_t id, int year, int month, int day,
                               const char* name) {
  std::vector<uint8_t> r(32, 0);
  r[0] = mark;
  r[2] = event;
  NqPutU32(r.data() + 4, id);
  NqPutU32(r.data() + 8, (uint32_t(year - 2000) << 26) | (uint32_t(month) << 22) | (uint32_t(day) << 17) | (9u << 12));
  NqPutU32(r.data() + 12, id * 10);
  std::memcpy(r.data() + 16, name, std::strlen(name));
  return r;
}

TEST_F(FvConnected, AccessLogLinesAndWindows) {
  // 23 records, one of them marked 0x00; the count-only call reports all 23, but the text lists
  // only the 22 marked 0x77.
  module_.accessLog = {LogRecord(0x77, 1, 1, 2026, 1, 5, "Ann"), LogRecord(0x00, 2, 2, 2026, 2, 5, "Skipped"),
                       LogRecord(0x77, 9, 3, 2026, 3, 5, "Carl")};
  for (int i = 0; i < 20; ++i) module_.accessLog.push_back(LogRecord(0x77, 20, 100 + i, 2026, 6, 1, "Many"));
  EXPECT_EQ(FV_ReadDevLog(handle_, nullptr, nullptr, nullptr), 23);  // the count only
  std::vector<sim::Packet> search = Sent(0x33);
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(search[0].data, search[0].data + 16), std::vector<uint8_t>(16, 0));  // no window: the whole log

  std::vector<char> out(23 * kFvLogLineMax, 0);
  int n = FV_ReadDevLog(handle_, nullptr, nullptr, out.data());
  std::string text(out.data(), n);
  // Event 1 reads as USER SUCCESS and 9 as FACTORY; the later records show that event 20 gets an
  // empty name.
  EXPECT_EQ(text.substr(0, text.find("ID:100")),
            "ID:1,DATE:2026-01-05,TIME:09:00:00,CARDNO:10,NAME:Ann,EVENT:USER SUCCESS;\r\n"
            "ID:3,DATE:2026-03-05,TIME:09:00:00,CARDNO:30,NAME:Carl,EVENT:FACTORY;\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
  EXPECT_NE(text.find("ID:119,DATE:2026-06-01,TIME:09:00:00,CARDNO:1190,NAME:Many,EVENT:;\r\n"), std::string::npos);

  // A window: the texts become the request's time bytes.
  module_.ClearLog();
  std::fill(out.begin(), out.end(), 0);
  // Only Carl's record (March 5) falls between February 1 and April 1.
  n = FV_ReadDevLog(handle_, "2026-2-1,0:0:0", "2026-4-1,23:59:58", out.data());
  EXPECT_EQ(std::string(out.data(), n), "ID:3,DATE:2026-03-05,TIME:09:00:00,CARDNO:30,NAME:Carl,EVENT:FACTORY;\r\n");
  // Each bound becomes six bytes: year minus 2000, month, day, hour, minute and second.
  const uint8_t window[12] = {26, 2, 1, 0, 0, 0, 26, 4, 1, 23, 59, 58};
  EXPECT_EQ(std::memcmp(Sent(0x33)[0].data, window, 12), 0);
  // A year of 2000 or before leaves its bytes zero.
  module_.ClearLog();
  // Both bounds fail here, one on its year and one as unreadable text, so the request carries an
  // all-zero window and the whole log is counted again.
  EXPECT_EQ(FV_ReadDevLog(handle_, "2000-2-1,0:0:0", "garbage", nullptr), 23);
  search = Sent(0x33);
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(search[0].data, search[0].data + 16), std::vector<uint8_t>(16, 0));

  // Failures read as an empty log.
  module_.accessLog.clear();
  EXPECT_EQ(FV_ReadDevLog(handle_, nullptr, nullptr, out.data()), 0);
  EXPECT_EQ(FV_ReadDevLog(handle_ + 1, nullptr, nullptr, out.data()), -1);
}

TEST_F(FvConnected, DebugTextToBufferOrFile) {
  module_.debugInfo = "line one\nline two\n";
  std::vector<char> buf(100, 'z');
  // An empty text in the buffer means the buffer receives the debug text; any other text is taken
  // as a file path.
  buf[0] = 0;  // an empty text selects the buffer
  ASSERT_EQ(FV_GetDevDebugInfo(handle_, buf.data()), 18);
  EXPECT_EQ(std::string(buf.data(), 18), module_.debugInfo);
  EXPECT_EQ(buf[18], 'z');  // no terminating zero is added

  char path[] = "/tmp/kestrum_debug_XXXXXX";
  // mkstemp creates a unique file that the call can then open by name.
  close(mkstemp(path));
  std::vector<char> name(path, path + sizeof path);
  ASSERT_EQ(FV_GetDevDebugInfo(handle_, name.data()), 18);
  EXPECT_EQ(simtest::ReadFile(path), std::vector<uint8_t>(module_.debugInfo.begin(), module_.debugInfo.end()));
  std::remove(path);
  char bad[] = "/nonexistent/dir/debug.txt";
  // -21 when the named file cannot be created.
  EXPECT_EQ(FV_GetDevDebugInfo(handle_, bad), -21);
  EXPECT_EQ(FV_GetDevDebugInfo(handle_, nullptr), -1);
  // A module announcing more than a debug text can be is refused before anything is read.
  module_.debugInfo.assign(kFvDebugInfoMax + 1, 'd');
  std::fill(buf.begin(), buf.end(), 'z');
  buf[0] = 0;
  EXPECT_EQ(FV_GetDevDebugInfo(handle_, buf.data()), -3);
  // Byte 1 is checked, because the call reads the buffer's first byte to choose the buffer.
  EXPECT_EQ(buf[1], 'z');
}

TEST_F(FvConnected, FlashWindow) {
  module_.flash.assign(8192, 0);
  for (size_t i = 0; i < module_.flash.size(); ++i) module_.flash[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> buf(200, 0xEE);
  struct Case {
    int offset, length, expected;
  } cases[] = {
      {4000, 96, 0}, {4000, 97, -1}, {0, 4096, 0}, {-1, 10, -1}, {10, -1, -1}, {-100, 150, -1},
      {0x7FFFFFFF, 1, -1}, {1, 0x7FFFFFFF, -1},
  };
  std::vector<uint8_t> big(4096);
  for (const Case& c : cases) {
    std::vector<uint8_t> before = module_.flash;
    module_.ClearLog();
    // Lengths above 200 use the 4096-byte area so that the full-window case has room.
    uint8_t* area = c.length > 200 ? big.data() : buf.data();
    EXPECT_EQ(FV_ReadDevFlashData(handle_, area, c.offset, c.length), c.expected) << c.offset << "+" << c.length;
    EXPECT_EQ(FV_WriteDevFlashData(handle_, area, c.offset, c.length), c.expected) << c.offset << "+" << c.length;
    // A refused read or write sends no request and leaves the module's flash as it was.
    if (c.expected != 0) {
      EXPECT_TRUE(module_.Requests().empty()) << c.offset << "+" << c.length;  // nothing sent
      EXPECT_EQ(module_.flash, before);
    }
  }
  std::vector<uint8_t> mine(96, 0x42);
  ASSERT_EQ(FV_WriteDevFlashData(handle_, mine.data(), 4000, 96), 0);
  // Reading from 3999 shows one byte of the original pattern (3999 * 3, cut to 8 bits) and then
  // the 96 bytes written at 4000.
  ASSERT_EQ(FV_ReadDevFlashData(handle_, buf.data(), 3999, 97), 0);
  EXPECT_EQ(buf[0], static_cast<uint8_t>(3999 * 3));
  EXPECT_EQ(buf[1], 0x42);
  EXPECT_EQ(buf[96], 0x42);
  EXPECT_EQ(FV_ReadDevFlashData(handle_, nullptr, 0, 1), -1);
}

TEST_F(FvConnected, UpgradeThroughTheHandle) {
  std::vector<uint8_t> fw(3000, 0x11);
  // The firmware must arrive byte for byte, the word at its start included.
  NqPutU32(fw.data(), 0x12345678u);
  char path[] = "/tmp/kestrum_fw_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_EQ(write(fd, fw.data(), fw.size()), static_cast<ssize_t>(fw.size()));
  close(fd);
  EXPECT_EQ(FV_Upgrade(handle_, path), 0);
  EXPECT_EQ(module_.firmware, fw);
  std::remove(path);
  EXPECT_EQ(FV_Upgrade(handle_, "/nonexistent/fw.bin"), -21);
  EXPECT_EQ(FV_Upgrade(handle_, nullptr), -1);
}

TEST_F(FvConnected, RawLinkBytes) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int link = rec_->link->sock;
  // The link's socket is swapped for one end of a socketpair so the test can feed bytes in; the
  // original is restored before the pair is closed.
  rec_->link->sock = pair[0];
  ASSERT_EQ(send(pair[1], "hello", 5, 0), 5);
  unsigned char buf[16] = {0};
  EXPECT_EQ(FV_RecvUartData(handle_, buf, 16, 200), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "hello");
  rec_->busy = 1;
  // A busy record returns 1 without reading.
  EXPECT_EQ(FV_RecvUartData(handle_, buf, 16, 200), 1);
  rec_->busy = 0;
  rec_->link->sock = link;
  close(pair[0]);
  close(pair[1]);
  // An unknown handle is the default record, whose link is closed.
  EXPECT_EQ(FV_RecvUartData(handle_ + 1, buf, 16, 10), 2);
}

}  // namespace
