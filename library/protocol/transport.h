// Command transport: the device handle, the 24-byte command packet, the busy flag,
// reply time-outs and the block transfer that moves bulk data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "library/kestrum_api.h"

// The exported calls are declared in the public header <kestrum/kestrum.h>.

// One open device link. Opaque to callers of the exported calls.
struct DeviceHandle {
  intptr_t link;          // LinkObject* for kinds 1..3, socket number for kind 4; 0 = closed
  uint32_t blockSize;     // data block size of NQ_ReadData / NQ_WriteData
  int32_t replyTimeout;   // ms that NQ_RecvPacket waits for a reply
  int32_t busy;           // > 0 while a call owns the link
  uint8_t linkKind;       // 1 serial, 2 USB mass-storage, 3 HID, 4 TCP
  uint8_t port;           // serial port / device address / low byte of the TCP port
  uint8_t devType;        // byte 14 of the connect reply; 10 = fingerprint module
  uint8_t devAddress;     // module address used by the text layer
  char devInfo[16];       // device information text of the connect reply
  char serialNumber[16];  // serial-number text filled by the text layer
  ProgressCallBack progress;
};

enum : uint8_t { kLinkSerial = 1, kLinkUsb = 2, kLinkHid = 3, kLinkTcp = 4 };

enum {
  kPackSize = 24,
  kPackDataSize = 16,
  kDevTypeFingerprint = 10,
};

// Modules of device type 4 over USB take extra pauses around packets and blocks.
inline bool NQP_SlowUsbModule(const DeviceHandle* h) { return h->devType == 4 && h->linkKind == kLinkUsb; }

// Link functions shared by every open handle (LinkSend / LinkRecv of the link layer).
typedef int (*LinkSendFun)(DeviceHandle* h, const uint8_t* bytes, int len);
typedef int (*LinkReadFun)(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs);

// Library-internal operations.
DeviceHandle* NQP_SelectHandle(DeviceHandle* h);  // null -> the default record
DeviceHandle* NQP_NewHandle();                    // zeroed record from the heap
void NQP_FreeHandle(DeviceHandle* h);             // frees a record from NQP_NewHandle
void NQP_ClearHandle(DeviceHandle* h);
int NQP_SetLinkFun(LinkReadFun recv, LinkSendFun send);
int NQP_LinkSend(DeviceHandle* h, const uint8_t* bytes, int len);  // through pFun_SendBuf; -1 when unset
int NQP_LinkRead(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs);  // through pFun_ReadBuf; -1 when unset
// Entry rule of the calls that own the link: selects the record, then 2 closed, 1 busy,
// 0 when the busy flag was taken (give it back with NQP_Release).
int NQP_EnterLink(DeviceHandle** h);
// Takes the busy flag: 0 taken, 1 busy. NQP_Release gives it back.
int NQP_TryAcquire(DeviceHandle* h);
void NQP_Release(DeviceHandle* h);

int NQP_FillPacket(uint8_t* out, int addr, int cmd, int reserved, const uint8_t* data, int len);
int NQP_SendPacket(DeviceHandle* h, int addr, int cmd, const uint8_t* data, int len);
int NQP_CheckPacket(int addr, const uint8_t* pack, uint8_t* cmdOut, uint8_t* dataOut);
int NQP_RecvPacket(DeviceHandle* h, int addr, uint8_t* cmdOut, uint8_t* dataOut, int timeoutMs);
// One block each way; the block loops share their steps, and the tests reach one block here.
int NQP_ReadDataBlock(DeviceHandle* h, int addr, int dataCode, uint8_t* buf, uint32_t offset, uint32_t len,
                      int timeoutMs);
int NQP_WriteDataBlock(DeviceHandle* h, int addr, int dataCode, const uint8_t* buf, uint32_t offset, uint32_t len);
int NQP_ReadData(DeviceHandle* h, int addr, uint32_t blockSize, int dataCode, uint8_t* buf, uint32_t len,
                 int timeoutMs);
int NQP_Connect(DeviceHandle* h, int addr, uint8_t* devInfo, int pwdLen);
int NQP_Disconnect(DeviceHandle* h, int addr);
int NQP_GetFingerStatus(DeviceHandle* h, int addr, int* state);
// buf holds NQP_MaxCharaLength() bytes: the largest characteristic in any packed form.
int NQP_GetChara(DeviceHandle* h, int addr, uint8_t* buf, int* len);
int NQP_MaxCharaLength();
int GetLinkSocket(DeviceHandle* h);
int RecvRaw(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs);

// Default device password: a library setting, initially "41730562"; never logged.
const char* NQP_DefaultPassword();

// Closes the link object of kinds 1..3 or the socket of kind 4; provided by the link layer.
void LinkCloseHandleLink(DeviceHandle* h);
