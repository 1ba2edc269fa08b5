// Receiving net packets: one packet's bytes at a time, a partial packet collected for
// about three seconds.
#include <cstring>
#include <vector>

#include "library/net/net.h"
#include "library/net/net_io.h"
#include "library/util/util.h"
#include "platform/clock.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
enum { kCollectStep = 1500, kCollectPauseMs = 10, kCollectSeconds = 3, kRecvArea = 8192, kPeek = 24 };
}

int SendAck(int socket) {
  static const uint8_t ack[4] = {1, 0, 0, 0};
  return NetSend(socket, ack, sizeof ack);
}

int CollectNetPack(int socket, char* buf, size_t have, size_t cap, char* cmdOut, char* snOut, char* dataOut,
                   size_t dataCap) {
  uint8_t* b = reinterpret_cast<uint8_t*>(buf);
  uint32_t start = PlatTickMs() / 1000;
  for (;;) {
    if (have > 19 && b[19] == 'A' && b[3] == 15) SendAck(socket);
    // Never more than the area holds (one byte stays for the terminator), and never past
    // the end of this packet: what follows belongs to the next one.
    size_t want = cap - 1 - have;
    size_t total = NetPackLength(b, have);
    if (total) {
      if (total > cap - 1) return kNetNoMemory;
      want = total - have;
    } else if (have < kNetHeaderSize && b[0] == 0xDD && (have < 2 || b[1] == 0xCC)) {
      // A header cut short: only what completes it, since the packet's length is not known
      // yet and the bytes behind a short packet may be the next one's.
      want = kNetHeaderSize - have;
    }
    if (want > kCollectStep) want = kCollectStep;
    if (want == 0) return kNetNoMemory;
    int n = NetRecv(socket, buf + have, want);
    if (n == 0) {
      WriteDebugLog("\xBD\xD3\xCA\xD5\xB3\xAC\xCA\xB1\xA3\xA1\xA3\xA1\xA3\xA1\n");
      return kNetTimeout;  // the peer closed before the packet was whole
    }
    if (n > 0) {
      WriteDebugLog("\xBC\xCC\xD0\xF8\xBD\xD3\xCA\xD5:%d\n", n);
      have += static_cast<size_t>(n);
      int r = NetPackParse(buf, static_cast<int>(have), cmdOut, snOut, dataOut, dataCap, false);
      if (r >= 0) {
        WriteDebugLog("\xBD\xD3\xCA\xD5\xCD\xEA\xB3\xC9\n");
        return r;
      }
      if (r != kNetShort) {
        WriteDebugLog("\xB0\xFC\xCD\xB7\xB4\xED\xCE\xF3\xBB\xF2\xD0\xA3\xD1\xE9\xB4\xED\xCE\xF3\n");
        return r;
      }
    }
    PlatSleepMs(kCollectPauseMs);
    if (PlatTickMs() / 1000 - start > kCollectSeconds) {
      WriteDebugLog("\xBD\xD3\xCA\xD5\xB3\xAC\xCA\xB1\xA3\xA1\xA3\xA1\xA3\xA1\n");
      return kNetTimeout;
    }
  }
}

int RecvNetPack(int socket, char* cmdOut, char* snOut, char* dataOut, size_t dataCap) {
  char local[kRecvArea] = {0};
  std::vector<char> heap;
  char* area = local;
  size_t cap = kRecvArea;
  int n = NetPeek(socket, area, kPeek);
  if (n <= 0) return n;
  size_t total = NetPackLength(reinterpret_cast<uint8_t*>(area), static_cast<size_t>(n));
  if (total > kRecvArea) {
    heap.assign(total + 1024, 0);
    area = heap.data();
    cap = heap.size();
  }
  // Take only this packet's bytes off the socket, so that a packet sent right behind it
  // stays whole for the next receive.
  size_t first = total ? (static_cast<size_t>(n) < total ? static_cast<size_t>(n) : total) : static_cast<size_t>(n);
  int got = NetRecvAll(socket, area, first);
  if (got <= 0) return got;
  size_t have = static_cast<size_t>(got);
  if (total > have) {
    int more = NetRecv(socket, area + have, total - have);
    if (more > 0) have += static_cast<size_t>(more);
  }
  int r = NetPackParse(area, static_cast<int>(have), cmdOut, snOut, dataOut, dataCap, false);
  if (r < 0) {
    WriteDebugLog("\xB0\xFC\xCA\xFD\xBE\xDD\xB2\xBB\xB9\xBB:%d\n", static_cast<int>(have));
    if (r == kNetShort) r = CollectNetPack(socket, area, have, cap, cmdOut, snOut, dataOut, dataCap);
  }
  return r;
}
