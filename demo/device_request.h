// Requests to the connected module: one command and its reply, as every handler sends them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "demo/lumora_state.h"

enum RequestResult { kRequestOk = 0, kSendFailed = -1, kRecvFailed = -2 };

// The packet address of every request: the low byte of the dialog's module address.
int DevAddr();
// The open module's link.
DeviceHandle* Device();
// Sends cmd with len data bytes; with pack, receives the 24-byte reply into it. A send or
// receive that fails shows the failure and the library's code on the status line, so that
// a link gone away never leaves an earlier success standing there.
int SendRequest(int cmd, const uint8_t* data, int len, uint8_t* pack, int addr = -1);
// A receive that gave nothing (code 2) within a second of asking, long before any reply
// time-out runs out, heard the link end (a peer that closed, a device gone): no module is
// left to wait for. askedTick: GetTick100us as the receive began.
bool LinkEnded(int code, uint64_t askedTick);
// The failure text of a library call that gave code: MSG_FAIL followed by the code.
std::string FailureText(int code);
inline void ShowFailure(int code) { ShowText(FailureText(code)); }
// Reply data byte n (dN); byte 0 is the status.
inline uint8_t D(const uint8_t* pack, int n) { return pack[6 + n]; }
inline uint32_t DU32(const uint8_t* pack, int n) { return GetU32(pack + 6 + n); }
// A reply's 16 data bytes as one of the header's reply layouts.
template <typename Reply>
Reply ReplyAs(const uint8_t* pack) {
  static_assert(sizeof(Reply) == kPacketDataBytes, "reply layout");
  Reply r;
  std::memcpy(&r, pack + 6, sizeof r);
  return r;
}
// A good reply: received, status 0.
inline bool Good(int r, const uint8_t* pack) { return r == kRequestOk && D(pack, 0) == NQ_STATUS_OK; }
