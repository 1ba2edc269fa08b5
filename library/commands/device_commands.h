// Device data commands: flash ranges, resources, the finger state and the module's own
// characteristic capture.
#pragma once
#include <cstdint>
#include <vector>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

KESTRUM_API int NQ_ReadDevFlashData(int addr, unsigned char* buf, int offset, int len, DeviceHandle* h);
KESTRUM_API int NQ_WriteDevFlashData(int addr, const unsigned char* buf, int offset, int len, DeviceHandle* h);
KESTRUM_API int NQ_DownLoadRes(int addr, const char* path, DeviceHandle* h);
KESTRUM_API int NQ_GetFingerStatus(int addr, DeviceHandle* h);
KESTRUM_API int NQ_GetVeinChara(int addr, unsigned char* buf, int* len, DeviceHandle* h);

// One command and its reply: the transport's code (send, then receive), else 0 with the
// reply's 16 data bytes in reply (status in byte 0).
int DevCommand(int addr, int cmd, const uint8_t* data, int len, uint8_t* reply, DeviceHandle* h);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out);
