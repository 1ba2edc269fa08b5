// Access log, clock, network module and guarded configuration against the module simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "tests/library/device_calls/sim_fixture.h"
#include "tests/library/image/image_test_util.h"

namespace {
using simtest::ReadFile;

// Each test runs with a fresh temporary directory as the current one. dir_ is declared before cwd_
// so the directory exists before it is entered, and members are destroyed in reverse order, so
// cwd_ goes before dir_.
class Services : public simtest::Connected {
 protected:
  imgtest::TempDir dir_;  // "log.bin" is written into the current folder
  imgtest::ScopedCwd cwd_{dir_.dir()};

  // Data bytes of the last request with this command code.
  std::vector<uint8_t> LastRequest(uint8_t cmd) {
    // Scans a reversed copy of the request log, so the first match is the newest request. The
    // result is the packet's data bytes, or an empty vector if the command was never sent.
    for (const sim::Request& r : Reverse(module_.Requests()))
      if (r.packet.command == cmd) return std::vector<uint8_t>(r.packet.data, r.packet.data + r.packet.length);
    return {};
  }
  static std::vector<sim::Request> Reverse(std::vector<sim::Request> v) {
    std::reverse(v.begin(), v.end());
    return v;
  }
  // A calendar date as the platform's struct tm holds it.
  static struct tm Date(int y, int mo, int d, int h, int mi, int s) {
    // tm_year counts from 1900 and tm_mon from 0, so Date(2021, 3, 4, ...) stores 121 and 2, and
    // Date(0, 0, 0, ...) stores -1900 and -1.
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
  }
  void AddLog(std::vector<uint8_t> r) {
    // The module reads accessLog while it answers requests, so records are added under its lock.
    std::lock_guard<std::mutex> g(module_.lock());
    module_.accessLog.push_back(std::move(r));
  }
};

TEST_F(Services, SearchLogSendsBoundsAndFilterAndCountsRecords) {
  // LogRecord takes the event, then the id, date, time, card number and name, as the expected text
  // further down shows.
  AddLog(sim::LogRecord(1, 7, 2021, 3, 4, 5, 6, 7, 1234, "ALICE"));
  AddLog(sim::LogRecord(3, 8, 2022, 2, 8, 10, 6, 35, 0, "BOB"));
  AddLog(sim::LogRecord(1, 9, 2023, 1, 1, 0, 0, 0, 0, "CAROL"));
  // Years of 2000 or less (and a zeroed struct tm, the year 1900) leave the bounds 0: every
  // record, the filter alone.
  EXPECT_EQ(NQ_SearchLog(0, Date(2000, 1, 1, 0, 0, 0), Date(0, 0, 0, 0, 0, 0), 1u << 16, h_), 0);
  // The call before this one, with only bit 16 set, matched no record. A zero filter counts all
  // three records.
  EXPECT_EQ(NQ_SearchLog(0, Date(2000, 1, 1, 0, 0, 0), Date(0, 0, 0, 0, 0, 0), 0, h_), 3);
  std::vector<uint8_t> req = LastRequest(NQ_CMD_SEARCH_LOG);
  // The request is 16 bytes: two 6-byte date bounds followed by the 4-byte filter.
  ASSERT_EQ(req.size(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.begin() + 12), std::vector<uint8_t>(12, 0));
  // 2021-03-04 05:06:07 goes as 21, 3, 4, 5, 6, 7; the filter little-endian.
  EXPECT_EQ(NQ_SearchLog(0, Date(2021, 3, 4, 5, 6, 7), Date(2022, 12, 31, 23, 59, 59), 1u << 1, h_), 1);
  req = LastRequest(NQ_CMD_SEARCH_LOG);
  EXPECT_EQ(std::vector<uint8_t>(req.begin(), req.begin() + 12),
            (std::vector<uint8_t>{21, 3, 4, 5, 6, 7, 22, 12, 31, 23, 59, 59}));
  // 1 << 1 = 2 goes out as 02 00 00 00.
  EXPECT_EQ(std::vector<uint8_t>(req.begin() + 12, req.end()), (std::vector<uint8_t>{2, 0, 0, 0}));

  // A refusal gives 0; a transport failure its negated code.
  module_.SetHandler(NQ_CMD_SEARCH_LOG, [](sim::Module& m, const sim::Packet&) { m.Fail(3); });
  // A module refusal (status 3) returns 0, the same as no matches. The corrupted reply below
  // returns the negated error, so a negative value is a transport failure and never a count.
  EXPECT_EQ(NQ_SearchLog(0, Date(0, 0, 0, 0, 0, 0), Date(0, 0, 0, 0, 0, 0), 0, h_), 0);
  sim::Faults f;
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  EXPECT_EQ(NQ_SearchLog(0, Date(0, 0, 0, 0, 0, 0), Date(0, 0, 0, 0, 0, 0), 0, h_), -NQ_ERR_DATA);
}

TEST_F(Services, LogTextSkipsUnmarkedRecordsAndWritesLogBin) {
  // Clearing byte 0 removes the record's mark. The text output skips this record, but log.bin
  // still holds it and the debug log reports "Magic:0x0" for record 1.
  std::vector<uint8_t> unmarked = sim::LogRecord(2, 99, 2021, 1, 1, 1, 1, 1, 5, "GHOST");
  unmarked[0] = 0x00;
  std::vector<uint8_t> second = sim::LogRecord(14, 8, 2022, 2, 8, 10, 6, 35, 77, "0123456789ABCDEF");
  // Pins the packed date and time value in bytes 8 to 11 of the second record, so a change to the
  // simulator's packing fails here first.
  ASSERT_EQ(sim::GetU32(second.data() + 8), 0x5890A1A3u);
  second[2] = 14 | 0xE0;  // only the low 5 bits name the event
  AddLog(sim::LogRecord(1, 7, 2021, 3, 4, 5, 6, 7, 1234, "ALICE"));
  AddLog(unmarked);
  AddLog(second);
  AddLog(sim::LogRecord(20, 3, 2023, 5, 6, 7, 8, 9, 0, ""));  // no name for event 20
  // Debug output is on so that the unmarked record and the read size both appear in the debug log
  // checked below.
  NQ_SetDebug(1);
  // Zeroed tm values are year 1900, which leaves the bounds at 0, so all four records count, the
  // unmarked one included.
  ASSERT_EQ(NQ_SearchLog(0, {}, {}, 0, h_), 4);
  // kLogLineMax is allowed per record, plus one byte for the terminator.
  std::vector<char> text(4 * kLogLineMax + 1, 0);
  const int n = NQ_GetLogStr(0, 4, text.data(), h_);
  const std::string want =
      "ID=7 DATE=2021-03-04 TIME=05:06:07 CARDNO=1234 NAME=ALICE EVENT=PASS;\r\n"
      "ID=8 DATE=2022-02-08 TIME=10:06:35 CARDNO=77 NAME=0123456789ABCDEF EVENT=CARD PASS;\r\n"
      "ID=3 DATE=2023-05-06 TIME=07:08:09 CARDNO=0 NAME= EVENT=UNKNOWN;\r\n";
  // The result is the text length without the terminator: three lines for four records. 0xEE masks
  // to event 14, CARD PASS; event 20 prints UNKNOWN; the empty name prints as "NAME=".
  EXPECT_EQ(n, int(want.size()));
  EXPECT_EQ(std::string(text.data()), want);
  std::vector<uint8_t> bin = ReadFile("log.bin");
  // log.bin holds all four raw 32-byte records (4 × 32 = 128), with the unmarked one unchanged at
  // bytes 32 to 63.
  ASSERT_EQ(bin.size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(bin.begin() + 32, bin.begin() + 64), unmarked);
  const std::vector<uint8_t> logBytes = ReadFile(DebugLogPath());
  const std::string log(logBytes.begin(), logBytes.end());
  EXPECT_NE(log.find("1 Magic:0x0\n"), std::string::npos);
  // The debug log reports 128 bytes read for 4 records.
  EXPECT_NE(log.find("NQP_ReadData ret 128, LogNum 4\n"), std::string::npos);
  NQ_SetDebug(0);
}

TEST_F(Services, LogTextOfAShortReadIsEmptyAndArgumentsAreChecked) {
  for (int i = 0; i < 3; ++i) AddLog(sim::LogRecord(1, 7, 2021, 3, 4, 5, 6, 7, 1, "A"));
  ASSERT_EQ(NQ_SearchLog(0, {}, {}, 0, h_), 3);
  sim::Faults f;
  f.corruptBlock = 3;  // every try of the one block arrives damaged
  module_.SetFaults(f);
  std::vector<char> text(3 * kLogLineMax, 0);
  // With the only block damaged on every try, the read comes up short. The call returns 0 and
  // leaves an empty string.
  EXPECT_EQ(NQ_GetLogStr(0, 3, text.data(), h_), 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(ReadFile("log.bin").size(), 96u);  // still written, zeros where nothing came
  // A count of 0, a null buffer and a count above kLogMaxRecords each give NQ_ERR_PARAM; a zeroed
  // handle gives NQ_ERR_NOT_OPEN.
  EXPECT_EQ(NQ_GetLogStr(0, 0, text.data(), h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_GetLogStr(0, 1, nullptr, h_), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_GetLogStr(0, kLogMaxRecords + 1, text.data(), h_), NQ_ERR_PARAM);
  DeviceHandle closed{};
  EXPECT_EQ(NQ_GetLogStr(0, 1, text.data(), &closed), NQ_ERR_NOT_OPEN);
}

TEST_F(Services, ClockRoundTrip) {
  // Module clock bytes: two-digit year, month, day, hour, minute, second and weekday. 21 becomes
  // tm_year 121, and month 12 becomes tm_mon 11.
  const uint8_t clock[7] = {21, 12, 31, 23, 59, 58, 5};
  std::memcpy(module_.clock, clock, 7);
  struct tm t;
  // Filling t with 0x7F bytes makes any field the call does not write read 0x7F7F7F7F, which the
  // tm_yday check relies on.
  std::memset(&t, 0x7F, sizeof t);
  ASSERT_EQ(NQ_GetDatetime(0, &t, h_), 0);
  EXPECT_EQ(t.tm_year, 121);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 31);
  EXPECT_EQ(t.tm_hour, 23);
  EXPECT_EQ(t.tm_min, 59);
  EXPECT_EQ(t.tm_sec, 58);
  EXPECT_EQ(t.tm_wday, 5);
  EXPECT_EQ(t.tm_yday, 0x7F7F7F7F);  // other fields untouched
  // tm_isdst of -1 lets mktime decide daylight saving. After normalisation the formatted text must
  // still be the same date and time.
  t.tm_isdst = -1;
  char when[32];
  ASSERT_NE(mktime(&t), time_t(-1));
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &t);
  EXPECT_STREQ(when, "2021-12-31 23:59:58");

  struct tm s = Date(2027, 6, 15, 8, 9, 10);
  s.tm_wday = 2;
  ASSERT_EQ(NQ_SetDatetime(0, &s, h_), 0);
  // 2027 goes out as 27, tm_mon 5 as month 6, and tm_wday passes through as 2.
  EXPECT_EQ(std::vector<uint8_t>(module_.clock, module_.clock + 7), (std::vector<uint8_t>{27, 6, 15, 8, 9, 10, 2}));
  struct tm back = {};
  ASSERT_EQ(NQ_GetDatetime(0, &back, h_), 0);
  EXPECT_EQ(back.tm_year, 127);
  EXPECT_EQ(back.tm_mon, 5);
  EXPECT_EQ(back.tm_mday, 15);
  EXPECT_EQ(back.tm_wday, 2);

  // Refusals give the module's code; a lost reply the transport's.
  module_.SetHandler(NQ_CMD_SET_DATETIME, [](sim::Module& m, const sim::Packet&) { m.Fail(7); });
  // A refusal returns the module's 7 as it is. A corrupted reply gives a positive NQ_ERR_DATA
  // here, unlike the negated form from NQ_SearchLog, and a null tm gives NQ_ERR_PARAM.
  EXPECT_EQ(NQ_SetDatetime(0, &s, h_), 7);
  sim::Faults f;
  f.corruptChecksum = 1;
  module_.SetFaults(f);
  EXPECT_EQ(NQ_GetDatetime(0, &back, h_), NQ_ERR_DATA);
  EXPECT_EQ(NQ_GetDatetime(0, nullptr, h_), NQ_ERR_PARAM);
}

TEST_F(Services, NetConfigTextsAndReadBack) {
  // A null auth gives netmode 1 with no wifi_conf line, and the key is ignored. With an auth the
  // text has netmode 2 and a wifi_conf line of ssid, auth and key. The remote IP and port repeat
  // the device's own address and port.
  struct Case {
    const char* what;
    const char* auth;
    const char* key;
    std::string text;
  } cases[] = {
      {"wired", nullptr, "ignored",
       "at+netmode=1\r\nat+dhcpc=0\r\nat+net_ip=192.168.1.50,255.255.255.0,192.168.1.1\r\n"
       "at+net_dns=192.168.1.1,8.8.8.8\r\nat+remoteip=192.168.1.50\r\nat+remoteport=5005\r\n"
       "at+remotepro=tcp\r\nat+mode=server\r\nat+uart=115200,8,n,1\r\nat+uartpacklen=512\r\n"
       "at+net_commit=1\r\nat+reconn=1\r\n"},
      {"wi-fi", "wpa2_aes", "s3cret",
       "at+netmode=2\r\nat+wifi_conf=Office,wpa2_aes,s3cret\r\nat+dhcpc=0\r\n"
       "at+net_ip=192.168.1.50,255.255.255.0,192.168.1.1\r\nat+net_dns=192.168.1.1,8.8.8.8\r\n"
       "at+remoteip=192.168.1.50\r\nat+remoteport=5005\r\nat+remotepro=tcp\r\nat+mode=server\r\n"
       "at+uart=115200,8,n,1\r\nat+uartpacklen=512\r\nat+net_commit=1\r\nat+reconn=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(NQ_SetNetConfig(0, "192.168.1.50", "192.168.1.1", "192.168.1.1", 5005, "Office", c.auth, c.key, h_), 0);
    EXPECT_EQ(module_.netConfigText, c.text);
    std::vector<uint8_t> req = LastRequest(NQ_CMD_SET_NET_CONFIG);
    // The request carries only the text's length, as two little-endian bytes. The text itself is
    // not part of this request.
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0] | req[1] << 8, int(c.text.size()));
    // Selector 0 reads back what was written.
    std::vector<uint8_t> buf(kNetConfigMax, 0);
    ASSERT_EQ(NQ_GetNetConfig(0, buf.data(), 0, h_), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), c.text);
  }
  std::vector<uint8_t> buf(kNetConfigMax, 0);
  ASSERT_EQ(NQ_GetNetConfig(0, buf.data(), 1, h_), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), module_.netConfig[1]);
  EXPECT_EQ(NQ_GetNetConfig(0, buf.data(), 9, h_), 5);  // the module has no such selector
  // A stored text one byte longer than kNetConfigMax is refused with NQ_ERR_DATA. Blocks() stays
  // empty, so the size is checked before any data is fetched.
  module_.netConfig[2] = std::string(kNetConfigMax + 1, 'x');
  module_.ClearLog();
  EXPECT_EQ(NQ_GetNetConfig(0, buf.data(), 2, h_), NQ_ERR_DATA);
  EXPECT_TRUE(module_.Blocks().empty());
}

