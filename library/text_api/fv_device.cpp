// Raw command packets, sounds, LEDs, the finger state, the module's characteristic and the
// clock, on a device handle of the text API.
#include <cstring>
#include <vector>

#include "core/checksum.h"
#include "library/device_calls/device_calls.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
constexpr size_t kDataArea = 200;  // decoded or raw data taken before the cut to 16 bytes

// The data of a command text: hex digits, else Base64, else the text's own bytes; at most
// kDataArea bytes of it. *len becomes the byte count for decoded texts.
void CommandData(const char* text, uint8_t* area, int* len) {
  // When the command carries no length, the text's own length, capped at 200, is the count. Hex
  // and Base64 texts replace it with the decoded byte count below.
  size_t n = std::strlen(text);
  if (*len == 0) *len = static_cast<int>(n < kDataArea ? n : kDataArea);
  if (IsHexText(text) || IsBase64Text(text)) {
    std::vector<uint8_t> bytes(n + 8, 0);
    int got = IsHexText(text) ? HexToBytes(text, static_cast<int>(n), bytes.data())
                              : DecodeBase64(text, bytes.data(), static_cast<int>(n));
    // A failed decode counts as no data, and more than 200 decoded bytes are cut to the area's
    // size.
    if (got < 0) got = 0;
    if (static_cast<size_t>(got) > kDataArea) got = static_cast<int>(kDataArea);
    std::memcpy(area, bytes.data(), static_cast<size_t>(got));
    *len = got;
  } else {
    std::memcpy(area, text, n < kDataArea ? n : kDataArea);
  }
}

// A net packet straight over the link: 0xDD 0xCC, no serial number, net command 0, the
// length, the data and the 16-bit sum of everything before it.
int SendNetPacket(DeviceHandle* rec, const uint8_t* data, int len) {
  // Every caller cuts len to 16 or less, so the 6-byte head, up to 16 data bytes and the 2-byte
  // sum always fit these 24 bytes.
  uint8_t pkt[kPackDataSize + 8] = {0xDD, 0xCC, 0, 0};
  NqPutU16(pkt + 4, static_cast<uint16_t>(len));
  std::memcpy(pkt + 6, data, static_cast<size_t>(len));
  NqPutU16(pkt + 6 + len, CheckSum16(pkt, static_cast<uint32_t>(len + 6)));
  DeviceHandle* h = rec;
  int e = NQP_EnterLink(&h);
  if (e) return FvCode(e);
  int sent = LinkSend(h, pkt, len + 8);
  NQP_Release(h);
  if (sent < 0) return sent;
  // The 10 ms pause follows only a send that put bytes out, and comes after the busy flag is given
  // back.
  if (sent > 0) PlatSleepMs(10);
  return 0;
}
}  // namespace

int FV_SendCmdPacket(int handle, int cmd, const char* data) {
  // Bits 16-23 of cmd give the data length and the low byte gives the command. For example, cmd
  // 0x00040012 sends command 0x12 with 4 data bytes; lengths over 16 become 16.
  int len = (cmd >> 16) & 0xFF;
  if (len > kPackDataSize) len = kPackDataSize;
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  uint8_t area[kDataArea] = {0};
  if (data) CommandData(data, area, &len);
  // A decoded hex or Base64 text can raise len past the packet's data area, so it is cut to 16
  // again.
  if (len > kPackDataSize) len = kPackDataSize;
  WriteDebugLog("0x%X, 0x%X, %d, [%X,%X,%X,%X]\n", static_cast<unsigned>(handle), static_cast<unsigned>(cmd & 0xFF),
                len, area[0], area[1], area[2], area[3]);
  // A negative cmd (bit 31 set) skips the command packet and sends the data as a net packet
  // instead.
  if (cmd < 0) return SendNetPacket(rec, area, len);
  return FvCode(NQ_SendPacket(rec->devAddress, cmd & 0xFF, 0, len, area, rec));
}

