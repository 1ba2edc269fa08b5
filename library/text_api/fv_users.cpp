// Users of a module in and out as user texts, in chunks of up to 100 records.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
constexpr int kChunk = 100;

// The reply of a chunk request: 0 with the reply bytes, else the result to hand back.
int ChunkRequest(DeviceHandle* rec, int cmd, int firstId, int n, uint8_t* reply) {
  uint8_t req[kPackDataSize] = {0};
  int len = NqReqUserInfo(req, static_cast<uint32_t>(firstId), static_cast<uint16_t>(n));
  int r = NQ_SendPacket(rec->devAddress, cmd, 0, len, req, rec);
  if (r != 0) return FvCode(r);
  r = RecvReplyInfo(reply, rec);
  // A reply without data bytes still carries its status: only a failed receive ends here.
  if (r < 0) return r;
  return FvReplyCode(reply);
}

int WriteDevUserChunk(int n, DeviceHandle* rec, int firstId, const uint8_t* records) {
  uint8_t reply[kPackDataSize] = {0};
  int r = ChunkRequest(rec, NQ_CMD_WRITE_USER_INFO, firstId, n, reply);
  if (r != 0) return r;
  return FvCode(NQ_WriteData(rec->devAddress, NQ_CMD_WRITE_USER_INFO, records, n * kVeinUserInfoSize, rec));
}

int ReadDevUserChunk(int n, DeviceHandle* rec, int firstId, uint8_t* records) {
  uint8_t reply[kPackDataSize] = {0};
  int r = ChunkRequest(rec, NQ_CMD_READ_USER_INFO, firstId, n, reply);
  if (r != 0) return r;
  int bytes = NqGetU16(reply + 1);
  // More than the chunk's records hold would run past them.
  if (bytes > n * kVeinUserInfoSize) return -NQ_ERR_DATA;
  if (bytes == 0) return 0;
  return FvCode(NQ_ReadData(rec->devAddress, NQ_CMD_READ_USER_INFO, records, bytes, rec));
}
}  // namespace

int FV_WriteDevUserInfo(int handle, int firstId, int count, const char* text) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || count <= 0 || firstId <= 0 || !text) return -1;
  if (count > kFvMaxUserCount) return -1;
  std::vector<uint8_t> records;
  size_t pos = 0, start = 0, len = 0;
  int parsed = 0;
  while (parsed < count && NextUserRecordText(text, &pos, &start, &len)) {
    std::string one(text + start, len);
    UserInfoRec u{};
    ParseUserInfoText(&u, one.c_str());
    records.resize(records.size() + kVeinUserInfoSize);
    UserInfoToDevice(u, records.data() + records.size() - kVeinUserInfoSize);
    ++parsed;
  }
  for (int done = 0; done < parsed; done += kChunk) {
    int n = parsed - done < kChunk ? parsed - done : kChunk;
    int r = WriteDevUserChunk(n, rec, firstId + done, records.data() + done * kVeinUserInfoSize);
    if (r != 0) return r;
  }
  return parsed;
}

int FV_ReadDevUserInfo(int handle, int firstId, int count, char* out) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || count < 1 || firstId < 1 || !out) return -1;
  if (count > kFvMaxUserCount) return -1;
  std::vector<uint8_t> records(static_cast<size_t>(count) * kVeinUserInfoSize, 0);
  for (int done = 0; done < count; done += kChunk) {
    int n = count - done < kChunk ? count - done : kChunk;
    uint8_t* chunk = records.data() + static_cast<size_t>(done) * kVeinUserInfoSize;
    int r = ReadDevUserChunk(n, rec, firstId + done, chunk);
    if (r != 0) r = ReadDevUserChunk(n, rec, firstId + done, chunk);  // read once more
    if (r != 0) return r;
  }
  char* p = out;
  for (int i = 0; i < count; ++i) {
    uint8_t* info = records.data() + static_cast<size_t>(i) * kVeinUserInfoSize;
    if (NqGetU16(info) != kVeinUserInfoTag) {
      // No valid record: an empty user whose password and UID show as empty texts.
      std::memset(info, 0, kVeinUserInfoSize);
      std::memset(info + 4, 0xFF, 16);
      WriteDebugLog("USEID:%d ERROR\n", i + 1);
    }
    p += FormatUserInfoLine(info, i + 1, p);
  }
  *p = 0;
  return count;
}
