// Templates between module and PC: modules hold enrol blobs packed with AES only (flags 1),
// the library works with LZMA then AES (flags 3); reads repack 1 to 3, NQ_DecodeEnrollData
// repacks to 1 for writing.
#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// An enrol record of six templates with its update record of six.
constexpr uint32_t kMaxRawPayload = 2 * (64 + 6 * 1340);
constexpr uint32_t kDecodeWork = 512 * 1024;

uint32_t U32(const uint8_t* p) { return NqGetU32(p); }

bool IsBlob(const uint8_t* b, uint32_t len) { return len >= kEnrollHeaderSize && U32(b) == kEnrollBlobTag; }
// Header length plus stored length, without wrap-around: a stored length near 2^32 is never
// mistaken for a short blob.
uint64_t BlobLength(const uint8_t* b) { return uint64_t(b[5]) + U32(b + 12); }

// Unpacks the payload of a blob; false when nothing unpacks.
bool Unpack(const uint8_t* blob, std::vector<uint8_t>* raw) {
  uint32_t stored = U32(blob + 12);
  std::vector<uint8_t> work(DecodePayloadWorkSize(stored, kMaxRawPayload) + kDecodeWork);
  raw->assign(stored > kMaxRawPayload ? stored : kMaxRawPayload, 0);
  std::memcpy(raw->data(), blob + blob[5], stored);
  uint32_t n = 0;
  DecodePayload(work.data(), static_cast<uint32_t>(work.size()), raw->data(), stored,
                static_cast<uint32_t>(raw->size()), blob[6], &n);
  if (n == 0) return false;
  raw->resize(n);
  return true;
}

// Packs raw under flags behind a copy of header into out; the new blob length, or 0.
uint32_t Repack(const uint8_t* header, std::vector<uint8_t> raw, uint8_t flags, std::vector<uint8_t>* out) {
  uint32_t len = static_cast<uint32_t>(raw.size());
  std::vector<uint8_t> work(EncodePayloadWorkSize(len, flags));
  raw.resize(EncodePayloadBound(len, flags) > len ? EncodePayloadBound(len, flags) : len);
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), raw.data(), len, static_cast<uint32_t>(raw.size()),
                flags, &packed);
  if (packed == 0) return 0;
  out->assign(header, header + kEnrollHeaderSize);
  (*out)[5] = kEnrollHeaderSize;
  (*out)[6] = flags;
  NqPutU32(out->data() + 12, packed);
  (*out)[7] = CheckSum8(raw.data(), packed);
  out->insert(out->end(), raw.begin(), raw.begin() + packed);
  return kEnrollHeaderSize + packed;
}

int FailureCode(const uint8_t* reply) { return reply[1] ? reply[1] : static_cast<int>(NQ_ERR_FAIL); }
}  // namespace

uint32_t EnrollBlobMax() {
  uint32_t a = EncodePayloadBound(kMaxRawPayload, PACK_LZMA | PACK_AES);
  uint32_t b = EncodePayloadBound(kMaxRawPayload, PACK_AES);
  return kEnrollHeaderSize + (a > b ? a : b);
}

int NQ_ReadDevEnrollData(int addr, int userId, unsigned char* buf, int* size, DeviceHandle* h) {
  if (!buf) return NQ_ERR_PARAM;
  // Options come in the first bytes of the caller's buffer.
  const bool learned = buf[0] == 0x99;
  const uint8_t sub = (buf[1] == 'S' && buf[2] == 'M') ? buf[3] : 0;
  const bool raw = buf[1] == 0x88;
  int last = NQ_ERR_FAIL;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) PlatSleepMs(10);
    uint8_t req[16] = {0};
    int n = NqReqReadEnroll(req, static_cast<uint32_t>(userId), learned, sub);
    int r = NQ_SendPacket(addr, NQ_CMD_READ_ENROLL, 0, n, req, h);
    if (r != 0) {
      last = r;
      continue;
    }
    uint8_t pack[kPackSize];
    r = NQ_RecvPacket(addr, pack, h);
    if (r != 0) {
      WriteDebugLog("NQ_CMD_READ_ENROLL NQ_RecvPacket %d error %d\n", userId, attempt);
      last = r;
      continue;
    }
    const uint8_t* reply = pack + 6;
    if (reply[0] != NQ_STATUS_OK) {
      WriteDebugLog("1-NQ_ReadData %d error %d\n", userId, reply[1]);
      return FailureCode(reply);
    }
    uint32_t len = U32(reply + 1);
    // The caller's buffer holds the largest blob the format allows; a larger size is bad data.
    // A size of 0 is the read's refusal (5), and counts as a failed attempt.
    if (len > EnrollBlobMax()) return NQ_ERR_DATA;
    if (raw) {
      r = NQ_ReadData(addr, NQ_CMD_READ_ENROLL, buf, static_cast<int>(len), h);
      if (r == 0 && size) *size = static_cast<int>(len);
      return r;
    }
    std::vector<uint8_t> data(len ? len : 1);
    r = NQ_ReadData(addr, NQ_CMD_READ_ENROLL, data.data(), static_cast<int>(len), h);
    if (r != 0) {
      WriteDebugLog("NQ_ReadData %d error %d\n", userId, r);
      last = r;
      continue;
    }
    data.resize(len);
    if (!IsBlob(data.data(), len) || BlobLength(data.data()) != len) return NQ_ERR_DATA;
    if (data[6] == PACK_AES) {
      std::vector<uint8_t> plain, blob;
      if (!Unpack(data.data(), &plain)) return NQ_ERR_DATA;
      if (Repack(data.data(), plain, PACK_LZMA | PACK_AES, &blob) == 0 || blob.size() > EnrollBlobMax())
        return NQ_ERR_DATA;
      data.swap(blob);
    }
    std::memcpy(buf, data.data(), data.size());
    if (!size) return -2;
    *size = static_cast<int>(data.size());
    return 0;
  }
  return last;
}

