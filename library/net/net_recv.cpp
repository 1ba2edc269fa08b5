// Receiving net packets: exactly one packet's bytes at a time, its length told by its header
// (binary, or hex text); bytes that begin no such header are collected as the parser reads
// them. One loop serves the accept and the receive, and a packet has one time limit from its
// first byte, whichever of them saw it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "library/link/connection.h"
#include "library/net/net.h"
#include "library/util/util.h"
#include "platform/clock.h"

// Debug texts are written in the GBK code page, as every log text of the library.

namespace {
constexpr size_t kCollectStep = 1500, kRecvArea = 8192, kFirstPiece = 24;
constexpr int kCollectPauseMs = 10;

// "包数据不够:%d\n"
constexpr char kLogPacketShort[] = "\xB0\xFC\xCA\xFD\xBE\xDD\xB2\xBB\xB9\xBB:%d\n";
// "继续接收:%d\n"
constexpr char kLogRecvMore[] = "\xBC\xCC\xD0\xF8\xBD\xD3\xCA\xD5:%d\n";
// "接收完成\n"
constexpr char kLogRecvDone[] = "\xBD\xD3\xCA\xD5\xCD\xEA\xB3\xC9\n";
// "包头错误或校验错误\n"
constexpr char kLogHeaderOrSumBad[] = "\xB0\xFC\xCD\xB7\xB4\xED\xCE\xF3\xBB\xF2\xD0\xA3\xD1\xE9\xB4\xED\xCE\xF3\n";
// "接收超时！！！\n"
constexpr char kLogRecvTimeout[] = "\xBD\xD3\xCA\xD5\xB3\xAC\xCA\xB1\xA3\xA1\xA3\xA1\xA3\xA1\n";

void LogShort(size_t have) { WriteDebugLog(kLogPacketShort, static_cast<int>(have)); }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Drops the line ends at the start of the held bytes (a text device ends each hex packet's
// line with CR LF); true when nothing else is held.
bool DropLineEnds(NetConn& c) {
  size_t n = 0;
  while (n < c.Size() && IsLineEnd(c.Data()[n])) ++n;
  c.Drop(n);
  return c.Size() == 0;
}

// Parses the first n held bytes into out, in an area of their own (a large one on the heap),
// terminated for a packet written as text.
int ParseHeld(const NetConn& c, size_t n, const NetPackOut& out) {
  char local[kRecvArea];
  std::vector<char> heap;
  char* area = local;
  if (n + 1 > sizeof local) {
    heap.assign(n + 1024, 0);
    area = heap.data();
  }
  std::memcpy(area, c.Data(), n);
  area[n] = 0;
  return NetPackParse(area, static_cast<int>(n), out.cmd, out.sn, out.data, out.dataCap, false);
}

// Bytes that begin no header: the parser's own reading, which looks for the packet's start
// anywhere and takes its end where the bytes end. The first piece is parsed (what the
// accept's first read took, or 24 bytes of a receive), then up to 1500 more bytes at a time,
// with 10 ms pauses, until the packet parses, an error shows or the time is up; never more
// than cap bytes.
int CollectUnframed(NetConn& c, const NetDeadline& d, size_t first, size_t cap, const NetPackOut& out,
                    size_t* taken) {
  size_t have = c.Size() < first ? c.Size() : first;
  *taken = have;
  int r = ParseHeld(c, have, out);
  if (r != kNetShort) return r;
  LogShort(have);
  for (;;) {
    AckImagePiece(c);
    if (have >= cap) return kNetNoMemory;
    const size_t step = cap - have < kCollectStep ? cap - have : kCollectStep;
    if (c.Size() == have) {
      if (d.Left() == 0) break;
      int w = c.More(have + step, d.Left());
      if (w == kConnEnded || w == kConnError) break;
      if (w != kConnMore) {
        PlatSleepMs(kCollectPauseMs);
        continue;
      }
    }
    const size_t n = c.Size() - have < step ? c.Size() - have : step;
    WriteDebugLog(kLogRecvMore, static_cast<int>(n));
    have += n;
    *taken = have;
    r = ParseHeld(c, have, out);
    if (r >= 0) {
      WriteDebugLog(kLogRecvDone);
      return r;
    }
    if (r != kNetShort) {
      WriteDebugLog(kLogHeaderOrSumBad);
      return r;
    }
  }
  *taken = 0;
  return kNetTimeout;
}

// A packet done with: taken off, with the line ends behind one written as hex text.
void TakePacket(NetConn& c, size_t taken) {
  const bool hexText = taken && c.Data()[0] == 'D';
  c.Drop(taken);
  if (hexText) DropLineEnds(c);
}
}  // namespace

int SendAck(NetConn& c) {
  static const uint8_t ack[4] = {1, 0, 0, 0};
  return c.Send(ack, sizeof ack);
}

void AckImagePiece(NetConn& c) {
  // A networked device whose serial number has 'A' as its 14th character, sending an image
  // (command 15), waits for the acknowledgement before each piece.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(c.Data());
  if (c.Size() > 19 && b[19] == 'A' && b[3] == 15) SendAck(c);
}

namespace {
// The packet at the start of the held bytes, waited for within the deadline and parsed into
// out: the parse result, with *taken the bytes it covers; kNetTimeout (nothing taken) when it
// did not come whole in time, kNetNoMemory (nothing taken) for a framed one longer than limit.
// Bytes that begin no header are collected from a first piece of 24 bytes within the
// receive's area or, with a limit (the accept's), from all that is held within the limit.
int AwaitNetPack(NetConn& c, const NetDeadline& d, size_t limit, const NetPackOut& out, size_t* taken) {
  *taken = 0;
  size_t header = 0;
  long frame = NetPackFrame(reinterpret_cast<const uint8_t*>(c.Data()), c.Size(), &header);
  if (frame < 0) {
    if (limit == SIZE_MAX) return CollectUnframed(c, d, kFirstPiece, kRecvArea - 1, out, taken);
    return CollectUnframed(c, d, limit, limit, out, taken);
  }
  bool waited = false;
  while (frame == 0 || (static_cast<size_t>(frame) <= limit && static_cast<size_t>(frame) > c.Size())) {
    if (!waited) LogShort(c.Size());
    waited = true;
    AckImagePiece(c);
    // Never past this packet (or its header, while its length is not known): what follows
    // belongs to the next one.
    if (c.More(frame ? static_cast<size_t>(frame) : header, d.Left()) != kConnMore) break;
    frame = NetPackFrame(reinterpret_cast<const uint8_t*>(c.Data()), c.Size(), &header);
  }
  if (frame > 0 && static_cast<size_t>(frame) > limit) return kNetNoMemory;
  if (frame <= 0 || static_cast<size_t>(frame) > c.Size()) return kNetTimeout;
  *taken = static_cast<size_t>(frame);
  int r = ParseHeld(c, *taken, out);
  if (waited) WriteDebugLog(kLogRecvDone);
  return r;
}
}  // namespace

int TakeNetPack(NetConn& c, const NetDeadline& d, size_t limit, const NetPackOut& out, bool keepUnparsed) {
  size_t taken = 0;
  int r = AwaitNetPack(c, d, limit, out, &taken);
  if (taken && (r >= 0 || !keepUnparsed)) TakePacket(c, taken);
  return r;
}

int RecvNetPack(NetConn& c, char* cmdOut, char* snOut, char* dataOut, size_t dataCap) {
  // The first bytes within the socket's receive time-out, up to 24 of them at once: a result
  // of 0 or less is passed on. Line ends that stand where a packet begins are skipped.
  for (;;) {
    int first = c.Begin(kFirstPiece);
    if (first <= 0) return first;
    if (!DropLineEnds(c)) break;
  }
  int r = TakeNetPack(c, c.FromFirstByte(kNetPackMs), SIZE_MAX, NetPackOut{cmdOut, snOut, dataOut, dataCap}, false);
  if (r != kNetTimeout) return r;
  // A packet that did not come whole in time: since the rest could come later and be read as
  // packets, the connection reads no more.
  WriteDebugLog(kLogRecvTimeout);
  c.EndReading(kReadingRefused);
  return kNetTimeout;
}
