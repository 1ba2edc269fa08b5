// Device parameters of the text API: one key-and-value text for a module's settings.
// Classic modules take one command per setting; networked models (serial-number character
// 13 'A') keep their settings in the 736-byte DevParamBlock, read and written whole;
// fingerprint modules report theirs through their command texts.
#pragma once
#include <cstdint>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

// DevParamBlock: 736 bytes, little-endian; bytes not listed are kept as read.
enum DevParamOffset : int {
  DPB_SIZE = 736,
  DPB_HEADER = 0,  // 0x00 0xD7
  DPB_BAUD = 10,
  DPB_DEVID = 11,
  DPB_DEVNAME = 12,  // 16 bytes, at most 15 characters
  DPB_SECURITY = 44,
  DPB_FINGERTIMEOUT = 45,
  DPB_REENROLLCHECK = 46,
  DPB_ONEFINGERCHECK = 47,
  DPB_VERIFY_MODE = 48,
  DPB_RELAY_DELAY = 55,
  DPB_OPENDOOR_MODE = 60,
  DPB_TWO_INTERVAL = 61,
  DPB_VOLUME = 67,
  DPB_CARDMAXUSER = 80,  // u32
  DPB_SDMAXUSER = 84,    // u32
  DPB_NET_MODE = 152,
  DPB_NET_DHCP = 153,
  DPB_NET_PORT = 154,  // u16
  DPB_NET_IP = 156,    // 4 bytes, first number first
  DPB_NET_GW = 160,
  DPB_NET_SERVER_PORT = 180,  // u16
  DPB_NET_SERVER_IP = 184,
  DPB_WIFI_MODE = 188,
  DPB_WIFI_DHCP = 189,
  DPB_WIFI_PORT = 190,  // u16
  DPB_WIFI_IP = 192,
  DPB_WIFI_GW = 196,
  DPB_VER = 660,         // 8 bytes, shown up to 7 characters
  DPB_VER2 = 676,        // 16 bytes, shown up to 15 characters
  DPB_CARDUSER = 724,    // u32
  DPB_SDUSER = 728,      // u32
};
constexpr int kDevParamReadArea = 2048;  // block lengths of 2048 or more are refused
constexpr int kDevParamTextSize = KESTRUM_DEVPARAM_TEXT_SIZE;  // FV_SetDevParam, FV_GetDevParam: public header

// A networked model keeps its settings in a DevParamBlock.
bool IsNetworkedModel(const DeviceHandle* rec);
// Reads the block into block (736 bytes): 0, or 1 for any failure.
int ReadDevParamBlock(DeviceHandle* rec, uint8_t* block);
// Applies the keys of text to a copy of block: 0, or -1 when a number does not fit its
// field (block is then untouched).
int ApplyDevParamText(uint8_t* block, const char* text);
// The same check without a block: 0, or -1.
int DevParamTextFits(const char* text);
// The networked text of a block, with the classic values (the 16 data bytes of the
// parameter reply, the record's texts and type); out holds kDevParamTextSize bytes.
int DevParamBlockText(char* out, const char* name, const char* sn, uint32_t maxUsers, uint32_t users,
                      const uint8_t* paramReply, int devType, const uint8_t* block);
// The fingerprint module's text from its 512-byte information page, its template count
// and its 32-byte chip-number answer.
int FingerprintParamText(char* out, const uint8_t* page, int users, const uint8_t* sn);
// Reads the block, applies the text and writes the block back: 0, or -1.
int WriteDevParamBlock(DeviceHandle* rec, const char* text);
// "a.b.c.d" into four bytes: 0 for four numbers 0..255 (stored), 1 otherwise (nothing
// stored). Each part keeps at most its first 4 characters.
int ParseIpText(const char* text, uint8_t* out4);
// Checks the keys a classic module takes one command each: 0, or -1 for a number that
// does not fit what its command carries.
int CheckClassicParamText(const char* text);
