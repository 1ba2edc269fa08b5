// Device links: serial, USB mass-storage pass-through, HID and TCP, their raw transfers,
// discovery and the two connect calls that create a device handle.
#pragma once
#include <cstdint>
#include <mutex>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

class UsbPassDevice;
class HidDevice;

// The link of every kind, kept in DeviceHandle::link.
struct LinkObject {
  int32_t kind;         // kLinkSerial, kLinkUsb, kLinkHid, kLinkTcp
  uint32_t bufferSize;  // 4096 for every kind (kept, not used by the transfers)
  int fd;               // serial: the open port, -1 when none
  UsbPassDevice* usb;   // USB: the open drive
  HidDevice* hid;       // HID: the open interface
  int sock;             // TCP: the connected socket, 0 when none
};

// Data block sizes per link kind.
enum : uint32_t {
  kBlockSerial = 510,
  kBlockUsb = 8192,
  kBlockHid = 1198,  // one block and its trailer are exactly 20 reports
  kBlockTcp = 510,
  kBlockTcpType2 = 1198,
};

// Opens a link: serial port and baud rate (kind 1), the identity name (kind 2: prefix and
// two-digit address, or the prefix alone), the prefix and address (kind 3), or takes the
// connected socket given as the port (kind 4). 0 with *out set, or -1 when nothing was opened.
int OpenLink(LinkObject** out, int kind, int port, uint32_t baud, int addr, const char* name);
// Closes the OS handle (a socket with SocketCloseWait) and frees the object; 1 for a null
// object, else 0.
int CloseLink(LinkObject* link);

// The table of operations of a link kind, null for an unknown kind.
const LinkOps* LinkOpsOf(int kind);
// Hangs an open link on the handle: the link, its kind, its table and its block size.
void AttachLink(DeviceHandle* h, LinkObject* link);

// Attached USB mass-storage modules whose identity begins with prefix.
int CountUsbDevices(const char* prefix);
// Asks a drive for its identity (CDB 0x87): 1 when it begins with name, else 0.
int QueryUsbIdentity(UsbPassDevice* dev, const char* name);
// The baud rate of index 0..7, or 0.
uint32_t BaudOfIndex(int index);
// HID vendor family of a name prefix.
void HidFamily(const char* prefix, uint16_t* vendorId, uint8_t* productHigh);
// The process-wide mutex around every HID feature-report transfer.
std::mutex& HidMutex();

// TCP sockets of the library.
int SocketOpen(const char* host, int port);
void SocketCloseWait(int sock);
void SocketDrain(int sock);
int SocketRead(int sock, uint8_t* buf, int len, int timeoutMs);
int SocketWrite(int sock, const uint8_t* bytes, int len);
