// The module command set: command codes, request and reply layouts, reply time-outs,
// data codes of the block transfers, reply statuses and the result codes shared by the
// library, its text layer and the demo.
//
// Request data bytes are numbered within the packet's 16 data bytes, reply bytes within
// ReplyData (byte 0 is the status). Multi-byte values on the device links are
// little-endian; the helpers below read and write them byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>

#include "library/kestrum_api.h"

// Result codes (NQ_ERR_*) and reply statuses (NQ_STATUS_*) are in the public header.
// Command codes (NQ_CMD_*) are in the public header too.

// Reply time-outs (ms) that NQ_SendPacket sets per command code.
enum : int32_t {
  NQ_TIMEOUT_LONG = 100000,     // 0x12, 0x32, 0x38
  NQ_TIMEOUT_CAPTURE = 6000,    // 0x16, 0x17, 0x24, 0x28, 0x39, 0x53, 0x55, 0x5A (per reply)
  NQ_TIMEOUT_SHORT = 500,       // 0xFF
  NQ_TIMEOUT_DEFAULT = 2000,    // every other code
  NQ_TIMEOUT_CONNECT = 2000,    // NQP_Connect, NQP_Disconnect
  NQ_TIMEOUT_FINGER = 1000,     // NQP_GetFingerStatus
  NQ_TIMEOUT_CHARA = 5000,      // NQP_GetChara, per reply
  NQ_TIMEOUT_WRITE_BLOCK = 3000,  // reply to a written block
  NQ_TIMEOUT_AFTER_CONNECT = 5000,  // reply time-out of a freshly connected handle
};

constexpr int32_t NqReplyTimeoutMs(uint8_t cmd) {
  switch (cmd) {
    case 0x12: case 0x32: case 0x38:
      return NQ_TIMEOUT_LONG;
    case 0x16: case 0x17: case 0x24: case 0x28: case 0x39: case 0x53: case 0x55: case 0x5A:
      return NQ_TIMEOUT_CAPTURE;
    case 0xFF:
      return NQ_TIMEOUT_SHORT;
    default:
      return NQ_TIMEOUT_DEFAULT;
  }
}

// Device type 4 over the USB mass-storage link needs 300 ms after the settings commands.
constexpr bool NqNeedsSettingsPause(uint8_t cmd) {
  return (cmd >= 0x04 && cmd <= 0x08) || cmd == 0x34 || cmd == 0x89;
}

// One row of the command table. requestLen is the fixed request length, or -1 when it
// varies (passwords, names, the two forms of a few requests). dataCode is the code of the
// block transfer that follows a good reply, 0 when none does.
struct NqCommandInfo {
  uint8_t code;
  const char* name;
  int8_t requestLen;
  int32_t timeoutMs;
  uint8_t dataCode;
};