TEST_F(Services, NetConfigFieldsCannotAddCommands) {
  const std::string before = module_.netConfigText;
  // Each case puts a line break or a field-splitting comma into a field that goes into an AT line,
  // or makes a line longer than 100 characters.
  struct Case {
    const char* what;
    const char* ip;
    const char* ssid;
    const char* key;
  } cases[] = {
      {"line break in the ssid", "10.0.0.2", "Office\r\nat+mode=client", "k"},
      {"line break in the key", "10.0.0.2", "Office", "k\r\nat+net_commit=1"},
      {"comma in the ssid", "10.0.0.2", "a,b", "k"},
      {"comma in the ip", "10.0.0.2,1", "Office", "k"},
      {"line of more than 100 characters", "10.0.0.2", "Office", std::string(100, 'k').c_str()},
  };
  // cases[4].key is repointed at longKey, which lives until the test ends. The temporary string in
  // the initialiser does not outlive the declaration.
  std::string longKey(100, 'k');
  cases[4].key = longKey.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    module_.ClearLog();
    EXPECT_EQ(NQ_SetNetConfig(0, c.ip, "10.0.0.1", "10.0.0.1", 80, c.ssid, "wpa2", c.key, h_), NQ_ERR_PARAM);
    // The log was cleared just before the call, so an empty log shows the library refused the
    // arguments before sending anything.
    EXPECT_TRUE(module_.Requests().empty());
  }
  EXPECT_EQ(module_.netConfigText, before);
  // A comma inside the key (the last field) is the key's own.
  EXPECT_EQ(NQ_SetNetConfig(0, "10.0.0.2", "10.0.0.1", "10.0.0.1", 80, "Office", "wpa2", "k,1", h_), 0);
  // The key follows ssid and auth verbatim, its comma included.
  EXPECT_NE(module_.netConfigText.find("at+wifi_conf=Office,wpa2,k,1\r\n"), std::string::npos);
}

