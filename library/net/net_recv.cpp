// Receiving net packets: exactly one packet's bytes at a time, its length told by its header
// (binary, or hex text); bytes that begin no such header are collected as the parser reads
// them, for about three seconds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/net/net.h"
#include "library/net/net_io.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "platform/socket.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
enum { kCollectStep = 1500, kCollectPauseMs = 10, kCollectMs = 3000, kRecvArea = 8192, kFirstPiece = 24 };

void LogShort(size_t have) { WriteDebugLog("\xB0\xFC\xCA\xFD\xBE\xDD\xB2\xBB\xB9\xBB:%d\n", static_cast<int>(have)); }
void LogTimeout() { WriteDebugLog("\xBD\xD3\xCA\xD5\xB3\xAC\xCA\xB1\xA3\xA1\xA3\xA1\xA3\xA1\n"); }

// A packet that did not come whole in time: what came of it goes, and since the rest could
// come later and be read as packets, the connection reads no more.
int GiveUp(NetConn& c) {
  LogTimeout();
  c.Drop(c.Size());
  MarkSocketRefused(c.Socket());
  return kNetTimeout;
}

// Bytes that begin no header: the parser's own reading, which looks for the packet's start
// anywhere and takes its end where the bytes end. The first 24 bytes are parsed, then up to
// 1500 more at a time, with 10 ms pauses, until the packet parses, an error shows or about 3
// seconds pass.
int CollectUnframed(NetConn& c, char* cmdOut, char* snOut, char* dataOut, size_t dataCap) {
  std::vector<char> area(kRecvArea, 0);
  const NetDeadline d = NetDeadlineFromNow(kCollectMs);
  size_t have = 0, step = kFirstPiece;
  for (;;) {
    size_t n = c.Size() < step ? c.Size() : step;
    if (n > area.size() - 1 - have) n = area.size() - 1 - have;
    if (n) {
      std::memcpy(area.data() + have, c.Data(), n);
      c.Drop(n);
      if (have) WriteDebugLog("\xBC\xCC\xD0\xF8\xBD\xD3\xCA\xD5:%d\n", static_cast<int>(n));
      have += n;
      area[have] = 0;
      std::vector<char> copy(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(have) + 1);
      int r = NetPackParse(copy.data(), static_cast<int>(have), cmdOut, snOut, dataOut, dataCap, false);
      if (r >= 0) {
        if (step != kFirstPiece) WriteDebugLog("\xBD\xD3\xCA\xD5\xCD\xEA\xB3\xC9\n");
        return r;
      }
      if (r != kNetShort) {
        if (step != kFirstPiece) WriteDebugLog("\xB0\xFC\xCD\xB7\xB4\xED\xCE\xF3\xBB\xF2\xD0\xA3\xD1\xE9\xB4\xED\xCE\xF3\n");
        return r;
      }
      if (step == kFirstPiece) LogShort(have);
    }
    if (have >= area.size() - 1) return kNetNoMemory;
    step = kCollectStep;
    if (c.Size()) continue;
    if (d.Left() == 0) return GiveUp(c);
    int w = c.More(kCollectStep, d.Left());
    if (w == kConnEnded || w == kConnError) return GiveUp(c);
    if (w != kConnMore) PlatSleepMs(kCollectPauseMs);
  }
}
}  // namespace

int SendAck(int socket) {
  static const uint8_t ack[4] = {1, 0, 0, 0};
  return NetSend(socket, ack, sizeof ack);
}

void AckImagePiece(NetConn& c) {
  // A networked device whose serial number has 'A' as its 14th character, sending an image
  // (command 15), waits for the acknowledgement before each piece.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(c.Data());
  if (c.Size() > 19 && b[19] == 'A' && b[3] == 15) SendAck(c.Socket());
}

long AwaitNetPack(NetConn& c, const NetDeadline& d, size_t limit, bool* waited) {
  *waited = false;
  size_t header = 0;
  long frame = NetPackFrame(reinterpret_cast<const uint8_t*>(c.Data()), c.Size(), &header);
  while (frame == 0 || (frame > 0 && static_cast<size_t>(frame) <= limit && static_cast<size_t>(frame) > c.Size())) {
    if (!*waited) LogShort(c.Size());
    *waited = true;
    AckImagePiece(c);
    // Never past this packet (or its header, while its length is not known): what follows
    // belongs to the next one.
    if (c.More(frame ? static_cast<size_t>(frame) : header, d.Left()) != kConnMore) break;
    frame = NetPackFrame(reinterpret_cast<const uint8_t*>(c.Data()), c.Size(), &header);
  }
  return frame;
}

int RecvNetPack(NetConn& c, char* cmdOut, char* snOut, char* dataOut, size_t dataCap) {
  // The first bytes within the socket's receive time-out: a result of 0 or less is passed on.
  int first = c.Begin(kNetHeaderSize);
  if (first <= 0) return first;
  bool waited = false;
  const long frame = AwaitNetPack(c, NetDeadlineFromNow(kCollectMs), SIZE_MAX, &waited);
  if (frame < 0) return CollectUnframed(c, cmdOut, snOut, dataOut, dataCap);
  if (frame == 0 || static_cast<size_t>(frame) > c.Size()) return GiveUp(c);
  // Whole: its own area (a large one on the heap), terminated for a packet written as text.
  const size_t len = static_cast<size_t>(frame);
  char local[kRecvArea];
  std::vector<char> heap;
  char* area = local;
  if (len + 1 > sizeof local) {
    heap.assign(len + 1024, 0);
    area = heap.data();
  }
  std::memcpy(area, c.Data(), len);
  area[len] = 0;
  c.Drop(len);
  if (waited) WriteDebugLog("\xBD\xD3\xCA\xD5\xCD\xEA\xB3\xC9\n");
  return NetPackParse(area, static_cast<int>(len), cmdOut, snOut, dataOut, dataCap, false);
}