inline constexpr NqCommandInfo kNqCommandTable[] = {
    {NQ_CMD_CONNECT, "NQ_CMD_CONNECT", -1, NQ_TIMEOUT_CONNECT, 0},
    {NQ_CMD_DISCONNECT, "NQ_CMD_DISCONNECT", 0, NQ_TIMEOUT_CONNECT, 0},
    {NQ_CMD_GET_PARAM, "NQ_CMD_GET_PARAM", 0, 2000, 0},
    {NQ_CMD_FACTORY, "NQ_CMD_FACTORY", 0, 2000, 0},
    {NQ_CMD_SET_DEVID, "NQ_CMD_SET_DEVID", 1, 2000, 0},
    {NQ_CMD_SET_BAUD, "NQ_CMD_SET_BAUD", 1, 2000, 0},
    {NQ_CMD_SET_SECURITY, "NQ_CMD_SET_SECURITY", 1, 2000, 0},
    {NQ_CMD_SET_TIMEOUT, "NQ_CMD_SET_TIMEOUT", 1, 2000, 0},
    {NQ_CMD_SET_REENROLL_CHECK, "NQ_CMD_SET_REENROLL_CHECK", 1, 2000, 0},
    {NQ_CMD_SET_PASSWORD, "NQ_CMD_SET_PASSWORD", -1, 2000, 0},
    {NQ_CMD_CHECK_PASSWORD, "NQ_CMD_CHECK_PASSWORD", -1, 2000, 0},
    {NQ_CMD_RESET, "NQ_CMD_RESET", -1, 2000, 0},
    {NQ_CMD_SET_ONEFINGER_CHECK, "NQ_CMD_SET_ONEFINGER_CHECK", 1, 2000, 0},
    {NQ_CMD_SET_USB_MODE, "NQ_CMD_SET_USB_MODE", 1, 2000, 0},
    {NQ_CMD_GET_SN, "NQ_CMD_GET_SN", 0, 2000, 0},
    {NQ_CMD_FINGER_STATUS, "NQ_CMD_FINGER_STATUS", 0, NQ_TIMEOUT_FINGER, 0},
    {NQ_CMD_DEL_USER, "NQ_CMD_DEL_USER", 4, 2000, 0},
    {NQ_CMD_DEL_ALL, "NQ_CMD_DEL_ALL", 0, NQ_TIMEOUT_LONG, 0},
    {NQ_CMD_GET_EMPTY_ID, "NQ_CMD_GET_EMPTY_ID", 0, 2000, 0},
    {NQ_CMD_GET_USER_NUM, "NQ_CMD_GET_USER_NUM", 0, 2000, 0},
    {NQ_CMD_GET_USER_TEMP_NUM, "NQ_CMD_GET_USER_TEMP_NUM", 4, 2000, 0},
    {NQ_CMD_ENROLL, "NQ_CMD_ENROLL", 11, NQ_TIMEOUT_CAPTURE, 0},
    {NQ_CMD_VERIFY, "NQ_CMD_VERIFY", -1, NQ_TIMEOUT_CAPTURE, 0},
    {NQ_CMD_READ_DATA, "NQ_CMD_READ_DATA", 9, 2000, 0},
    {NQ_CMD_WRITE_DATA, "NQ_CMD_WRITE_DATA", 9, NQ_TIMEOUT_WRITE_BLOCK, 0},
    {NQ_CMD_READ_ENROLL, "NQ_CMD_READ_ENROLL", 6, 2000, 0x22},
    {NQ_CMD_WRITE_ENROLL, "NQ_CMD_WRITE_ENROLL", 8, 2000, 0x23},
    {NQ_CMD_GET_IMAGE, "NQ_CMD_GET_IMAGE", -1, NQ_TIMEOUT_CAPTURE, 0x24},
    {NQ_CMD_GET_DEBUG_INFO, "NQ_CMD_GET_DEBUG_INFO", 0, 2000, 0x26},
    {NQ_CMD_UPGRADE, "NQ_CMD_UPGRADE", 8, 2000, 0x27},
    {NQ_CMD_GET_CHARA, "NQ_CMD_GET_CHARA", 1, NQ_TIMEOUT_CHARA, 0x28},
    {NQ_CMD_READ_FLASH, "NQ_CMD_READ_FLASH", 8, 2000, 0x29},
    {NQ_CMD_WRITE_FLASH, "NQ_CMD_WRITE_FLASH", 8, 2000, 0x2A},
    {NQ_CMD_GET_NET_CONFIG, "NQ_CMD_GET_NET_CONFIG", 1, 2000, 0x2B},
    {NQ_CMD_SET_NET_CONFIG, "NQ_CMD_SET_NET_CONFIG", 2, 2000, 0x2C},
    {NQ_CMD_DOWNLOAD_RES, "NQ_CMD_DOWNLOAD_RES", 4, 2000, 0x2D},
    {NQ_CMD_READ_PARAM_BLOCK, "NQ_CMD_READ_PARAM_BLOCK", 0, 2000, 0x2E},
    {NQ_CMD_WRITE_PARAM_BLOCK, "NQ_CMD_WRITE_PARAM_BLOCK", 2, 2000, 0x2F},
    {NQ_CMD_SEARCH_LOG, "NQ_CMD_SEARCH_LOG", 16, 2000, 0x33},
    {NQ_CMD_SET_DEVNAME, "NQ_CMD_SET_DEVNAME", -1, 2000, 0},
    {NQ_CMD_GET_DATETIME, "NQ_CMD_GET_DATETIME", 0, 2000, 0},
    {NQ_CMD_SET_DATETIME, "NQ_CMD_SET_DATETIME", -1, 2000, 0},
    {NQ_CMD_PLAY_SOUND, "NQ_CMD_PLAY_SOUND", 2, 2000, 0},
    {NQ_CMD_DEV_CTRL, "NQ_CMD_DEV_CTRL", -1, 2000, 0},
    {NQ_CMD_READ_USER_INFO, "NQ_CMD_READ_USER_INFO", 6, 2000, 0x51},
    {NQ_CMD_WRITE_USER_INFO, "NQ_CMD_WRITE_USER_INFO", 6, 2000, 0x52},
    {NQ_CMD_ISP_CLEAR, "NQ_CMD_ISP_CLEAR", 8, 2000, 0},
    {NQ_CMD_CONFIG, "NQ_CMD_CONFIG", 16, 2000, 0x81},
    {NQ_CMD_LOAD_IMG, "NQ_CMD_LOAD_IMG", 9, 2000, 0x85},
};

