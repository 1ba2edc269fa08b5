// The library Lumora drives: the public header of libkestrum, and the module commands
// Lumora builds itself.
#pragma once
#include <kestrum/kestrum.h>

#include <cstdint>

// Command codes of the requests Lumora sends.
enum ModuleCommand : uint8_t {
  CMD_GET_PARAM = 0x03,
  CMD_FACTORY = 0x04,
  CMD_SET_DEVID = 0x05,
  CMD_SET_BAUD = 0x06,
  CMD_SET_SECURITY = 0x07,
  CMD_SET_TIMEOUT = 0x08,
  CMD_SET_REENROLL_CHECK = 0x09,
  CMD_SET_PASSWORD = 0x0A,
  CMD_CHECK_PASSWORD = 0x0B,
  CMD_RESET = 0x0C,
  CMD_SET_ONEFINGER_CHECK = 0x0D,
  CMD_SET_USB_MODE = 0x0E,
  CMD_GET_SN = 0x0F,
  CMD_FINGER_STATUS = 0x10,
  CMD_DEL_USER = 0x11,
  CMD_DEL_ALL = 0x12,
  CMD_GET_EMPTY_ID = 0x13,
  CMD_GET_USER_NUM = 0x14,
  CMD_GET_USER_TEMP_NUM = 0x15,
  CMD_ENROLL = 0x16,
  CMD_VERIFY = 0x17,
  CMD_GET_DEBUG_INFO = 0x26,
  CMD_SET_DEVNAME = 0x34,
  CMD_DEV_CTRL = 0x4B,
  CMD_ISP_CLEAR = 0x80,
};

// A packet and its 16 data bytes; the enrol blob's header.
constexpr int kPacketBytes = static_cast<int>(sizeof(Pack24));
constexpr int kPacketDataBytes = 16;
constexpr unsigned kTemplateHeaderBytes = sizeof(EnrollDataHeader);

// Little-endian values in request and reply bytes.
inline uint32_t GetU32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
