// Packages of the "SYNO-FP" fingerprint modules: start bytes 0xEF 0x01, the module address,
// a package type and a big-endian length, the content, a big-endian checksum. A command
// package carries an instruction and its parameters, the acknowledgement starts with the
// confirmation code, bulk data follows in data packages (serial) or as plain bytes.
#pragma once
#include <cstdint>

#include "library/protocol/transport.h"

enum : uint8_t {
  SY_PKG_COMMAND = 1,
  SY_PKG_DATA = 2,   // data, more to follow
  SY_PKG_ACK = 7,
  SY_PKG_END = 8,    // last data
};

enum {
  SY_AREA_SIZE = 350,         // decoded and receive areas
  SY_ENCODED_AREA_SIZE = 370,
  SY_MAX_CONTENT = 339,       // content of a package to be sent (encoded form at most 350 bytes)
  SY_MAX_RECV_LENGTH = 341,   // largest length field N that fits the receive area
  SY_HEADER_SIZE = 9,         // start bytes, address, type, length
  SY_ANSWER_READ = 64,        // read size of an answer on the links other than serial
  SY_RECV_PACKAGE_READ = 256, // read size of PS_RECV_PACKAGE on those links
  SY_DATA_CHUNK = 128,        // content of one serial data package of a download
  SY_RAW_UPLOAD_BLOCK = 8192, // plain-byte blocks of the other links
  SY_RAW_DOWNLOAD_BLOCK = 4096,
  SY_MAX_RESULT = 338,        // result bytes behind the confirmation code of the largest answer
};

// The decoded package is type, the two length bytes and the content: N + 1 bytes.
//
// FillPackage: decoded size (content + 5), or 0 for no area, more than 350 content bytes
// or a type other than 1, 2, 8.
int FillPackage(uint8_t* decoded, int type, int contentLen, const uint8_t* content);
// Encodes decoded (decodedSize from FillPackage) into out: 0, or -1.
int SY_EnCode(uint8_t* out, const uint8_t* decoded, int decodedSize, int* encodedLen);
// Checks and decodes received bytes into decoded: 0, -1 bad start bytes or size, -2 checksum.
int SY_DeCode(uint8_t* decoded, const uint8_t* received, int receivedSize);
int PackageSize(const uint8_t* decoded);    // length field + 3; kept for the package tests
int PackageLength(const uint8_t* decoded);  // length field N

// The routines below take the handle of the link (null: the library's default record).
int SY_SendPackage(DeviceHandle* h, int type, int contentLen, const uint8_t* content);
// Receives one package into decoded (at least 350 bytes): 0, -1, -2.
int SY_RecvPackage(DeviceHandle* h, uint8_t* decoded, int readSize, int timeoutMs);
// Data phase of an upload: *len is the area's size on entry and the bytes received on return
// (-4 for a size of 0 or less on the links other than serial).
int SY_UploadData(DeviceHandle* h, uint8_t* area, int* len, int timeoutMs);
// Data phase of a download.
int SY_DownloadData(DeviceHandle* h, const uint8_t* data, int count);

// A plain command: the confirmation code 0..255, or -1 send failed, -2 no answer, -3 the
// answer is not an acknowledgement. The result bytes behind the code go to result, at most
// resultSize of them (an area of SY_MAX_RESULT bytes takes every answer whole).
int SY_Command(DeviceHandle* h, const uint8_t* content, int contentLen, uint8_t* result, int timeoutMs,
               int resultSize = SY_MAX_RESULT);
// A command whose data the module uploads into area (*len: its size in, bytes out).
int SY_CommandUpload(DeviceHandle* h, const uint8_t* content, int contentLen, uint8_t* area, int* len,
                     int timeoutMs);
// A command followed by count bytes of data to the module.
int SY_CommandDownload(DeviceHandle* h, const uint8_t* content, int contentLen, const uint8_t* data, int count);

// ---- Command texts ("PS_GETIMAGE", "PS_SEARCH:1,0,100", ...) ----
// FP_SynoCmd (public header; the text API's) runs SY_SynoCmdOn on a text-API device handle.
// Runs the command a text names on the link of h; buf is the command's input or output.
// The result: 0 done, a positive count or page id + 1 where the command gives one, -c for
// a module's confirmation code c, the routines' -1..-4, -5 a parameter missing or outside
// its field, -16 no command name in the text.
int SY_SynoCmdOn(DeviceHandle* h, const char* text, char* buf);
// Reads up to count numbers of ":a,b,c" at `at` (which points at the ':'); the number read.
int SY_ReadTextNumbers(const char* at, int count, long long* values);
// The module password PS_VFYPWD sends (a library setting, 0x3C5A619E by default).
void SY_SetModulePassword(uint32_t pwd);