// The table row of a code, or null for a code that no part of the system sends with a
// fixed request (0x32, 0x38, 0x39, 0x53, 0x55, 0x5A, 0x89, 0xFF and the rest).
inline const NqCommandInfo* NqFindCommand(uint8_t code) {
  for (const NqCommandInfo& c : kNqCommandTable)
    if (c.code == code) return &c;
  return nullptr;
}

// ---- Little-endian fields of the request and reply bytes ----
inline uint16_t NqGetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t NqGetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void NqPutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void NqPutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- Reply layouts ----

// The 16 data bytes of a reply.
struct ReplyData {
  uint8_t status;      // NQ_STATUS_*
  uint8_t code;        // status 1: the module's result code; status 0: the first result byte
  uint8_t result[14];  // reply bytes 2..15
};
static_assert(sizeof(ReplyData) == 16, "ReplyData is the 16 data bytes of a reply");

// DevParamReply and DevUserNumReply, the byte layouts of the two replies, are in the public
// header.
static_assert(sizeof(DevParamReply) == 16, "DevParamReply is the 16 data bytes of a reply");

// Reply of NQ_CMD_GET_USER_NUM (status 0), decoded from its little-endian bytes.
struct NqUserNum {
  uint32_t users;         // bytes 1-4 enrolled users
  uint32_t templates;     // bytes 5-8 stored templates
  uint32_t maxUsers;      // bytes 9-12
  uint8_t maxTempPerUser; // byte 13
};
inline NqUserNum NqDecodeUserNum(const uint8_t* reply) {
  return NqUserNum{NqGetU32(reply + 1), NqGetU32(reply + 5), NqGetU32(reply + 9), reply[13]};
}

// Image reply of NQ_CMD_GET_IMAGE and NQ_CMD_LOAD_IMG (status 0).
enum : uint8_t { NQ_IMAGE_JPEG_MARK = 0x4A };  // "J": a compressed image is wanted / follows
struct NqImageReply {
  uint16_t width;      // bytes 1-2
  uint16_t height;     // bytes 3-4
  uint8_t mark;        // byte 7 (NQ_CMD_LOAD_IMG): NQ_IMAGE_JPEG_MARK when compressed
  uint16_t packedLen;  // bytes 8-9: length of the compressed image, 0 for raw pixels
};
inline NqImageReply NqDecodeImageReply(const uint8_t* reply) {
  return NqImageReply{NqGetU16(reply + 1), NqGetU16(reply + 3), reply[7], NqGetU16(reply + 8)};
}

// Clock bytes: reply bytes 1-7 of NQ_CMD_GET_DATETIME, request bytes 0-6 of NQ_CMD_SET_DATETIME.
enum { NQ_CLOCK_BYTES = 7 };
struct NqClock {
  uint8_t year;  // year minus 2000
  uint8_t month, day, hour, minute, second, weekday;
};
static_assert(sizeof(NqClock) == NQ_CLOCK_BYTES, "seven clock bytes");

// ---- Request layouts (data is the packet's 16 data bytes; the result is the length) ----

enum {
  NQ_PASSWORD_MIN = 8,
  NQ_PASSWORD_MAX = 16,
  NQ_DEVNAME_MAX = 15,
};

