// The module's access log: a search by time range and event filter, then the records it
// found, read in blocks and written out as text lines.
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "platform/paths.h"

namespace {

const char* const kEventNames[17] = {nullptr,
                                     "PASS",
                                     "ADMIN PASS",
                                     "ADD USER",
                                     "ADD ADMIN",
                                     "DEL USER",
                                     "DEL ADMIN",
                                     "DEL ALL",
                                     "DEL LOG",
                                     "FACTORY",
                                     "ADD PASSWORD",
                                     "DEL PASSWORD",
                                     "DEL ALL PASSWORD",
                                     "PASSWORD PASS",
                                     "CARD PASS",
                                     "REMOTE PASS",
                                     "NET PASS"};

constexpr uint32_t kLogBlock = 320;
constexpr int kLogBlockTimeoutMs = 2000;

// Six bytes of a search bound; they stay 0 unless the year is above 2000. The year byte
// is the low byte of year + 48, which is year - 2000 for the years that fit.
void PutSearchTime(uint8_t* b, const struct tm& t) {
  const int year = t.tm_year + 1900;
  if (year <= 2000) return;
  b[0] = static_cast<uint8_t>(year + 48);
  b[1] = static_cast<uint8_t>(t.tm_mon + 1);
  b[2] = static_cast<uint8_t>(t.tm_mday);
  b[3] = static_cast<uint8_t>(t.tm_hour);
  b[4] = static_cast<uint8_t>(t.tm_min);
  b[5] = static_cast<uint8_t>(t.tm_sec);
}

}  // namespace

const char* LogEventName(uint8_t event) {
  const unsigned i = event & 31u;
  return i >= 1 && i <= 16 ? kEventNames[i] : "UNKNOWN";
}

int FormatLogRecord(const uint8_t* r, char* line) {
  if (r[0] != kLogRecordMark) return 0;
  const uint32_t t = NqGetU32(r + 8);
  // The name field is 16 bytes and need not be terminated.
  char name[17] = {};
  std::memcpy(name, r + 16, 16);
  const int n = std::snprintf(line, kLogLineMax + 1,
                              "ID=%d DATE=%04d-%02d-%02d TIME=%02d:%02d:%02d CARDNO=%d NAME=%s EVENT=%s;\r\n",
                              static_cast<int>(NqGetU32(r + 4)), int(t >> 26) + 2000, int((t >> 22) & 15),
                              int((t >> 17) & 31), int((t >> 12) & 31), int((t >> 6) & 63), int(t & 63),
                              static_cast<int>(NqGetU32(r + 12)), name, LogEventName(r[2]));
  return n < 0 ? 0 : (n > kLogLineMax ? kLogLineMax : n);
}

int NQ_SearchLog(int addr, struct tm start, struct tm end, unsigned int filter, DeviceHandle* h) {
  uint8_t req[16] = {0};
  PutSearchTime(req, start);
  PutSearchTime(req + 6, end);
  NqPutU32(req + 12, filter);
  int r = NQ_SendPacket(addr, NQ_CMD_SEARCH_LOG, 0, 16, req, h);
  if (r != 0) return -r;
  uint8_t pack[kPackSize];
  r = NQ_RecvPacket(addr, pack, h);
  if (r != 0) return -r;
  const uint8_t* reply = pack + 6;
  if (reply[0] != NQ_STATUS_OK) return 0;
  const uint32_t count = NqGetU32(reply + 5);
  // A count is handed out as a positive int.
  return count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
}

int NQ_GetLogStr(int addr, int count, char* text, DeviceHandle* h) {
  if (!text || count < 1 || count > kLogMaxRecords) return NQ_ERR_PARAM;
  const int e = NQP_EnterLink(&h);
  if (e) return e;
  const uint32_t bytes = uint32_t(count) * kLogRecordSize;
  std::vector<uint8_t> records(bytes, 0);
  const int got = NQP_ReadData(h, addr, kLogBlock, NQ_CMD_SEARCH_LOG, records.data(), bytes, kLogBlockTimeoutMs);
  NQP_Release(h);

  // "log.bin" holds the raw records of the last call, short reads included.
  if (FILE* f = std::fopen(PlatMapPath("log.bin").c_str(), "wb")) {
    std::fwrite(records.data(), 1, bytes, f);
    std::fclose(f);
  }
  WriteDebugLog("NQP_ReadData ret %d, LogNum %d\n", got, count);
  if (got < 0 || uint32_t(got) != bytes) return 0;

  int total = 0;
  char line[kLogLineMax + 1];
  for (int i = 0; i < count; ++i) {
    const uint8_t* r = records.data() + size_t(i) * kLogRecordSize;
    WriteDebugLog("%d Magic:0x%X\n", i, r[0]);
    const int n = FormatLogRecord(r, line);
    if (n == 0) continue;
    std::memcpy(text + total, line, size_t(n));  // appended without a terminator
    total += n;
    WriteDebugLog("strlen:%d, %s\n", total, line);
  }
  return total;
}
