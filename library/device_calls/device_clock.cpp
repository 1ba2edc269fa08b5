// The module's clock: seven bytes, year - 2000, month 1 to 12, day, hour, minute, second,
// weekday, exchanged with the platform's struct tm (years from 1900, months from 0).
#include <ctime>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"

int NQ_GetDatetime(int addr, struct tm* out, DeviceHandle* h) {
  if (!out) return NQ_ERR_PARAM;
  uint8_t reply[16];
  // Reading the clock sends no data bytes.
  const int r = DevCommand(addr, NQ_CMD_GET_DATETIME, nullptr, 0, reply, h);
  if (r != 0) return r;
  if (reply[0] != NQ_STATUS_OK) return ModuleRefusal(reply);
  const NqClock c = NqDecodeClock(reply);
  // The wire year counts from 2000, so a byte of 24 becomes tm_year 124.
  out->tm_year = c.year + 2000 - 1900;
  // The wire month runs from 1 to 12, and struct tm's from 0 to 11.
  out->tm_mon = c.month - 1;
  out->tm_mday = c.day;
  out->tm_hour = c.hour;
  out->tm_min = c.minute;
  out->tm_sec = c.second;
  // The weekday is kept as the module reports it, with no check against the date.
  out->tm_wday = c.weekday;
  return 0;
}

int NQ_SetDatetime(int addr, const struct tm* in, DeviceHandle* h) {
  if (!in) return NQ_ERR_PARAM;
  // Each field is narrowed to one byte, and tm_mon 0 goes out as month 1.
  const NqClock c{static_cast<uint8_t>(in->tm_year + 1900 + 48), static_cast<uint8_t>(in->tm_mon + 1),
                  static_cast<uint8_t>(in->tm_mday),      static_cast<uint8_t>(in->tm_hour),
                  static_cast<uint8_t>(in->tm_min),       static_cast<uint8_t>(in->tm_sec),
                  static_cast<uint8_t>(in->tm_wday)};
  uint8_t req[16] = {0};
  // The encoder returns the request's length, which DevCommand sends while copying at most 16
  // bytes.
  const int n = NqReqSetClock(req, c, NQ_CLOCK_BYTES);
  uint8_t reply[16];
  const int r = DevCommand(addr, NQ_CMD_SET_DATETIME, req, n, reply, h);
  if (r != 0) return r;
  // A refusal with no code in byte 1 returns 1.
  return reply[0] == NQ_STATUS_OK ? 0 : ModuleRefusal(reply);
}
