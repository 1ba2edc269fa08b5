// The device calls' shared pieces: one command and its reply, the enrol blob, the access
// log record, the guarded configuration block and the network-module text. The image
// container they read sits below, in the protocol folder, for the vein library too.
#pragma once
#include <cstdint>

#include "library/kestrum_api.h"
#include "library/protocol/image_container.h"
#include "library/protocol/transport.h"

// EnrollDataHeader of an enrol blob (32 bytes, then the payload).
constexpr uint32_t kEnrollBlobTag = 0xEDDEEDDEu;
constexpr uint32_t kEnrollHeaderSize = 32;
// The largest blob the format allows: a header and the packed enrol and update records of
// six templates each, in either packed form. Callers of NQ_ReadDevEnrollData and
// NQ_DecodeEnrollData hand buffers of this size.
uint32_t EnrollBlobMax();

// One command and its reply: the transport's code (send, then receive), else 0 with the
// reply's 16 data bytes in reply (status in byte 0).
int DevCommand(int addr, int cmd, const uint8_t* data, int len, uint8_t* reply, DeviceHandle* h);

// The code of a module's refusal: reply byte 1, or 1 when the module gave none.
inline int ModuleRefusal(const uint8_t* reply) { return reply[1] ? reply[1] : 1; }

// ---- Access log, clock, network module and guarded configuration ----
// Dates are the C library's struct tm as the platform gives it (localtime_r, mktime):
// tm_year counts years since 1900 and tm_mon months from 0; tm_wday is what the module
// reports or is given. On the wire a year is one byte, year - 2000, and a month 1 to 12.

// DeviceLogRecord: 32 bytes, read with data code 0x33.
constexpr uint32_t kLogRecordSize = 32;
constexpr uint8_t kLogRecordMark = 0x77;
constexpr int kLogLineMax = KESTRUM_LOG_LINE_MAX;  // each line NQ_GetLogStr appends
// The most records one NQ_GetLogStr call reads (32 MiB of records).
constexpr int kLogMaxRecords = 1 << 20;
// The event name of a record's event byte (its low 5 bits); "UNKNOWN" outside 1..16.
const char* LogEventName(uint8_t event);
// One text line of a record ("ID=... EVENT=...;\r\n") into line (kLogLineMax + 1 bytes):
// its length, 0 for a record without the mark.
int FormatLogRecord(const uint8_t* record, char* line);

// ConfigBlock: 36 bytes sent with data code 0x81; the caller's buffer holds 46 bytes or
// more, the six configuration bytes at 8-13 and the guard text at 32-45.
constexpr uint32_t kConfigBlockSize = 36;
constexpr uint32_t kConfigCallerSize = KESTRUM_CONFIG_BLOCK_MIN;
extern const char kConfigGuardText[15];  // 14 characters
extern const char kConfigGuardCode[17];  // the 16 data bytes of command 0x81
// The 14-character text the first bytes of an NQ_LoadImg buffer must hold.
extern const char kLoadImgGuardText[15];

// NQ_GetNetConfig's buffer: a longer configuration the module announces is refused with 3
// before anything is read.
constexpr int kNetConfigMax = KESTRUM_NET_CONFIG_MAX;

// NQ_SearchLog, NQ_GetLogStr, NQ_GetDatetime, NQ_SetDatetime, NQ_SetNetConfig,
// NQ_GetNetConfig and NQ_ConfigDev are declared in the public header.

// The AT command text of NQ_SetNetConfig into out (1025 bytes): its length, or -1 when a
// line passes 100 characters, the text 1024, or a field holds a control character (a line
// break would start another command) or, except the last field (the key), a comma.
int BuildNetConfigText(const char* ip, const char* gateway, const char* dns, int port, const char* ssid,
                       const char* auth, const char* key, char* out);

// ---- Image capture: NQ_GetDevVeinBmp, NQ_GetVeinBmpAndChara, NQ_GetVeinAndChara,
// NQ_GetVeinBmp and NQ_LoadImg are declared in the public header. ----
