// Command transport: the device handle, the 24-byte command packet, the busy flag,
// reply time-outs and the block transfer that moves bulk data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "library/kestrum_api.h"

// The exported calls are declared in the public header <kestrum/kestrum.h>.

// The open link of any kind: the link layer's record, which the transport sees only
// through the link kind's table of operations.
struct LinkObject;

// The operations of one link kind. Each kind fills one table; the connect calls hang it on
// the handle beside the link.
struct LinkOps {
  int (*send)(LinkObject* link, const uint8_t* bytes, int len);  // len when sent, 0 on a link failure
  int (*recv)(LinkObject* link, uint8_t* buf, int len, int timeoutMs);  // bytes received, -1 on failure
  int (*close)(LinkObject* link);  // closes the OS side and frees the object
  int (*socket)(const LinkObject* link);  // the socket number of a TCP link, else -1
  uint32_t blockSize;  // data block size the connect calls start from
};

// One open device link. Opaque to callers of the exported calls.
struct DeviceHandle {
  LinkObject* link;       // null = closed
  const LinkOps* ops;     // the operations of the link's kind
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

// Library-internal operations.
DeviceHandle* NQP_SelectHandle(DeviceHandle* h);  // null -> the default record
DeviceHandle* NQP_NewHandle();                    // zeroed record from the heap
void NQP_FreeHandle(DeviceHandle* h);             // frees a record from NQP_NewHandle
void NQP_ClearHandle(DeviceHandle* h);
// Raw bytes over the handle's link, with the debug dumps: the count sent (len, or 0 on a
// link failure) or received; -1 for a bad argument or a closed handle.
int LinkSend(DeviceHandle* h, const uint8_t* bytes, int len);
int LinkRecv(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs);
// Closes an open link through its table and leaves the handle closed.
void NQP_CloseLink(DeviceHandle* h);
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