TEST_F(Services, ConfigDevAnswersTheChallenge) {
  // The caller's block holds the configuration at bytes 8 to 13 and the guard text at byte 32.
  std::vector<uint8_t> block(kConfigCallerSize, 0);
  const uint8_t config[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(block.data() + 8, config, 6);
  // A wrong guard text: 1 and nothing sent.
  std::memcpy(block.data() + 32, "KESTRUM-CONFIX", 14);
  EXPECT_EQ(NQ_ConfigDev(0, block.data(), h_), 1);
  EXPECT_TRUE(module_.Requests().empty());

  std::memcpy(block.data() + 32, kConfigGuardText, 14);
  // On success the block is rewritten in place: bytes 2 to 9 hold the module's challenge and bytes
  // 28 to 33 the configuration. The request data equals the 16 bytes of kConfigGuardCode.
  ASSERT_EQ(NQ_ConfigDev(0, block.data(), h_), 0);
  EXPECT_EQ(module_.configWrites, 1);
  EXPECT_EQ(std::memcmp(module_.config, config, 6), 0);
  // The block that was sent: tag, challenge, answer, configuration.
  EXPECT_EQ(std::memcmp(block.data() + 2, module_.configChallenge, 8), 0);
  EXPECT_EQ(std::memcmp(block.data() + 28, config, 6), 0);
  EXPECT_EQ(LastRequest(NQ_CMD_CONFIG), std::vector<uint8_t>(kConfigGuardCode, kConfigGuardCode + 16));

  // Any later failure is 1: a refused block, a refused command.
  std::memcpy(block.data() + 8, config, 6);
  std::memcpy(block.data() + 32, kConfigGuardText, 14);
  sim::Faults f;
  f.refuseBlock = 1;
  module_.SetFaults(f);
  EXPECT_EQ(NQ_ConfigDev(0, block.data(), h_), 1);
  // The guard text is written again before the last call, because each call can rewrite the block.
  std::memcpy(block.data() + 32, kConfigGuardText, 14);
  module_.SetHandler(NQ_CMD_CONFIG, [](sim::Module& m, const sim::Packet&) { m.Fail(4); });
  EXPECT_EQ(NQ_ConfigDev(0, block.data(), h_), 1);
  // Neither failing call changed the module's configuration, so the count is still 1.
  EXPECT_EQ(module_.configWrites, 1);
}

}  // namespace
