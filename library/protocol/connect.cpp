// The small exchanges of a connection: connect with the device password, disconnect,
// finger status and the module-side characteristic capture.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vein_core.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"

namespace {
// The default device password is a setting of the library: "41730562" unless the
// environment's KESTRUM_DEVICE_PASSWORD (8 to 16 characters) says otherwise. It never
// reaches the log.
std::string& DefaultPassword() {
  static std::string pwd = [] {
    const char* env = std::getenv("KESTRUM_DEVICE_PASSWORD");
    size_t n = env ? std::strlen(env) : 0;
    return std::string(n >= 8 && n <= 16 ? env : "41730562");
  }();
  return pwd;
}

// A failure status whose error byte is 0 still is a failure.
int FailureCode(const uint8_t* reply) { return reply[1] ? static_cast<int>(reply[1]) : static_cast<int>(NQ_ERR_FAIL); }
}  // namespace

const char* NQP_DefaultPassword() { return DefaultPassword().c_str(); }

int NQP_Connect(DeviceHandle* h, int addr, uint8_t* devInfo, int pwdLen) {
  uint8_t data[kPackDataSize] = {0};
  int n;
  if (devInfo && pwdLen >= 8) {
    if (pwdLen > 16) return NQ_ERR_FAIL;
    n = pwdLen;
    std::memcpy(data, devInfo, static_cast<size_t>(n));
  } else {
    const std::string& pwd = DefaultPassword();
    n = static_cast<int>(pwd.size());
    std::memcpy(data, pwd.data(), pwd.size());
  }
  if (NQP_SendPacket(h, addr, NQ_CMD_CONNECT, data, n) != 0) return NQ_ERR_FAIL;
  uint8_t reply[kPackDataSize] = {0};
  int r = NQP_RecvPacket(h, addr, nullptr, reply, 2000);
  // A reply without data still carries its status byte: only receive failures pass on.
  if (r < 0) return r;
  if (reply[0] != NQ_STATUS_OK) return FailureCode(reply);
  if (devInfo) {
    std::memcpy(devInfo, reply + 1, 15);
    devInfo[15] = 0;
  }
  return 0;
}

int NQ_Connect(int addr, unsigned char* devInfo, int pwdLen, DeviceHandle* h) {
  int e = NQP_EnterLink(&h);
  if (e) return e;
  int r = NQP_Connect(h, addr, devInfo, pwdLen);
  NQP_Release(h);
  return r;
}

int NQP_Disconnect(DeviceHandle* h, int addr) {
  if (NQP_SendPacket(h, addr, NQ_CMD_DISCONNECT, nullptr, 0) != 0) return NQ_ERR_FAIL;
  uint8_t reply[kPackDataSize] = {0};
  int r = NQP_RecvPacket(h, addr, nullptr, reply, 2000);
  if (r < 0) return r;
  return reply[0] == NQ_STATUS_OK ? 0 : FailureCode(reply);
}

int NQ_Disconnect(int addr, DeviceHandle* h) {
  int e = NQP_EnterLink(&h);
  if (e) return e;
  int r = NQP_Disconnect(h, addr);
  NQP_Release(h);
  return r;
}

int NQP_GetFingerStatus(DeviceHandle* h, int addr, int* state) {
  h = NQP_SelectHandle(h);
  if (NQP_SendPacket(h, addr, NQ_CMD_FINGER_STATUS, nullptr, 0) != 0) return NQ_ERR_FAIL;
  uint8_t cmd = 0;
  uint8_t reply[kPackDataSize] = {0};
  int r = NQP_RecvPacket(h, addr, &cmd, reply, 1000);
  if (r < 0) return r;
  // A reply to another command is a failure, even one without data.
  if (cmd != NQ_CMD_FINGER_STATUS) return r > 0 ? r : static_cast<int>(NQ_ERR_FAIL);
  if (reply[0] != NQ_STATUS_OK) return FailureCode(reply);
  if (state) *state = reply[1];
  return 0;
}

int NQP_MaxCharaLength() { return static_cast<int>(EncodePayloadBound(kVeinCharaSize, PACK_LZMA | PACK_AES)); }

int NQP_GetChara(DeviceHandle* h, int addr, uint8_t* buf, int* len) {
  h = NQP_SelectHandle(h);
  uint8_t req[kPackDataSize] = {0};
  if (NQP_SendPacket(h, addr, NQ_CMD_GET_CHARA, req, 1) != 0) return NQ_ERR_FAIL;
  for (;;) {
    uint8_t cmd = 0;
    uint8_t reply[kPackDataSize] = {0};
    int r = NQP_RecvPacket(h, addr, &cmd, reply, 5000);
    if (r < 0) return r;
    if (cmd != NQ_CMD_GET_CHARA) return r > 0 ? r : static_cast<int>(NQ_ERR_FAIL);
    if (reply[0] == NQ_STATUS_WAIT_FINGER || reply[0] == NQ_STATUS_CAPTURED) continue;
    if (reply[0] != NQ_STATUS_OK) return FailureCode(reply);
    int clen = reply[1] | (reply[2] << 8);
    // The caller's buffer holds the largest packed characteristic; a longer one is bad data.
    if (clen > NQP_MaxCharaLength()) return NQ_ERR_DATA;
    int got = NQP_ReadData(h, addr, 510, NQ_CMD_GET_CHARA, buf, static_cast<uint32_t>(clen), 1000);
    if (clen <= 0 || got != clen) return NQ_ERR_FAIL;
    if (len) *len = clen;
    return 0;
  }
}