int NQ_WriteDevEnrollData(int addr, int userId, unsigned char* tpl, DeviceHandle* h) {
  if (!tpl) return NQ_ERR_PARAM;
  int len = 0;
  NormalizeVeinData(tpl, &len);
  if (!BeginsWithTag32(tpl, kEnrollBlobTag)) return NQ_ERR_DATA;
  if (BlobLength(tpl) < kEnrollHeaderSize || BlobLength(tpl) > EnrollBlobMax()) return NQ_ERR_DATA;
  const uint32_t size = static_cast<uint32_t>(BlobLength(tpl));
  int r = NQ_ERR_FAIL;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt) PlatSleepMs(10);
    WriteDebugLog("UserId %d, size %d\n", userId, static_cast<int>(size));
    uint8_t req[16] = {0};
    int n = NqReqWriteEnroll(req, static_cast<uint32_t>(userId), size);
    r = NQ_SendPacket(addr, NQ_CMD_WRITE_ENROLL, 0, n, req, h);
    if (r != 0) continue;
    uint8_t pack[kPackSize];
    r = NQ_RecvPacket(addr, pack, h);
    if (r != 0) {
      WriteDebugLog("NQ_CMD_WRITE_ENROLL NQ_RecvPacket %d error %d\n", userId, attempt);
      continue;
    }
    if (pack[6] != NQ_STATUS_OK) return FailureCode(pack + 6);
    r = NQ_WriteData(addr, NQ_CMD_WRITE_ENROLL, tpl, static_cast<int>(size), h);
    if (r == 0 || r == NQ_ERR_VERSION) break;
  }
  return r;
}

int NQ_DecodeEnrollData(unsigned char* in, unsigned char* out) {
  if (!in || !out) return -1;
  std::vector<uint8_t> blob;
  if (BeginsWithTag32(in, kEnrollBlobTag)) {
    uint64_t n = BlobLength(in);
    if (n < kEnrollHeaderSize || n > EnrollBlobMax()) return -2;
    blob.assign(in, in + n);
  } else {
    size_t n = strnlen(reinterpret_cast<const char*>(in), 4 * EnrollBlobMax());
    if (n == 0) return -2;  // an empty text holds no blob
    blob.assign(in, in + n);
    blob.push_back(0);
    int len = static_cast<int>(n);
    NormalizeVeinData(blob.data(), &len);
    blob.resize(static_cast<size_t>(len));
    if (!IsBlob(blob.data(), static_cast<uint32_t>(blob.size())) || BlobLength(blob.data()) > blob.size())
      return -2;
    blob.resize(BlobLength(blob.data()));
  }
  if (blob[6] != PACK_AES) {
    std::vector<uint8_t> plain, packed;
    if (!Unpack(blob.data(), &plain)) return -2;
    // The module form carries the enrol record of three templates (version 2) or two, at
    // its full size: a shorter record is padded with zeros (empty template slots).
    size_t keep = blob[4] == 2 ? 4084 : 2788;
    plain.resize(keep, 0);
    if (Repack(blob.data(), plain, PACK_AES, &packed) == 0) return -2;
    blob.swap(packed);
  }
  std::memcpy(out, blob.data(), blob.size());
  return static_cast<int>(blob.size());
}
