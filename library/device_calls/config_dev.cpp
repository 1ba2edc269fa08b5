// The guarded configuration: the caller proves it knows the guard text, the module hands
// out a challenge, and the answer block derived from it carries six configuration bytes.
#include <cstring>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"

const char kConfigGuardText[15] = KESTRUM_CONFIG_GUARD;
const char kConfigGuardCode[17] = "NQCFG-0x81-GUARD";
const char kLoadImgGuardText[15] = KESTRUM_LOADIMG_GUARD;

int NQ_ConfigDev(int addr, unsigned char* block, DeviceHandle* h) {
  if (!block || std::memcmp(block + 32, kConfigGuardText, 14) != 0) return NQ_ERR_FAIL;
  uint8_t reply[16];
  if (DevCommand(addr, NQ_CMD_CONFIG, reinterpret_cast<const uint8_t*>(kConfigGuardCode), 16, reply, h) != 0)
    return NQ_ERR_FAIL;
  if (reply[0] != NQ_STATUS_OK) return NQ_ERR_FAIL;
  std::memcpy(block, reply + 1, 8);  // the challenge: two u32 values, kept as they came
  BuildConfigAnswer(nullptr, block, 0);
  return NQ_WriteData(addr, NQ_CMD_CONFIG, block, kConfigBlockSize, h) == 0 ? 0 : NQ_ERR_FAIL;
}
