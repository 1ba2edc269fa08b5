// The module's debug text, firmware, user flash window, access log and raw link bytes
// through the text API.
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
constexpr int64_t kFlashWindow = 4096;
constexpr int kLogRecord = 32;
constexpr uint8_t kLogMark = 0x77;

// A window inside the first 4096 bytes of the user flash; negative offsets and lengths
// are no window at all.
bool InFlashWindow(int offset, int length) {
  return offset >= 0 && length >= 0 && static_cast<int64_t>(offset) + length <= kFlashWindow;
}

// The six time bytes of a log search, from "%d-%d-%d,%d:%d:%d"; zeros without a text or
// for a year of 2000 or before.
void LogTime(const char* text, uint8_t* out) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (!text || std::sscanf(text, "%d-%d-%d,%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) < 1) return;
  if (v[0] <= 2000) return;
  out[0] = static_cast<uint8_t>(v[0] + 48);  // year - 2000 as one byte
  for (int i = 1; i < 6; ++i) out[i] = static_cast<uint8_t>(v[i]);
}
}  // namespace

int FV_GetDevDebugInfo(int handle, char* pathOrBuffer) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !pathOrBuffer) return -1;
  uint8_t reply[kPackDataSize] = {0};
  int r = NQ_SendPacket(rec->devAddress, NQ_CMD_GET_DEBUG_INFO, 0, 0, reply, rec);
  if (r != 0) return FvCode(r);
  r = RecvReplyInfo(reply, rec);
  if (r < 0) return r;
  if (r == 0 || reply[0] != NQ_STATUS_OK) return r == 0 ? -NQ_ERR_DATA : FvReplyCode(reply);
  uint32_t len = NqGetU32(reply + 1);
  if (len > kFvDebugInfoMax) return -NQ_ERR_DATA;
  if (len == 0) return 0;
  std::vector<uint8_t> text(len);
  r = NQ_ReadData(rec->devAddress, NQ_CMD_GET_DEBUG_INFO, text.data(), static_cast<int>(len), rec);
  if (r != 0) return FvCode(r);
  if (*pathOrBuffer) {
    FILE* f = std::fopen(pathOrBuffer, "w");
    if (!f) return -NQ_ERR_FILE;
    bool ok = std::fwrite(text.data(), 1, len, f) == len;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return -NQ_ERR_FILE;
  } else {
    std::memcpy(pathOrBuffer, text.data(), len);
  }
  return static_cast<int>(len);
}

int FV_Upgrade(int handle, const char* path) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !path) return -1;
  return FvCode(NQ_Upgrade(rec->devAddress, path, rec));
}

int FV_ReadDevFlashData(int handle, unsigned char* buf, int offset, int length) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !buf || !InFlashWindow(offset, length)) return -1;
  return FvCode(NQ_ReadDevFlashData(rec->devAddress, buf, offset, length, rec));
}

int FV_WriteDevFlashData(int handle, const unsigned char* buf, int offset, int length) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !buf || !InFlashWindow(offset, length)) return -1;
  return FvCode(NQ_WriteDevFlashData(rec->devAddress, buf, offset, length, rec));
}

int FV_ReadDevLog(int handle, const char* from, const char* to, char* out) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  uint8_t req[kPackDataSize] = {0};
  LogTime(from, req);
  LogTime(to, req + 6);
  if (NQ_SendPacket(rec->devAddress, NQ_CMD_SEARCH_LOG, 0, kPackDataSize, req, rec) != 0) return 0;
  uint8_t reply[kPackDataSize] = {0};
  if (RecvReplyInfo(reply, rec) <= 0 || reply[0] != NQ_STATUS_OK) return 0;
  uint32_t total = NqGetU32(reply + 1);
  int count = NqGetU16(reply + 5);
  if (count == 0 || !out) return count;

  // Only the records counted are read, however many bytes the module announces; a module
  // that leaves the byte total at 0 has all of them read.
  const uint32_t counted = static_cast<uint32_t>(count) * kLogRecord;
  const uint32_t bytes = total == 0 || total > counted ? counted : total;
  std::vector<uint8_t> records(bytes);
  DeviceHandle* h = rec;
  if (NQP_EnterLink(&h) != 0) return 0;
  int got = NQP_ReadData(h, h->devAddress, 320, NQ_CMD_SEARCH_LOG, records.data(), bytes, 2000);
  NQP_Release(h);
  if (got != static_cast<int>(bytes)) return 0;

  int len = 0;
  for (uint32_t i = 0; i < bytes / kLogRecord; ++i) {
    const uint8_t* r = records.data() + i * kLogRecord;
    WriteDebugLog("%d Magic:0x%X\n", static_cast<int>(i), r[0]);
    if (r[0] != kLogMark) continue;
    char line[kFvLogLineMax + 1];
    int n = FormatLogLine(r, line);
    std::memcpy(out + len, line, static_cast<size_t>(n));
    len += n;
  }
  return len;
}

int FV_RecvUartData(int handle, unsigned char* buf, int length, int timeoutMs) {
  // An unknown handle means the library's default record.
  return RecvRaw(FindFvDevice(handle), buf, length, timeoutMs);
}
