// FV_SetDevParam: a module's settings changed from one key-and-value text. A number that
// does not fit the field or the command byte it goes to refuses the whole text before
// anything is sent, so a wrong setting is never stored in part or cut to its low byte.
#include <cctype>
#include <cstring>
#include <string>

#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/text_api/text_devparam.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
constexpr int kPauseMs = 100;

// The text value behind key, up to the next comma or the end. False when the key is
// absent or the value is longer than max characters (it is then ignored).
bool KeyText(const char* text, const char* key, size_t max, std::string* value) {
  const char* p = FvFindKey(text, key);
  if (!p) return false;
  const char* end = std::strchr(p, ',');
  size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
  if (n > max) return false;
  value->assign(p, n);
  return true;
}

bool Within(long v, long lo, long hi) { return v >= lo && v <= hi; }

// One number field of the block: its key, offset, width in bytes and the range it takes.
enum class Rule { Plain, Security, Flag, UpTo };
struct NumberKey {
  const char* key;
  int offset;
  int width;
  Rule rule;
  long limit;  // Rule::UpTo: applied only up to this value
};

// In the order the keys are applied; DEVNAME and the addresses follow their own rules.
const NumberKey kBlockNumbers[] = {
    {"VOLUME:", DPB_VOLUME, 1, Rule::Plain, 0},
    {"DEVID:", DPB_DEVID, 1, Rule::Plain, 0},
    {"BAUD:", DPB_BAUD, 1, Rule::Plain, 0},  // through the baud-rate table
    {"SECURITY:", DPB_SECURITY, 1, Rule::Security, 0},
    {"FINGERTIMEOUT:", DPB_FINGERTIMEOUT, 1, Rule::Plain, 0},
    {"REENROLLCHECK:", DPB_REENROLLCHECK, 1, Rule::Flag, 0},
    {"ONEFINGERCHECK:", DPB_ONEFINGERCHECK, 1, Rule::Flag, 0},
};
const NumberKey kBlockNumbersAfterName[] = {
    {"VERIFY_MODE:", DPB_VERIFY_MODE, 1, Rule::UpTo, 5},
    {"OPENDOOR_MODE:", DPB_OPENDOOR_MODE, 1, Rule::Plain, 0},
    {"TWO_INTERVAL:", DPB_TWO_INTERVAL, 1, Rule::Plain, 0},
    {"RELAY_DELAY:", DPB_RELAY_DELAY, 1, Rule::Plain, 0},
    {"NET_MODE:", DPB_NET_MODE, 1, Rule::UpTo, 2},
    {"NET_DHCP:", DPB_NET_DHCP, 1, Rule::Plain, 0},
    {"NET_PORT:", DPB_NET_PORT, 2, Rule::Plain, 0},
    {"NET_SERVER_PORT:", DPB_NET_SERVER_PORT, 2, Rule::Plain, 0},
};
const struct {
  const char* key;
  int offset;
} kBlockAddresses[] = {{"NET_SERVER_IP:", DPB_NET_SERVER_IP}, {"NET_IP:", DPB_NET_IP}, {"NET_GW:", DPB_NET_GW}};

// The stored value of a number key: false when it does not fit (negative, or beyond the
// field's bytes), true with *apply false when the rules leave the field as it is.
bool BlockValue(const NumberKey& k, long v, long* out, bool* apply) {
  *apply = true;
  if (std::strcmp(k.key, "BAUD:") == 0) {
    *out = FvBaudIndex(v);
    return true;
  }
  switch (k.rule) {
    case Rule::Security:
      *out = Within(v, 0, 3) ? v : 2;
      return true;
    case Rule::Flag:
      *out = v > 1 ? 1 : v;
      return v >= 0;
    case Rule::UpTo:
      *apply = v <= k.limit;
      *out = v;
      return v >= 0;
    case Rule::Plain:
      *out = v;
      return Within(v, 0, k.width == 2 ? 0xFFFF : 0xFF);
  }
  return false;
}

