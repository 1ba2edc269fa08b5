// Device links: serial, USB mass-storage pass-through, HID and TCP, their raw transfers,
// discovery and the two connect calls that create a device handle.
#pragma once
#include <cstdint>

#include "library/kestrum_api.h"
#include "library/protocol/transport.h"

KESTRUM_API int NQ_ConnectSocket(const char* host, int port, int addr, unsigned char* devInfo, int pwdLen,
                                 DeviceHandle** out);

// Raw transfers over the handle's link; installed as the transport's link functions.
int LinkSend(DeviceHandle* h, const uint8_t* bytes, int len);
int LinkRecv(DeviceHandle* h, uint8_t* buf, int len, int timeoutMs);

// TCP sockets of the library.
int SocketOpen(const char* host, int port);
void SocketCloseWait(int sock);
void SocketDrain(int sock);
int SocketRead(int sock, uint8_t* buf, int len, int timeoutMs);
int SocketWrite(int sock, const uint8_t* bytes, int len);
