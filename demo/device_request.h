// Requests to the connected module: one command and its reply, as every handler sends them.
#pragma once
#include <cstdint>

#include "demo/lumora_state.h"

enum RequestResult { kRequestOk = 0, kSendFailed = -1, kRecvFailed = -2 };

// The packet address of every request: the low byte of g_nDevAddr.
inline int DevAddr() { return g_nDevAddr & 0xFF; }
// Sends cmd with len data bytes; with pack, receives the 24-byte reply into it.
int SendRequest(int cmd, const uint8_t* data, int len, uint8_t* pack, int addr = -1);
// Reply data byte n (dN); byte 0 is the status.
inline uint8_t D(const uint8_t* pack, int n) { return pack[6 + n]; }
inline uint32_t DU32(const uint8_t* pack, int n) { return GetU32(pack + 6 + n); }
// A good reply: received, status 0.
inline bool Good(int r, const uint8_t* pack) { return r == kRequestOk && D(pack, 0) == NQ_STATUS_OK; }