bool ApplyNumbers(uint8_t* block, const char* text, const NumberKey* keys, size_t n, bool log) {
  for (size_t i = 0; i < n; ++i) {
    long v = 0, stored = 0;
    bool apply = false;
    if (!FvKeyInt(text, keys[i].key, &v)) continue;
    if (!BlockValue(keys[i], v, &stored, &apply)) return false;
    if (log) WriteDebugLog("%s%ld\n", keys[i].key, v);
    if (!apply) continue;
    if (keys[i].width == 2)
      NqPutU16(block + keys[i].offset, static_cast<uint16_t>(stored));
    else
      block[keys[i].offset] = static_cast<uint8_t>(stored);
  }
  return true;
}

// A device name of at most 15 characters into its 16 zeroed bytes; longer names are ignored.
void ApplyName(uint8_t* field, const char* text, bool log) {
  std::string name;
  if (!KeyText(text, "DEVNAME:", NQ_DEVNAME_MAX, &name)) return;
  if (log) WriteDebugLog("DEVNAME:%s\n", name.c_str());
  std::memset(field, 0, 16);
  std::memcpy(field, name.data(), name.size());
}

// A classic setting: its command, sent only when the key is present.
void SendSetting(DeviceHandle* rec, const char* key, long v, int cmd, const uint8_t* data, int len) {
  WriteDebugLog("%s%ld\n", key, v);
  uint8_t reply[kPackDataSize];
  FvExchange(rec, cmd, data, len, reply);  // the module's answer is read and ignored
  PlatSleepMs(kPauseMs);
}

void SendClassic(DeviceHandle* rec, const char* text) {
  long v = 0;
  if (FvKeyInt(text, "VOLUME:", &v)) {
    const uint8_t d[2] = {NQ_DEVCTRL_VOLUME, static_cast<uint8_t>((v - 1) & 0x0F)};
    SendSetting(rec, "VOLUME:", v, NQ_CMD_DEV_CTRL, d, 2);
  }
  if (FvKeyInt(text, "DEVID:", &v)) {
    const uint8_t d = static_cast<uint8_t>(v);
    SendSetting(rec, "DEVID:", v, NQ_CMD_SET_DEVID, &d, 1);
  }
  if (FvKeyInt(text, "BAUD:", &v)) {
    const uint8_t d = static_cast<uint8_t>(FvBaudIndex(v));
    SendSetting(rec, "BAUD:", v, NQ_CMD_SET_BAUD, &d, 1);
  }
  if (FvKeyInt(text, "SECURITY:", &v)) {
    const uint8_t d = static_cast<uint8_t>(Within(v, 0, 3) ? v : 2);
    SendSetting(rec, "SECURITY:", v, NQ_CMD_SET_SECURITY, &d, 1);
  }
  if (FvKeyInt(text, "FINGERTIMEOUT:", &v)) {
    const uint8_t d = static_cast<uint8_t>(v);
    SendSetting(rec, "FINGERTIMEOUT:", v, NQ_CMD_SET_TIMEOUT, &d, 1);
  }
  if (FvKeyInt(text, "REENROLLCHECK:", &v)) {
    const uint8_t d = static_cast<uint8_t>(v > 1 ? 1 : v);
    SendSetting(rec, "REENROLLCHECK:", v, NQ_CMD_SET_REENROLL_CHECK, &d, 1);
  }
  if (FvKeyInt(text, "ONEFINGERCHECK:", &v)) {
    const uint8_t d = static_cast<uint8_t>(v > 1 ? 1 : v);
    SendSetting(rec, "ONEFINGERCHECK:", v, NQ_CMD_SET_ONEFINGER_CHECK, &d, 1);
  }
  std::string name;
  if (KeyText(text, "DEVNAME:", NQ_DEVNAME_MAX, &name)) {
    uint8_t d[16] = {0};
    std::memcpy(d, name.data(), name.size());
    WriteDebugLog("DEVNAME:%s\n", name.c_str());
    FvExchange(rec, NQ_CMD_SET_DEVNAME, d, 16, d);
    PlatSleepMs(kPauseMs);
  }
}
}  // namespace

bool IsNetworkedModel(const DeviceHandle* rec) { return rec && rec->serialNumber[13] == 'A'; }

