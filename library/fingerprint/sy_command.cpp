// The three command shapes of the fingerprint modules: plain, with upload, with download.
#include <cstring>

#include "library/fingerprint/sy_package.h"

namespace {
// An acknowledgement carries at least its confirmation code.
bool IsAck(const uint8_t* pkg) { return pkg[0] == SY_PKG_ACK && PackageLength(pkg) >= 3; }

// Serial links answer the command before the data phase. 0 to go on, else the result.
int AckBeforeData(DeviceHandle* h, int timeoutMs) {
  uint8_t pkg[SY_AREA_SIZE];
  if (SY_RecvPackage(h, pkg, SY_ANSWER_READ, timeoutMs) != 0) return -2;
  // An answer of another type ends the command; it is not taken as success.
  if (!IsAck(pkg)) return -3;
  return pkg[3];
}
}  // namespace

int SY_Command(DeviceHandle* h, const uint8_t* content, int contentLen, uint8_t* result, int timeoutMs,
               int resultSize) {
  if (SY_SendPackage(h, SY_PKG_COMMAND, contentLen, content) != 0) return -1;
  uint8_t pkg[SY_AREA_SIZE];
  if (SY_RecvPackage(h, pkg, SY_ANSWER_READ, timeoutMs) != 0) return -2;
  if (!IsAck(pkg)) return -3;
  int extra = PackageLength(pkg) - 3;
  if (extra > resultSize) extra = resultSize;  // never past the caller's area
  if (result && extra > 0) std::memcpy(result, pkg + 4, static_cast<size_t>(extra));
  return pkg[3];
}

int SY_CommandUpload(DeviceHandle* h, const uint8_t* content, int contentLen, uint8_t* area, int* len,
                     int timeoutMs) {
  h = NQP_SelectHandle(h);
  if (!content || !area || !len) return -4;
  if (SY_SendPackage(h, SY_PKG_COMMAND, contentLen, content) != 0) return -1;
  if (h->linkKind == kLinkSerial) {
    int r = AckBeforeData(h, timeoutMs);
    if (r != 0) return r;
  }
  return SY_UploadData(h, area, len, timeoutMs);
}

int SY_CommandDownload(DeviceHandle* h, const uint8_t* content, int contentLen, const uint8_t* data, int count) {
  h = NQP_SelectHandle(h);
  if (!content || !data) return -4;
  if (SY_SendPackage(h, SY_PKG_COMMAND, contentLen, content) != 0) return -1;
  if (h->linkKind == kLinkSerial) {
    int r = AckBeforeData(h, 1000);
    if (r != 0) return r;
  }
  return SY_DownloadData(h, data, count);
}
