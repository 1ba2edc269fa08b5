// Enrol blobs and their hex and Base64 texts, as NQ_DecodeEnrollData and the vein library's
// template calls receive them from callers and files.
#include <cstdint>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/veinlib/veinlib.h"

namespace {
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The caller's buffer: a binary blob is at least its header and as long as that header says
// (when that is sane); a text is the input and its NUL, nothing more.
std::vector<uint8_t> CallerBuffer(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  size_t room = size + 1;
  if (size >= 4 && Get32(data) == kEnrollBlobTag) {
    // The header's lengths as the library reads them, from the header padded to its size.
    if (room < 32) room = 32;
    buf.resize(room, 0);
    uint64_t claimed = uint64_t(buf[5]) + Get32(buf.data() + 12);
    if (claimed <= EnrollBlobMax() && claimed > room) room = static_cast<size_t>(claimed);
  }
  buf.resize(room, 0);
  return buf;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  std::vector<uint8_t> in = CallerBuffer(data, size);
  std::vector<uint8_t> out(EnrollBlobMax());
  NQ_DecodeEnrollData(in.data(), out.data());

  in = CallerBuffer(data, size);
  NQ_GetEnrollUserId(nullptr, in.data());

  static VeinLibHandle* lib = [] {
    VeinLibHandle* h = nullptr;
    NQ_CreateVein(&h, 4);
    return h;
  }();
  if (size > 0 && size <= 40960) {
    in.assign(data, data + size);
    NQ_SaveEnrollData(lib, 1, 0, in.data(), static_cast<unsigned short>(size));
  }
  NQ_DelEnrollData(lib, 1);
  return 0;
}
