// HID modules: the byte stream travels in 64-byte feature reports (id 1, marker 0x58,
// payload length, 0, up to 60 payload bytes).
#include <cstring>
#include <memory>

#include "library/link/link_kinds.h"
#include "library/util/util.h"
#include "platform/clock.h"
#include "platform/hid.h"

namespace {
constexpr int kReportSize = 64, kPayload = 60, kReportId = 1, kMarker = 0x58;
}  // namespace

std::mutex& HidMutex() {
  static std::mutex m;
  return m;
}

void HidFamily(const char* prefix, uint16_t* vendorId, uint8_t* productHigh) {
  if (prefix && std::strncmp(prefix, "KP", 2) == 0) {
    *vendorId = 0x2107;
    *productHigh = 0x75;
  } else if (prefix && std::strncmp(prefix, "ZB", 2) == 0) {
    *vendorId = 0x2106;
    *productHigh = 0x75;
  } else {
    *vendorId = 0x200D;
    *productHigh = 0x76;
  }
}

int HidOpen(LinkObject* link, const char* prefix, int addr) {
  uint16_t vid;
  uint8_t high;
  HidFamily(prefix, &vid, &high);
  HidBackend* b = PlatHidBackend();
  for (const HidDeviceInfo& d : b->Enumerate()) {
    if (d.vendorId != vid || (d.productId >> 8) != high) continue;
    if (addr != 0 && (d.productId & 0xFF) != (addr & 0xFF)) continue;
    HidDevice* dev = b->Open(d.path);
    if (!dev) continue;
    link->hid = dev;
    HidMutex();  // created at the first HID open, kept for the life of the process
    return 0;
  }
  return -1;
}

int HidSend(LinkObject* link, const uint8_t* bytes, int len) {
  // The bytes behind a report's payload stay from the previous report of this write.
  uint8_t report[kReportSize] = {0};
  const uint32_t start = PlatTickMs();
  for (int off = 0; off < len;) {
    int n = len - off > kPayload ? kPayload : len - off;
    report[0] = kReportId;
    report[1] = kMarker;
    report[2] = static_cast<uint8_t>(n);
    report[3] = 0;
    std::memcpy(report + 4, bytes + off, static_cast<size_t>(n));
    int r;
    {
      std::lock_guard<std::mutex> g(HidMutex());
      r = link->hid->SendFeature(report, kReportSize);
    }
    if (r < 0) return 0;
    off += n;
    if (PlatTickMs() - start > 1000u) {
      WriteDebugLog("line %d\n", __LINE__);
      return 0;
    }
  }
  return len;
}

int HidRecv(LinkObject* link, uint8_t* buf, int len, int timeoutMs) {
  const uint32_t start = PlatTickMs();
  int got = 0;
  while (got < len) {
    uint8_t report[kReportSize] = {0};
    report[0] = kReportId;
    int r;
    {
      std::lock_guard<std::mutex> g(HidMutex());
      r = link->hid->GetFeature(report, kReportSize);
    }
    if (r >= 4 && report[1] == kMarker && report[2] != 0) {
      int n = report[2] > kPayload ? kPayload : report[2];  // a bad length never reads past the report
      if (n > len - got) n = len - got;
      std::memcpy(buf + got, report + 4, static_cast<size_t>(n));
      got += n;
      continue;
    }
    if (PlatTickMs() - start >= static_cast<uint32_t>(timeoutMs < 0 ? 0 : timeoutMs)) {
      WriteDebugLog("line %d, nTimeout=%d\n", __LINE__, timeoutMs);
      return -1;
    }
  }
  return got;
}