int ParseIpText(const char* text, uint8_t* out4) {
  if (!text || !out4) return 1;
  uint8_t parts[4];
  int n = 0;
  const char* p = text;
  for (;;) {
    const char* dot = std::strchr(p, '.');
    size_t len = dot ? static_cast<size_t>(dot - p) : std::strlen(p);
    if (n == 4 || len == 0 || len > 4) return 1;
    long v = 0;
    for (size_t i = 0; i < len; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(p[i]))) return 1;
      v = v * 10 + (p[i] - '0');
    }
    if (v > 255) return 1;
    parts[n++] = static_cast<uint8_t>(v);
    if (!dot) break;
    p = dot + 1;
  }
  if (n != 4) return 1;
  std::memcpy(out4, parts, 4);
  return 0;
}

namespace {
int Apply(uint8_t* block, const char* text, bool log) {
  uint8_t work[DPB_SIZE];
  std::memcpy(work, block, DPB_SIZE);
  if (!ApplyNumbers(work, text, kBlockNumbers, sizeof kBlockNumbers / sizeof kBlockNumbers[0], log)) return -1;
  ApplyName(work + DPB_DEVNAME, text, log);
  if (!ApplyNumbers(work, text, kBlockNumbersAfterName,
                    sizeof kBlockNumbersAfterName / sizeof kBlockNumbersAfterName[0], log))
    return -1;
  for (const auto& a : kBlockAddresses) {
    std::string ip;
    if (!KeyText(text, a.key, 15, &ip)) continue;  // a longer value is ignored
    if (log) WriteDebugLog("%s%s\n", a.key, ip.c_str());
    if (ParseIpText(ip.c_str(), work + a.offset) != 0) return -1;
  }
  std::memcpy(block, work, DPB_SIZE);
  return 0;
}
}  // namespace

int ApplyDevParamText(uint8_t* block, const char* text) { return Apply(block, text, true); }

int DevParamTextFits(const char* text) {
  uint8_t scratch[DPB_SIZE] = {0};
  return Apply(scratch, text, false);
}

int CheckClassicParamText(const char* text) {
  long v = 0;
  for (const char* key : {"DEVID:", "FINGERTIMEOUT:"})
    if (FvKeyInt(text, key, &v) && !Within(v, 0, 0xFF)) return -1;
  for (const char* key : {"REENROLLCHECK:", "ONEFINGERCHECK:"})
    if (FvKeyInt(text, key, &v) && v < 0) return -1;
  return 0;
}

int WriteDevParamBlock(DeviceHandle* rec, const char* text) {
  uint8_t block[DPB_SIZE];
  if (!IsNetworkedModel(rec) || ReadDevParamBlock(rec, block) != 0) return 0;
  if (ApplyDevParamText(block, text) != 0) return -1;
  uint8_t len[kPackDataSize] = {0};  // the packet's data area is read whole
  NqPutU16(len, DPB_SIZE);
  uint8_t reply[kPackDataSize] = {0};
  if (NQ_SendPacket(rec->devAddress, NQ_CMD_WRITE_PARAM_BLOCK, 0, 2, len, rec) != 0) return -1;
  if (RecvReplyInfo(reply, rec) <= 0 || reply[0] != NQ_STATUS_OK) return -1;
  return NQ_WriteData(rec->devAddress, NQ_CMD_WRITE_PARAM_BLOCK, block, DPB_SIZE, rec) == 0 ? 0 : -1;
}

int FV_SetDevParam(int handle, const char* param) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec || !param) return -1;
  WriteDebugLog("sParam:%s\n", param);
  uint8_t reply[kPackDataSize];
  if (std::strstr(param, "FACTORY")) {
    FvExchange(rec, NQ_CMD_FACTORY, nullptr, 0, reply);
    PlatSleepMs(kPauseMs);
    return 0;
  }
  if (std::strstr(param, "RESET")) {
    const uint8_t zeros[kPackDataSize] = {0};
    FvExchange(rec, NQ_CMD_RESET, zeros, kPackDataSize, reply);
    PlatSleepMs(kPauseMs);
    return 0;
  }
  if (IsNetworkedModel(rec)) {
    // Out-of-range numbers refuse the text; the block is then never written.
    if (DevParamTextFits(param) != 0) return -1;
    WriteDevParamBlock(rec, param);
    PlatSleepMs(kPauseMs);
    return 0;
  }
  if (CheckClassicParamText(param) != 0) return -1;
  SendClassic(rec, param);
  return 0;
}
