// Building, sending, receiving and checking the 24-byte command packet.
#include <cstring>

#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"

// Returns 0 for a null buffer or a length outside 0..16, else kPackSize. Bytes 0-1 are BB AA,
// bytes 2-5 hold the address, command, reserved byte and data length, bytes 6-21 are the data
// area, and bytes 22-23 hold the 16-bit sum of bytes 0-21, low byte first.
int NQP_FillPacket(uint8_t* out, int addr, int cmd, int reserved, const uint8_t* data, int len) {
  if (!out || len < 0 || len > kPackDataSize) return 0;
  std::memset(out, 0, kPackSize);
  out[0] = 0xBB;
  out[1] = 0xAA;
  out[2] = static_cast<uint8_t>(addr);
  out[3] = static_cast<uint8_t>(cmd);
  out[4] = static_cast<uint8_t>(reserved);
  out[5] = static_cast<uint8_t>(len);
  if (data && len != 0) std::memcpy(out + 6, data, kPackDataSize);
  uint16_t sum = CheckSum16(out, 22);
  out[22] = static_cast<uint8_t>(sum & 0xFF);
  out[23] = static_cast<uint8_t>(sum >> 8);
  return kPackSize;
}

int NQP_SendPacket(DeviceHandle* h, int addr, int cmd, const uint8_t* data, int len) {
  uint8_t pack[kPackSize];
  // A refused length and a short send both give 1, so callers see only success (0) or failure (1).
  if (NQP_FillPacket(pack, addr, cmd, 0, data, len) != kPackSize) return 1;
  return LinkSend(h, pack, kPackSize) == kPackSize ? 0 : 1;
}

// Returns -1 for a bad start mark, -2 for a sum mismatch and -3 for another module's address;
// otherwise it returns byte 5, the data length. An addr of 0 accepts a reply from any module.
int NQP_CheckPacket(int addr, const uint8_t* pack, uint8_t* cmdOut, uint8_t* dataOut) {
  if (pack[0] != 0xBB || pack[1] != 0xAA) return -1;
  uint16_t sum = CheckSum16(pack, 22);
  uint16_t got = static_cast<uint16_t>(pack[22] | (pack[23] << 8));
  if (sum != got) {
    WriteDebugLog("CheckNum 0x%X, pPack->wCheckSum 0x%X\n", sum, got);
    return -2;
  }
  // The whole expected address counts: one above 255 matches no module.
  if (addr != 0 && addr != pack[2]) {
    WriteDebugLog("Addr %d, pPack->bAddress %d\n", addr, pack[2]);
    return -3;
  }
  if (cmdOut) *cmdOut = pack[3];
  if (dataOut) std::memcpy(dataOut, pack + 6, kPackDataSize);
  return pack[5];
}

int NQP_RecvPacket(DeviceHandle* h, int addr, uint8_t* cmdOut, uint8_t* dataOut, int timeoutMs) {
  uint8_t pack[kPackSize] = {0};
  int n = LinkRecv(h, pack, kPackSize, timeoutMs);
  // Receiving no bytes or a link failure gives -1, the same code the check returns for a bad start
  // mark.
  if (n <= 0) return -1;
  return NQP_CheckPacket(addr, pack, cmdOut, dataOut);
}
