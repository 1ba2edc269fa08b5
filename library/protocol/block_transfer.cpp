// Bulk data in blocks: a read or write command announcing offset and length, then the raw
// block followed by its CheckSum16 trailer.
#include <cstring>
#include <vector>

#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// One block read. The result follows the block protocol (n, 0, 1, the receive result);
// *ok says whether the block really arrived, since a 1-byte block's n equals the send
// failure's 1.
int ReadBlock(DeviceHandle* h, int addr, int dataCode, uint8_t* buf, uint32_t offset, uint32_t len, int timeoutMs,
              bool* ok) {
  *ok = false;
  // A null buffer or zero length returns -1 before any packet is sent, which keeps it apart from
  // the send failure's 1 and from the receive results.
  if (!buf || len == 0) return -1;
  uint8_t req[kPackDataSize] = {0};
  // The request holds the data code, then the offset and the block length as little-endian 32-bit
  // values, filling exactly the 9 bytes sent next.
  NqReqDataBlock(req, static_cast<uint8_t>(dataCode), offset, len);
  if (NQP_SendPacket(h, addr, NQ_CMD_READ_DATA, req, 9) != 0) return 1;
  if (NQP_SlowUsbModule(h)) PlatSleepMs(5);
  // The receive buffer holds the block plus its 2-byte CheckSum16 trailer.
  std::vector<uint8_t> block(len + 2);
  int n = LinkRecv(h, block.data(), static_cast<int>(len + 2), timeoutMs);
  if (n <= 0) return n;
  // A short read counts as a lost block (0), the same as a bad trailer, so callers retry it.
  if (static_cast<uint32_t>(n) != len + 2) return 0;
  // The trailer comes low byte first, the order WriteBlock writes it in.
  uint16_t trailer = static_cast<uint16_t>(block[len] | (block[len + 1] << 8));
  if (trailer != CheckSum16(block.data(), len)) return 0;
  // The block lands at buf + offset, so buf covers the whole transfer and must hold offset + len
  // bytes.
  std::memcpy(buf + offset, block.data(), len);
  *ok = true;
  return static_cast<int>(len);
}

// One block write; *ok as for ReadBlock (a module error code may equal n).
int WriteBlock(DeviceHandle* h, int addr, int dataCode, const uint8_t* buf, uint32_t offset, uint32_t len, bool* ok) {
  *ok = false;
  if (!buf || len == 0) return -1;
  uint8_t req[kPackDataSize] = {0};
  NqReqDataBlock(req, static_cast<uint8_t>(dataCode), offset, len);
  if (NQP_SendPacket(h, addr, NQ_CMD_WRITE_DATA, req, 9) != 0) return 1;
  PlatSleepMs(1);
  std::vector<uint8_t> block(len + 2);
  // The block is taken from buf + offset, the same indexing ReadBlock uses.
  std::memcpy(block.data(), buf + offset, len);
  uint16_t sum = CheckSum16(block.data(), len);
  block[len] = static_cast<uint8_t>(sum & 0xFF);
  block[len + 1] = static_cast<uint8_t>(sum >> 8);
  WriteDebugLog("CheckSum:0x%X\n", sum);
  if (LinkSend(h, block.data(), static_cast<int>(len + 2)) != static_cast<int>(len + 2)) return 1;
  if (NQP_SlowUsbModule(h)) PlatSleepMs(400);
  uint8_t cmd = 0;
  uint8_t reply[kPackDataSize] = {0};
  int r = NQP_RecvPacket(h, addr, &cmd, reply, 3000);
  // A receive failure maps to 1, the same value as a send failure.
  if (r < 0) return 1;
  if (r > 0 && reply[0] == NQ_STATUS_OK) {
    *ok = true;
    return static_cast<int>(len);
  }
  // A refused block is never success, even when the module leaves its error byte at 0.
  return reply[1] ? static_cast<int>(reply[1]) : static_cast<int>(NQ_ERR_FAIL);
}

// Logs the file and line of each call site, so every early exit of NQ_WriteData can be told apart.
#define LOG_WHERE() WriteDebugLog("file %s, line %d\n", __FILE__, __LINE__)
}  // namespace

// Returns ReadBlock's result as it is and drops the ok flag, so a 1 here can mean either a 1-byte
// block or a send failure.
int NQP_ReadDataBlock(DeviceHandle* h, int addr, int dataCode, uint8_t* buf, uint32_t offset, uint32_t len,
                      int timeoutMs) {
  bool ok;
  return ReadBlock(h, addr, dataCode, buf, offset, len, timeoutMs, &ok);
}

