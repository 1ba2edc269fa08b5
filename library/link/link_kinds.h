// Transfers of each link kind; their tables of operations hold them.
#pragma once
#include <cstdint>

#include "library/link/link.h"

// Ports outside 1..32 give -1; an opened port is purged and kept in link->fd.
int SerialOpen(LinkObject* link, int port, uint32_t baud);
int SerialSend(LinkObject* link, const uint8_t* bytes, int len);
int SerialRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs);

int UsbOpen(LinkObject* link, const char* name);
int UsbSend(LinkObject* link, const uint8_t* bytes, int len);
// Retries the receive request for at least 2000 ms; a one-byte receive asks the module for two.
int UsbRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs);

int HidOpen(LinkObject* link, const char* prefix, int addr);
int HidSend(LinkObject* link, const uint8_t* bytes, int len);
// Polls feature reports; with a negative timeoutMs it gives -1 at the first report that carries no
// payload.
int HidRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs);

int TcpSend(LinkObject* link, const uint8_t* bytes, int len);
int TcpRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs);
int TcpSocket(const LinkObject* link);
