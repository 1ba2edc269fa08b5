// kestrum-session: a short scripted session through libkestrum.so against a module on TCP:
// connect, a command, a block write and read back, disconnect, close.
//   kestrum-session HOST PORT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/link/link.h"
#include "library/protocol/commands.h"
#include "library/protocol/transport.h"
#include "library/util/util.h"

namespace {
int OnProgress(int total, int block) {
  std::printf("  progress: block %d of %d written\n", block, total);
  return 0;
}

bool Command(DeviceHandle* h, int cmd, const unsigned char* data, int len, unsigned char* reply) {
  unsigned char area[16] = {0};
  if (data) std::memcpy(area, data, static_cast<size_t>(len));
  if (NQ_SendPacket(0, cmd, 0, len, area, h) != 0) return false;
  unsigned char pack[24];
  if (NQ_RecvPacket(0, pack, h) != 0) return false;
  std::memcpy(reply, pack + 6, 16);
  return reply[0] == 0;
}

void PutU32(unsigned char* p, unsigned v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrum-session HOST PORT\n");
    return 2;
  }
  char ver[16];
  NQ_GetComApiVer(ver);
  std::printf("Kestrum %s\n", ver);

  unsigned char info[16] = {0};
  DeviceHandle* h = nullptr;
  int r = NQ_ConnectSocket(argv[1], std::atoi(argv[2]), 0, info, 0, &h);
  std::printf("connect %s:%s -> %d", argv[1], argv[2], r);
  if (r != 0) {
    std::printf(" (not connected)\n");
    return 1;
  }
  std::printf(", device \"%s\", type %d\n", reinterpret_cast<char*>(info), info[14]);

  unsigned char reply[16];
  if (!Command(h, NQ_CMD_FINGER_STATUS, nullptr, 0, reply)) {
    std::printf("finger status failed\n");
    return 1;
  }
  std::printf("finger status -> %d\n", reply[1]);

  // Store 2000 bytes of enrol data for user 1 in blocks, then read them back.
  std::vector<unsigned char> blob(2000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7 + 3);
  unsigned char req[8];
  PutU32(req, 1);
  PutU32(req + 4, static_cast<unsigned>(blob.size()));
  NQ_SetCallBack(h, OnProgress);
  if (!Command(h, NQ_CMD_WRITE_ENROLL, req, 8, reply) ||
      NQ_WriteData(0, NQ_CMD_WRITE_ENROLL, blob.data(), static_cast<int>(blob.size()), h) != 0) {
    std::printf("template write failed\n");
    return 1;
  }
  std::printf("wrote %zu bytes of enrol data for user 1\n", blob.size());

  unsigned char rreq[6] = {0};
  PutU32(rreq, 1);
  if (!Command(h, NQ_CMD_READ_ENROLL, rreq, 6, reply)) {
    std::printf("template read failed\n");
    return 1;
  }
  unsigned size = reply[1] | (reply[2] << 8) | (reply[3] << 16) | (unsigned(reply[4]) << 24);
  std::vector<unsigned char> back(size);
  r = NQ_ReadData(0, NQ_CMD_READ_ENROLL, back.data(), static_cast<int>(size), h);
  std::printf("read %u bytes back in blocks -> %d, %s\n", size, r, back == blob ? "identical" : "DIFFERENT");
  if (r != 0 || back != blob) return 1;

  r = NQ_Disconnect(0, h);
  std::printf("disconnect -> %d\n", r);
  r = NQ_CloseDev(0, h);
  std::printf("close -> %d\n", r);
  return r;
}