int NQP_WriteDataBlock(DeviceHandle* h, int addr, int dataCode, const uint8_t* buf, uint32_t offset, uint32_t len) {
  bool ok;
  return WriteBlock(h, addr, dataCode, buf, offset, len, &ok);
}

int NQP_ReadData(DeviceHandle* h, int addr, uint32_t blockSize, int dataCode, uint8_t* buf, uint32_t len,
                 int timeoutMs) {
  if (!h || !buf || len == 0 || blockSize == 0) return -1;
  // The length splits into whole blocks and a tail: len 1000 with blockSize 300 gives full 900 and
  // rest 100, so three blocks are read at offsets 0, 300 and 600, then 100 bytes at 900.
  uint32_t full = len / blockSize * blockSize;
  uint32_t rest = len - full;
  uint32_t offset = 0;
  int fails = 0;
  bool ok;
  // A success resets fails, so -2 needs four failures in a row of the same block; failures of
  // different blocks never add up.
  while (offset < full) {
    ReadBlock(h, addr, dataCode, buf, offset, blockSize, timeoutMs, &ok);
    if (ok) {
      offset += blockSize;
      fails = 0;
    } else if (++fails >= 4) {
      return -2;
    }
  }
  if (rest) {
    // The tail gets three tries; if all fail, the result is only the bytes of the whole blocks,
    // and the caller sees the shortfall.
    for (int i = 0; i < 3; ++i) {
      ReadBlock(h, addr, dataCode, buf, offset, rest, timeoutMs, &ok);
      if (ok) return static_cast<int>(offset + rest);
    }
  }
  return static_cast<int>(offset);
}

int NQ_ReadData(int addr, int dataCode, unsigned char* buf, int len, DeviceHandle* h) {
  if (!buf || len <= 0) return NQ_ERR_PARAM;
  int e = NQP_EnterLink(&h);
  if (e) return e;
  // A blockSize of 0 on the handle makes NQP_ReadData return -1, which ends as NQ_ERR_FAIL.
  uint32_t bs = NQP_SlowUsbModule(h) ? 81920u : h->blockSize;
  int n = NQP_ReadData(h, addr, bs, dataCode, buf, static_cast<uint32_t>(len), 2000);
  NQP_Release(h);
  // Only the full requested length counts as success.
  return n == len ? NQ_OK : NQ_ERR_FAIL;
}

int NQ_WriteData(int addr, int dataCode, const unsigned char* buf, int len, DeviceHandle* h) {
  if (!buf || len <= 0) {
    LOG_WHERE();
    return NQ_ERR_PARAM;
  }
  int e = NQP_EnterLink(&h);
  if (e) {
    LOG_WHERE();
    return e;
  }
  uint32_t total = static_cast<uint32_t>(len);
  uint32_t bs = h->blockSize;
  // A zero block size would divide by zero below, so the call gives the link back and fails first.
  if (bs == 0) {
    NQP_Release(h);
    return NQ_ERR_FAIL;
  }
  uint32_t blocks = total / bs;
  uint32_t offset = 0;
  int fails = 0;
  bool ok;
  for (uint32_t i = 0; i < blocks;) {
    int r = WriteBlock(h, addr, dataCode, buf, offset, bs, &ok);
    if (ok) {
      fails = 0;
      offset += bs;
      ++i;
      // Progress reports the total of whole blocks and how many are done, once per written block;
      // the tail is not reported.
      if (h->progress) h->progress(static_cast<int>(blocks), static_cast<int>(i));
      continue;
    }
    WriteDebugLog("reWriteCnt %d pack %d, ret %d\n", fails, static_cast<int>(i), r);
    if (++fails >= 4) {
      LOG_WHERE();
      NQP_Release(h);
      return NQ_ERR_DATA;
    }
  }
  // The tail is written once and gets no retry.
  if (offset < total) {
    PlatSleepMs(2);
    int r = WriteBlock(h, addr, dataCode, buf, offset, total - offset, &ok);
    if (!ok) {
      WriteDebugLog("retry %d, ret %d\n", 0, r);
      NQP_Release(h);
      // A positive WriteBlock result (1 or the module's error code) is passed on; anything else
      // becomes NQ_ERR_FAIL.
      return r > 0 ? r : static_cast<int>(NQ_ERR_FAIL);
    }
    offset = total;
  }
  NQP_Release(h);
  return offset == total ? NQ_OK : NQ_ERR_FAIL;
}
