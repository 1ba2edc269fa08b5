// Firmware: upgrading a module, and packing a raw image into the "%s.nqp" file form
// (LZMA, then AES).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kRawFirmwareMagic = 0x12345678u;
// A packed firmware file never unpacks to more than this.
constexpr uint32_t kMaxFirmware = 64u << 20;

uint32_t U32(const uint8_t* p) { return NqGetU32(p); }

// The image that a device type takes from a file, or false when the file does not fit it.
bool FirmwareImage(const std::vector<uint8_t>& file, int devType, std::vector<uint8_t>* image) {
  if (file.size() < 4) return false;
  uint32_t first = U32(file.data());
  if ((first == kRawFirmwareMagic && devType <= 2) || ((first >> 24) == 0x20 && devType == 4)) {
    *image = file;
    return true;
  }
  if (devType != 0 && devType != 1) return false;
  // A packed firmware file: AES, then LZMA.
  std::vector<uint8_t> plain(file.size());
  int32_t plainLen = 0;
  if (AesDecrypt(plain.data(), &plainLen, file.data(), static_cast<uint32_t>(file.size())) <= 0) return false;
  int32_t raw = GetZipRawSize(plain.data(), static_cast<uint32_t>(plainLen));
  // Room for what the header announces (an image may pack better than four to one).
  uint32_t room = 4u * static_cast<uint32_t>(plainLen);
  if (raw > 0 && static_cast<uint32_t>(raw) > room) room = static_cast<uint32_t>(raw);
  if (room > kMaxFirmware) return false;
  image->assign(room, 0);
  int32_t outLen = static_cast<int32_t>(room);
  if (VeinUnzip(image->data(), &outLen, plain.data(), static_cast<uint32_t>(plainLen)) != 0) return false;
  image->resize(static_cast<size_t>(outLen));
  return image->size() >= 4 && U32(image->data()) == kRawFirmwareMagic;
}
}  // namespace

int NQ_Upgrade(int addr, const char* path, DeviceHandle* h) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) return NQ_ERR_FILE;
  DeviceHandle* rec = NQP_SelectHandle(h);
  std::vector<uint8_t> image;
  if (!FirmwareImage(file, rec->devType, &image) || image.empty()) return NQ_ERR_FAIL;
  uint8_t req[16] = {0};
  int n = NqReqUpgrade(req, static_cast<uint32_t>(image.size()));
  if (NQ_SendPacket(addr, NQ_CMD_UPGRADE, 0, n, req, h) != 0) return NQ_ERR_FAIL;
  if (NQP_SlowUsbModule(rec)) PlatSleepMs(10);
  uint8_t pack[kPackSize];
  int r = NQ_RecvPacket(addr, pack, h);
  if (r != 0) return r;
  if (pack[6] != NQ_STATUS_OK) return pack[6];
  return NQ_WriteData(addr, NQ_CMD_UPGRADE, image.data(), static_cast<int>(image.size()), h);
}

int NQ_EncodeFile(const char* path) {
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file)) return NQ_ERR_PARAM;
  if (file.size() < 4 || U32(file.data()) != kRawFirmwareMagic) return NQ_ERR_FAIL;
  uint32_t len = static_cast<uint32_t>(file.size());
  // The stream's own bound, not a multiple of the input, so small files fit too.
  std::vector<uint8_t> zipped(kZipHeaderSize + LzmaStreamBound(len));
  int32_t room = static_cast<int32_t>(LzmaStreamBound(len));
  if (VeinZip(zipped.data(), &room, file.data(), len) != 0) return NQ_ERR_FAIL;
  std::vector<uint8_t> packed(kAesHeaderSize + (static_cast<uint32_t>(room) + 15) / 16 * 16);
  int32_t total = 0;
  AesEncrypt(packed.data(), &total, zipped.data(), static_cast<uint32_t>(room));
  std::string out = std::string(path) + ".nqp";
  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return NQ_ERR_FAIL;
  bool ok = std::fwrite(packed.data(), 1, static_cast<size_t>(total), f) == static_cast<size_t>(total);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(out.c_str());
    return NQ_ERR_FAIL;
  }
  return 0;
}
