/*
 * These are device operations, each built on a single command exchange. Flash reads and writes and
 * a resource download send a request, check the reply's status byte, and only then move the data
 * block with NQ_ReadData or NQ_WriteData under the same command code. Finger status and vein
 * characteristic queries go through the handle that NQP_SelectHandle picks.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// A command whose good reply is followed by a block transfer with its own code.
int FlashCommand(int addr, int cmd, uint32_t offset, uint32_t len, DeviceHandle* h) {
  uint8_t req[16] = {0};
  int n = NqReqFlash(req, offset, len);
  uint8_t reply[16];
  // Any transport failure becomes NQ_ERR_FAIL here, so the transport's own code is lost.
  if (DevCommand(addr, cmd, req, n, reply, h) != 0) return NQ_ERR_FAIL;
  // A refusal returns the module's code from reply[1], or NQ_ERR_FAIL when that byte is 0, so a
  // refusal never reads as success.
  if (reply[0] != NQ_STATUS_OK) return reply[1] ? static_cast<int>(reply[1]) : static_cast<int>(NQ_ERR_FAIL);
  return 0;
}
}  // namespace

int NQ_ReadDevFlashData(int addr, unsigned char* buf, int offset, int len, DeviceHandle* h) {
  if (!buf) return NQ_ERR_PARAM;
  int r = FlashCommand(addr, NQ_CMD_READ_FLASH, static_cast<uint32_t>(offset), static_cast<uint32_t>(len), h);
  if (r != 0) return r;
  // The block moves only after the command was accepted, and buf must hold len bytes.
  return NQ_ReadData(addr, NQ_CMD_READ_FLASH, buf, len, h);
}

int NQ_WriteDevFlashData(int addr, const unsigned char* buf, int offset, int len, DeviceHandle* h) {
  if (!buf) return NQ_ERR_PARAM;
  int r = FlashCommand(addr, NQ_CMD_WRITE_FLASH, static_cast<uint32_t>(offset), static_cast<uint32_t>(len), h);
  if (r != 0) return r;
  return NQ_WriteData(addr, NQ_CMD_WRITE_FLASH, buf, len, h);
}

int NQ_DownLoadRes(int addr, const char* path, DeviceHandle* h) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) return NQ_ERR_FILE;
  uint8_t req[16] = {0};
  NqPutU32(req, static_cast<uint32_t>(file.size()));
  uint8_t reply[16];
  int r = DevCommand(addr, NQ_CMD_DOWNLOAD_RES, req, 4, reply, h);
  if (r != 0) return r;
  // Unlike FlashCommand, a refusal here returns the status byte itself, not reply[1].
  if (reply[0] != NQ_STATUS_OK) return reply[0];
  return NQ_WriteData(addr, NQ_CMD_DOWNLOAD_RES, file.data(), static_cast<int>(file.size()), h);
}

int NQ_GetFingerStatus(int addr, DeviceHandle* h) {
  PlatSleepMs(10);
  int state = 0;
  int r = NQP_GetFingerStatus(NQP_SelectHandle(h), addr, &state);
  // Any failed query gives -1; otherwise the module's state value.
  return r == 0 ? state : -1;
}

int NQ_GetVeinChara(int addr, unsigned char* buf, int* len, DeviceHandle* h) {
  DeviceHandle* rec = NQP_SelectHandle(h);
  // A missing link gives -2, checked before the buffer arguments.
  if (rec->link == 0) return -2;
  if (!buf || !len) return -5;
  int r = NQP_GetChara(rec, addr, buf, len);
  WriteDebugLog("NQP_GetChara ret %d\n", r);
  return r;
}