int FV_RecvCmdPacket(int handle, char* hexOut, int timeoutMs) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  // Time-outs under 100 ms keep the record's current reply time-out. A larger one stays on the
  // record and applies to later replies too.
  if (timeoutMs >= 100) rec->replyTimeout = timeoutMs;
  uint8_t reply[kPackDataSize] = {0};
  int n = RecvReplyInfo(reply, rec);
  if (n <= 0) return n;
  // All 16 data bytes are turned to hex, whatever length the reply states.
  if (hexOut) BytesToHex(reply, kPackDataSize, hexOut);
  return n;
}

int FV_PlayDevSound(int handle, int sound) {
  WriteDebugLog("HANDLE:0x%X, SOUND:%d, %d\n", static_cast<unsigned>(handle), sound & 0xFF, sound);
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  // Only the low byte of sound reaches the module.
  const uint8_t req[2] = {static_cast<uint8_t>(sound), 0};
  uint8_t reply[kPackDataSize];
  FvExchange(rec, NQ_CMD_PLAY_SOUND, req, 2, reply);  // the module's answer does not matter
  return 0;
}

int FV_CtrlDevLed(int handle, int mode, int a, int b, int c) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  // Only bit 0 of mode is sent; a, b and c go as their low bytes.
  const uint8_t req[5] = {NQ_DEVCTRL_LED, static_cast<uint8_t>(mode & 1), static_cast<uint8_t>(a),
                          static_cast<uint8_t>(b), static_cast<uint8_t>(c)};
  uint8_t reply[kPackDataSize];
  FvExchange(rec, NQ_CMD_DEV_CTRL, req, 5, reply);
  return 0;
}

int FV_CheckFinger(int handle) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  return NQ_GetFingerStatus(rec->devAddress, rec);
}

// This is the Base64 length of the largest characteristic, rounded up to whole 4-character groups,
// plus 4. For example, a 1000-byte maximum gives 4 * 334 + 4 = 1340.
int FvCharaBase64Size() { return 4 * ((NQP_MaxCharaLength() + 2) / 3) + 4; }

int FV_GetVeinChara(int handle, char* out, int timeoutMs) {
  if (!out) return -1;
  WriteDebugLog("HANDLE:0x%X, iTimeout:%d\n", static_cast<unsigned>(handle), timeoutMs);
  DeviceHandle* rec = nullptr;
  // A handle of 0 or below opens a temporary link (port 0, baud 0, address 0) with the default
  // password. The link is closed again before returning, on success or failure.
  const bool temporary = handle <= 0;
  if (temporary) {
    unsigned char info[16] = {0};
    std::memcpy(info, NQP_DefaultPassword(), 8);
    int r = NQ_ConnectDev(0, 0, 0, info, 8, &rec);
    if (r != 0) return FvCode(r);
  } else if (!(rec = FindFvDevice(handle))) {
    return -1;
  }
  // Waits for finger state 1 first; a time-out under 50 ms skips the wait and reads at once.
  int r = WaitFingerState(rec, timeoutMs, 1);
  std::vector<uint8_t> chara(2000, 0);
  int len = 0;
  if (r == 0) r = NQ_GetVeinChara(rec->devAddress, chara.data(), &len, rec);
  // Returns EncodeBase64's result for the len bytes read, or the mapped code of the first failure.
  int result = r == 0 ? EncodeBase64(chara.data(), out, len) : FvCode(r);
  if (temporary) NQ_CloseDev(0, rec);
  return result;
}

int FV_SetDatetime(int handle, int year, int month, int day, int hour, int minute, int second) {
  DeviceHandle* rec = FindFvDevice(handle);
  if (!rec) return -1;
  // The year goes as year + 48 in one byte, which works out to year - 2000. For example, 2024 + 48
  // = 2072, whose low byte is 24.
  const uint8_t req[6] = {static_cast<uint8_t>(year + 48), static_cast<uint8_t>(month),  static_cast<uint8_t>(day),
                          static_cast<uint8_t>(hour),      static_cast<uint8_t>(minute), static_cast<uint8_t>(second)};
  uint8_t reply[kPackDataSize] = {0};
  int r = FvExchange(rec, NQ_CMD_SET_DATETIME, req, 6, reply);
  // A failed exchange returns its own code. Otherwise the module's status byte decides, with its
  // error byte negated.
  return r != 0 ? r : FvReplyCode(reply);
}
