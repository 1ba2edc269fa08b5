// NQ_GetVeinImg: a captured vein image, packed into a VeinImageContainer.
#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/commands/device_commands.h"
#include "library/protocol/commands.h"
#include "library/util/util.h"

// The caller's container must hold 32 + width x height + 64 bytes; total is optional and is
// written only on success.
int NQ_GetVeinImg(int addr, unsigned char* container, int* total, DeviceHandle* h) {
  if (!container) return NQ_ERR_PARAM;
  uint8_t req[16] = {0};
  uint8_t reply[16];
  // The request is six zero bytes; the reply holds the status in byte 0, then width and height as
  // little-endian 16-bit values in bytes 1-4.
  if (DevCommand(addr, NQ_CMD_GET_IMAGE, req, 6, reply, h) != 0) return NQ_ERR_FAIL;
  // On a refusal, the module's code from byte 1 is returned, or NQ_ERR_FAIL when that byte is
  // zero.
  if (reply[0] != NQ_STATUS_OK) return reply[1] ? reply[1] : static_cast<int>(NQ_ERR_FAIL);
  uint16_t width = static_cast<uint16_t>(reply[1] | (reply[2] << 8));
  uint16_t height = static_cast<uint16_t>(reply[3] | (reply[4] << 8));
  // The product is at most 65535 x 65535, which still fits 32 bits; 640 x 480 gives 307200 bytes
  // to read.
  uint32_t pixels = uint32_t(width) * height;
  if (pixels == 0) return NQ_ERR_IMAGE;
  // The pixels are read and packed apart; the container receives only a result that fits
  // the room the caller holds: 32 + width x height + 64 bytes.
  std::vector<uint8_t> data(EncodePayloadBound(pixels, PACK_LZMA | PACK_AES) + pixels);
  int r = NQ_ReadData(addr, NQ_CMD_GET_IMAGE, data.data(), static_cast<int>(pixels), h);
  if (r != 0) return r;
  std::vector<uint8_t> work(EncodePayloadWorkSize(pixels, PACK_LZMA | PACK_AES));
  uint32_t packed = 0;
  // Packing writes back into data, with data's whole size passed as its capacity; the checksum and
  // copy below take the first packed bytes from data.
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), pixels,
                static_cast<uint32_t>(data.size()), PACK_LZMA | PACK_AES, &packed);
  // For 307200 pixels, more than 307264 packed bytes would overrun the caller's room, and 0 means
  // packing produced nothing.
  if (packed == 0 || packed > pixels + 64) return NQ_ERR_MEMORY;
  std::memset(container, 0, kImgHeaderSize);
  uint8_t* c = container;
  const uint32_t magic = kImgPackedMagic;
  for (int i = 0; i < 4; ++i) c[kImgMagic + i] = static_cast<uint8_t>(magic >> (8 * i));
  // The checksum covers the packed bytes, not the raw pixels.
  uint16_t sum = CheckSum16(data.data(), packed);
  c[kImgCheckSum] = static_cast<uint8_t>(sum);
  c[kImgCheckSum + 1] = static_cast<uint8_t>(sum >> 8);
  c[kImgFlags] = PACK_LZMA | PACK_AES;
  for (int i = 0; i < 4; ++i) c[kImgPackedLen + i] = static_cast<uint8_t>(packed >> (8 * i));
  c[kImgWidth] = static_cast<uint8_t>(width);
  c[kImgWidth + 1] = static_cast<uint8_t>(width >> 8);
  c[kImgHeight] = static_cast<uint8_t>(height);
  c[kImgHeight + 1] = static_cast<uint8_t>(height >> 8);
  std::memcpy(c + kImgHeaderSize, data.data(), packed);
  if (total) *total = static_cast<int>(kImgHeaderSize + packed);
  return 0;
}
