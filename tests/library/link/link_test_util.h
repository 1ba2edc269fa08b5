// Small helpers of the link tests: one command through the exported packet calls.
#pragma once
#include <dirent.h>

#include <cstring>
#include <vector>

#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"

namespace linktest {

struct Outcome {
  int result = -100;            // 0, or the failing transport result
  std::vector<uint8_t> steps;   // status of every reply, progress replies included
  uint8_t reply[16] = {0};      // data of the last reply
};

// Sends cmd with len data bytes and receives until a final reply (status 0 or 1).
inline Outcome Command(DeviceHandle* h, int cmd, const uint8_t* data = nullptr, int len = 0, int addr = 0) {
  Outcome o;
  uint8_t area[16] = {0};
  if (data && len > 0) std::memcpy(area, data, static_cast<size_t>(len));
  o.result = NQ_SendPacket(addr, cmd, 0, len, area, h);
  if (o.result != 0) return o;
  for (;;) {
    uint8_t pack[24] = {0};
    o.result = NQ_RecvPacket(addr, pack, h);
    if (o.result != 0) return o;
    std::memcpy(o.reply, pack + 6, 16);
    o.steps.push_back(o.reply[0]);
    if (o.reply[0] != NQ_STATUS_WAIT_FINGER && o.reply[0] != NQ_STATUS_CAPTURED) return o;
  }
}

// Descriptors the process holds open: a link that was not closed shows here.
inline int OpenDescriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

inline std::vector<uint8_t> Pattern(size_t n, unsigned seed = 7) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
  return v;
}

}  // namespace linktest