// Requests carrying only a user id: NQ_CMD_DEL_USER, NQ_CMD_GET_USER_TEMP_NUM.
inline int NqReqUserId(uint8_t* data, uint32_t userId) {
  NqPutU32(data, userId);
  return 4;
}
// NQ_CMD_ENROLL: user id, 0, number of captures, four zero bytes, 10.
inline int NqReqEnroll(uint8_t* data, uint32_t userId, uint8_t captures) {
  for (int i = 0; i < 11; ++i) data[i] = 0;
  NqPutU32(data, userId);
  data[5] = captures;
  data[10] = 10;
  return 11;
}
// NQ_CMD_VERIFY: user id (0 = 1:N search), seven zero bytes.
inline int NqReqVerify(uint8_t* data, uint32_t userId) {
  for (int i = 0; i < 11; ++i) data[i] = 0;
  NqPutU32(data, userId);
  return 11;
}
// NQ_CMD_READ_DATA / NQ_CMD_WRITE_DATA: data code, offset, block length.
inline int NqReqDataBlock(uint8_t* data, uint8_t dataCode, uint32_t offset, uint32_t len) {
  data[0] = dataCode;
  NqPutU32(data + 1, offset);
  NqPutU32(data + 5, len);
  return 9;
}
// NQ_CMD_READ_ENROLL: user id, 0x99 for the learned template else 0, sub-index.
enum : uint8_t { NQ_ENROLL_LEARNED = 0x99 };
inline int NqReqReadEnroll(uint8_t* data, uint32_t userId, bool learned, uint8_t subIndex) {
  NqPutU32(data, userId);
  data[4] = learned ? NQ_ENROLL_LEARNED : 0;
  data[5] = subIndex;
  return 6;
}
// NQ_CMD_WRITE_ENROLL: user id, size of the template data.
inline int NqReqWriteEnroll(uint8_t* data, uint32_t userId, uint32_t size) {
  NqPutU32(data, userId);
  NqPutU32(data + 4, size);
  return 8;
}
// NQ_CMD_GET_IMAGE: 6 zero bytes for raw pixels; 16 bytes with byte 8 "J" for a compressed
// image and byte 10 = 1 for the second camera.
inline int NqReqGetImage(uint8_t* data, bool compressed, bool secondCamera) {
  for (int i = 0; i < 16; ++i) data[i] = 0;
  if (!compressed && !secondCamera) return 6;
  if (compressed) data[8] = NQ_IMAGE_JPEG_MARK;
  if (secondCamera) data[10] = 1;
  return 16;
}
// NQ_CMD_UPGRADE: the image size, twice.
inline int NqReqUpgrade(uint8_t* data, uint32_t size) {
  NqPutU32(data, size);
  NqPutU32(data + 4, size);
  return 8;
}
// NQ_CMD_READ_FLASH / NQ_CMD_WRITE_FLASH: offset, length.
inline int NqReqFlash(uint8_t* data, uint32_t offset, uint32_t len) {
  NqPutU32(data, offset);
  NqPutU32(data + 4, len);
  return 8;
}
// NQ_CMD_READ_USER_INFO / NQ_CMD_WRITE_USER_INFO: first user id, count.
inline int NqReqUserInfo(uint8_t* data, uint32_t firstId, uint16_t count) {
  NqPutU32(data, firstId);
  NqPutU16(data + 4, count);
  return 6;
}
// NQ_CMD_LOAD_IMG: x, y, width, height, then "J" for a compressed image or 0.
inline int NqReqLoadImg(uint8_t* data, uint16_t x, uint16_t y, uint16_t w, uint16_t h, bool compressed) {
  NqPutU16(data, x);
  NqPutU16(data + 2, y);
  NqPutU16(data + 4, w);
  NqPutU16(data + 6, h);
  data[8] = compressed ? NQ_IMAGE_JPEG_MARK : 0;
  return 9;
}
// NQ_CMD_SET_DATETIME: the clock bytes (count 7, or 6 without the weekday).
inline int NqReqSetClock(uint8_t* data, const NqClock& c, int count) {
  const uint8_t b[NQ_CLOCK_BYTES] = {c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday};
  if (count < 0 || count > NQ_CLOCK_BYTES) count = NQ_CLOCK_BYTES;
  for (int i = 0; i < count; ++i) data[i] = b[i];
  return count;
}
inline NqClock NqDecodeClock(const uint8_t* reply) {
  return NqClock{reply[1], reply[2], reply[3], reply[4], reply[5], reply[6], reply[7]};
}
// NQ_CMD_DEV_CTRL: volume (6, value) or LED (7, mode, three values).
enum : uint8_t { NQ_DEVCTRL_VOLUME = 6, NQ_DEVCTRL_LED = 7 };
