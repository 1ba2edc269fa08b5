// Device data commands: flash ranges, resources, the finger state and the module's own
// characteristic capture.
#pragma once
#include <cstdint>
#include <vector>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

// VeinImageContainer: a grey image behind a 32-byte little-endian header.
constexpr uint32_t kImgPackedMagic = 0xBADCCDBAu;  // packed bytes follow
constexpr uint32_t kImgRawMagic = 0x88888888u;     // width x height grey bytes follow
constexpr uint32_t kImgHeaderSize = 32;
constexpr uint32_t kImgMagic = 0, kImgCheckSum = 4, kImgFlags = 6, kImgPackedLen = 8, kImgWidth = 12,
                   kImgHeight = 14;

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
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
