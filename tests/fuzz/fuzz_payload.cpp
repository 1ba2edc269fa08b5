// Packed payloads as they arrive in blobs, containers and files: the pack-flag driver, the
// cipher, the LZMA wrapper, the LZW coder and the library's packing calls.
#include <cstdint>
#include <vector>

#include "core/vein_core.h"
#include "library/veinlib/veinlib.h"

namespace {
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 128 * 1024) return 0;
  const uint8_t flags = data[0];
  const std::vector<uint8_t> in(data + 1, data + size);
  const uint32_t len = static_cast<uint32_t>(in.size());
  constexpr uint32_t kMaxRaw = 64 * 1024;

  {  // The driver, with the room its callers give: the raw record's size.
    std::vector<uint8_t> buf(in);
    buf.resize(len > kMaxRaw ? len : kMaxRaw);
    std::vector<uint8_t> work(DecodePayloadWorkSize(len, kMaxRaw));
    uint32_t n = 0;
    DecodePayload(work.data(), static_cast<uint32_t>(work.size()), buf.data(), len, kMaxRaw, flags & 7, &n);
  }
  {
    std::vector<uint8_t> out(len + 16);
    int32_t n = 0;
    AesDecrypt(out.data(), &n, in.data(), len);
  }
  {
    std::vector<uint8_t> out(kMaxRaw);
    int32_t room = static_cast<int32_t>(out.size());
    VeinUnzip(out.data(), &room, in.data(), len);
    GetZipRawSize(in.data(), len);
  }
  {
    std::vector<uint8_t> out(kMaxRaw), tables(kLzwTablesSize);
    lzw_decompress(in.data(), len, out.data(), static_cast<uint32_t>(out.size()), tables.data());
  }
  {
    std::vector<uint8_t> buf(in), out(len + 64);
    NQ_AesDec(buf.data(), static_cast<int>(len), out.data());
    // NQ_UnZip writes the raw length its header announces.
    if (len >= 20 && Get32(in.data() + 4) <= kMaxRaw) {
      std::vector<uint8_t> raw(Get32(in.data() + 4) + 1);
      NQ_UnZip(buf.data(), static_cast<int>(len), raw.data());
    }
  }
  return 0;
}
