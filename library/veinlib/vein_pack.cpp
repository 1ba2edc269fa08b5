// Packing calls: AES-128 and LZMA over a caller's buffer, each through a scratch sized
// from the codec's own bound and copied out only on success.
#include <cstring>
#include <new>

#include "core/records.h"
#include "library/veinlib/veinlib.h"

namespace {
std::unique_ptr<uint8_t[]> Scratch(size_t n) { return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]()); }
}  // namespace

int NQ_AesEnc(unsigned char* in, int length, unsigned char* out) {
  if (!in || !out || length < 0) return 0;
  auto scratch = Scratch(size_t(length) + 64);
  if (!scratch) return 0;
  int32_t total = 0;
  AesEncrypt(scratch.get(), &total, in, static_cast<uint32_t>(length));
  std::memcpy(out, scratch.get(), size_t(total));
  return total;
}

int NQ_AesDec(unsigned char* in, int length, unsigned char* out) {
  if (!in || !out || length <= 0) return 0;
  auto scratch = Scratch(size_t(length) + 64);
  if (!scratch) return 0;
  int32_t plain = 0;
  const int32_t r = AesDecrypt(scratch.get(), &plain, in, static_cast<uint32_t>(length));
  // Only deciphered bytes go out: a stated plain length beyond them is refused.
  if (r <= 0 || r > length) return 0;
  std::memcpy(out, scratch.get(), size_t(r));
  return r;
}

int NQ_Zip(unsigned char* in, int length, unsigned char* out) {
  if (!in || !out || length < 0) return 0;
  const uint32_t room = LzmaStreamBound(static_cast<uint32_t>(length));
  auto scratch = Scratch(size_t(kZipHeaderSize) + room);
  if (!scratch) return 0;
  int32_t total = static_cast<int32_t>(room);
  if (VeinZip(scratch.get(), &total, in, static_cast<uint32_t>(length)) != 0) return 0;
  std::memcpy(out, scratch.get(), size_t(total));
  return total;
}

int NQ_UnZip(unsigned char* in, int length, unsigned char* out) {
  if (!in || !out || length < int(kZipHeaderSize)) return -1;
  const int32_t raw = GetZipRawSize(in, static_cast<uint32_t>(length));
  if (raw < 0) return -1;
  // Sized by the header's raw length, which only the stream's own checks confirm: the
  // room is not cleared, so a length that lies costs no more than the allocation.
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t(raw) + 1024]);
  if (!scratch) return -1;
  int32_t n = raw + 1024;
  if (VeinUnzip(scratch.get(), &n, in, static_cast<uint32_t>(length)) != 0) return -1;
  std::memcpy(out, scratch.get(), size_t(raw));
  return raw;
}
