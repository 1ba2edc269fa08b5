// kestrum-session: a short scripted session through libkestrum.so against a module on TCP:
// connect, a command, a block write and read back, disconnect, close.
//   kestrum-session HOST PORT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/commands/device_commands.h"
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

  // Write 2000 bytes into the module's flash in blocks, then read them back.
  std::vector<unsigned char> blob(2000);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7 + 3);
  NQ_SetCallBack(h, OnProgress);
  r = NQ_WriteDevFlashData(0, blob.data(), 4096, static_cast<int>(blob.size()), h);
  std::printf("flash write of %zu bytes at 4096 -> %d\n", blob.size(), r);
  if (r != 0) return 1;
  std::vector<unsigned char> back(blob.size());
  r = NQ_ReadDevFlashData(0, back.data(), 4096, static_cast<int>(back.size()), h);
  std::printf("flash read back in blocks -> %d, %s\n", r, back == blob ? "identical" : "DIFFERENT");
  if (r != 0 || back != blob) return 1;

  r = NQ_Disconnect(0, h);
  std::printf("disconnect -> %d\n", r);
  r = NQ_CloseDev(0, h);
  std::printf("close -> %d\n", r);
  return r;
}
