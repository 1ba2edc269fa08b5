// A module whose every reply byte comes from the fuzz input: link functions that hand out
// the input front to back (nothing more once it is used up) and take every byte sent, and
// the device calls that parse what a module answers.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/protocol/transport.h"
#include "tests/fuzz/fuzz_util.h"

namespace fuzz {

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
};
inline Feed& TheFeed() {
  static Feed f;
  return f;
}
inline int FeedRead(LinkObject*, uint8_t* buf, int len, int) {
  Feed& f = TheFeed();
  if (!buf || len <= 0 || f.pos >= f.size) return 0;
  size_t n = f.size - f.pos < size_t(len) ? f.size - f.pos : size_t(len);
  std::memcpy(buf, f.data + f.pos, n);
  f.pos += n;
  return static_cast<int>(n);
}
inline int FeedSend(LinkObject*, const uint8_t*, int len) { return len; }
inline int FeedClose(LinkObject*) { return 0; }
inline int FeedSocket(const LinkObject*) { return -1; }
// Hangs the feed on a handle as the link of the given kind. The feed has no link object of
// its own: the handle only needs a link that is not null.
inline void AttachFeed(DeviceHandle* h, uint8_t kind) {
  static const LinkOps kFeedOps = {FeedSend, FeedRead, FeedClose, FeedSocket, 510};
  h->link = reinterpret_cast<LinkObject*>(&TheFeed());
  h->ops = &kFeedOps;
  h->linkKind = kind;
}

// One device call chosen by the selector, on an open handle whose replies come from the
// link. Buffers have exactly the room each call documents.
inline void RunDeviceCall(uint8_t selector, uint8_t option, DeviceHandle* h) {
  switch (selector % 10) {
    case 0:
      NQ_GetFingerStatus(0, h);
      break;
    case 1: {
      std::vector<uint8_t> buf(static_cast<size_t>(NQP_MaxCharaLength()));
      int len = 0;
      NQ_GetVeinChara(0, buf.data(), &len, h);
      break;
    }
    case 2: {
      std::vector<uint8_t> buf(EnrollBlobMax(), 0);
      buf[0] = option & 1 ? 0x99 : 0;
      if (option & 2) buf[1] = 0x88;
      int size = 0;
      NQ_ReadDevEnrollData(0, 1, buf.data(), &size, h);
      break;
    }
    case 3: {
      std::vector<uint8_t> container(KESTRUM_VEIN_IMG_ROOM);
      int total = 0;
      NQ_GetVeinImg(0, container.data(), &total, h);
      break;
    }
    case 4: {
      std::vector<uint8_t> buf(size_t(option) * 37 + 1);
      NQ_ReadData(option, 0x22, buf.data(), static_cast<int>(buf.size()), h);
      break;
    }
    case 5: {
      unsigned char info[16] = {0};
      NQ_Connect(option, info, 0, h);
      NQ_Disconnect(option, h);
      break;
    }
    case 6: {
      std::vector<uint8_t> data(size_t(option) * 29 + 1, 0x5A);
      NQ_WriteData(0, 0x23, data.data(), static_cast<int>(data.size()), h);
      break;
    }
    case 7: {
      std::vector<uint8_t> buf(size_t(option) * 11 + 1);
      NQ_ReadDevFlashData(0, buf.data(), 0, static_cast<int>(buf.size()), h);
      break;
    }
    case 8: {
      unsigned char pack[kPackSize];
      NQ_RecvPacket(option, pack, h);
      break;
    }
    default: {
      uint8_t cmd = 0, data[kPackDataSize];
      NQP_RecvPacket(h, option, &cmd, data, 0);
      int state = 0;
      NQP_GetFingerStatus(h, 0, &state);
      break;
    }
  }
}

}  // namespace fuzz
