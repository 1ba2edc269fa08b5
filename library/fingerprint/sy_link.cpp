// Sending and receiving fingerprint-module packages over a device link, and the data
// phases that follow an upload or download command.
#include <cstring>

#include "library/fingerprint/sy_package.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
bool IsSerial(const DeviceHandle* h) { return h->linkKind == kLinkSerial; }

// Milliseconds left of timeoutMs since start.
int Left(uint32_t start, int timeoutMs) {
  uint32_t spent = PlatTickMs() - start;
  return spent >= static_cast<uint32_t>(timeoutMs) ? 0 : timeoutMs - static_cast<int>(spent);
}

// Serial: hunt the start bytes one byte at a time, then header, content and checksum.
int RecvSerial(DeviceHandle* h, uint8_t* area, int timeoutMs) {
  const uint32_t start = PlatTickMs();
  uint8_t b = 0;
  bool haveEf = false;  // a 0xEF read after a lone 0xEF may itself begin the package
  for (;;) {
    // A line that keeps sending other bytes ends the hunt at the time-out as well.
    int left = Left(start, timeoutMs);
    if (!haveEf && (left == 0 || LinkRecv(h, &b, 1, left) != 1)) {
      WriteDebugLog("pFun_ReadBuf is error\n");
      return -1;
    }
    haveEf = false;
    if (b != 0xEF) continue;
    left = Left(start, timeoutMs);
    if (left == 0 || LinkRecv(h, &b, 1, left) != 1) {
      WriteDebugLog("pFun_ReadBuf is error\n");
      return -2;
    }
    if (b == 0x01) break;
    haveEf = b == 0xEF;
  }
  area[0] = 0xEF;
  area[1] = 0x01;
  if (LinkRecv(h, area + 2, 7, timeoutMs) != 7) {
    WriteDebugLog("pFun_ReadBuf is error\n");
    return -1;
  }
  const int n = (area[7] << 8) | area[8];
  if (n < 2 || n > SY_MAX_RECV_LENGTH) return -1;
  if (LinkRecv(h, area + SY_HEADER_SIZE, n, 100) != n) {
    WriteDebugLog("read PacketLen is error\n");
    return -1;
  }
  return SY_HEADER_SIZE + n;
}
}  // namespace

int SY_SendPackage(DeviceHandle* h, int type, int contentLen, const uint8_t* content) {
  h = NQP_SelectHandle(h);
  // The decoded area has room for the largest package FillPackage accepts (350 content
  // bytes and the rest of the package), so every refusal below comes after the copy with
  // its own log line: FillPackage's for more than 350 bytes, none for a decoded size above
  // 350, the encoder's and the encoded length's for the rest.
  uint8_t decoded[SY_AREA_SIZE + 8] = {0};
  uint8_t encoded[SY_ENCODED_AREA_SIZE] = {0};
  int size = FillPackage(decoded, type, contentLen, content);
  if (size == 0 || size > SY_AREA_SIZE) return -1;
  int encodedLen = 0;
  if (SY_EnCode(encoded, decoded, size, &encodedLen) != 0) {
    WriteDebugLog("Encode is error\n");
    return -1;
  }
  if (encodedLen > SY_AREA_SIZE) {
    WriteDebugLog("iEncodedLength is error\n");
    return -1;
  }
  if (LinkSend(h, encoded, encodedLen) != encodedLen) {
    WriteDebugLog("pFun_SendBuf is error\n");
    return -1;
  }
  return 0;
}

int SY_RecvPackage(DeviceHandle* h, uint8_t* decoded, int readSize, int timeoutMs) {
  h = NQP_SelectHandle(h);
  if (!decoded) return -1;
  uint8_t area[SY_AREA_SIZE] = {0};
  int got;
  if (IsSerial(h)) {
    got = RecvSerial(h, area, timeoutMs);
    if (got < 0) return got;
  } else {
    if (readSize <= 0 || readSize > SY_AREA_SIZE) readSize = SY_ANSWER_READ;
    got = LinkRecv(h, area, readSize, timeoutMs);
    if (got <= 0) {
      WriteDebugLog("pFun_ReadBuf is error\n");
      return -1;
    }
  }
  if (SY_DeCode(decoded, area, got) != 0) {
    WriteDebugLog("SY_DeCode is error\n");
    return -1;
  }
  return 0;
}

int SY_UploadData(DeviceHandle* h, uint8_t* area, int* len, int timeoutMs) {
  h = NQP_SelectHandle(h);
  if (!area || !len) return -4;
  if (!IsSerial(h)) {
    // Plain bytes in blocks of 8192; every block must arrive whole. The length on entry is
    // the area's size: an area of no bytes takes none (-4), never a default of 512.
    if (*len <= 0) return -4;
    const int size = *len;
    for (int off = 0; off < size;) {
      int want = size - off < SY_RAW_UPLOAD_BLOCK ? size - off : SY_RAW_UPLOAD_BLOCK;
      if (LinkRecv(h, area + off, want, timeoutMs) != want) {
        WriteDebugLog("pFun_ReadBuf is error\n");
        return -1;
      }
      off += want;
    }
    *len = size;
    return 0;
  }
  const int capacity = *len;
  const uint32_t start = PlatTickMs();
  int total = 0;
  uint8_t pkg[SY_AREA_SIZE];
  for (;;) {
    if (SY_RecvPackage(h, pkg, SY_ANSWER_READ, timeoutMs) != 0) return -2;
    const int length = PackageLength(pkg) - 2;
    // Data beyond the caller's area is a failure, never an overrun or a silent cut.
    if (length > capacity - total) {
      *len = total;
      return -2;
    }
    std::memcpy(area + total, pkg + 3, static_cast<size_t>(length));
    total += length;
    WriteDebugLog("totalLen = %d, length = %d\n", total, length);
    if (pkg[0] == SY_PKG_END) {
      *len = total;
      return total > 0 ? 0 : -2;
    }
    if (PlatTickMs() - start > 10000u) return -2;
  }
}

int SY_DownloadData(DeviceHandle* h, const uint8_t* data, int count) {
  h = NQP_SelectHandle(h);
  if (!data || count <= 0) return -4;
  if (!IsSerial(h)) {
    for (int off = 0; off < count;) {
      int n = count - off < SY_RAW_DOWNLOAD_BLOCK ? count - off : SY_RAW_DOWNLOAD_BLOCK;
      if (LinkSend(h, data + off, n) != n) {
        WriteDebugLog("pFun_SendBuf is error\n");
        return -1;
      }
      off += n;
    }
    return 0;
  }
  int off = 0;
  while (count - off > SY_DATA_CHUNK) {
    if (SY_SendPackage(h, SY_PKG_DATA, SY_DATA_CHUNK, data + off) != 0) return -1;
    off += SY_DATA_CHUNK;
  }
  return SY_SendPackage(h, SY_PKG_END, count - off, data + off) == 0 ? 0 : -1;
}
