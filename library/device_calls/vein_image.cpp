// NQ_GetVeinImg: a captured vein image, packed into a VeinImageContainer.
#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"

int NQ_GetVeinImg(int addr, unsigned char* container, int* total, DeviceHandle* h) {
  if (!container) return NQ_ERR_PARAM;
  uint8_t req[16];
  int n = NqReqGetImage(req, false, false);
  uint8_t reply[16];
  if (DevCommand(addr, NQ_CMD_GET_IMAGE, req, n, reply, h) != 0) return NQ_ERR_FAIL;
  if (reply[0] != NQ_STATUS_OK) return reply[1] ? reply[1] : static_cast<int>(NQ_ERR_FAIL);
  uint16_t width = NqGetU16(reply + 1);
  uint16_t height = NqGetU16(reply + 3);
  uint32_t pixels = uint32_t(width) * height;
  // Callers size the container for the largest module image (KESTRUM_VEIN_IMG_ROOM); a
  // larger image is refused before any pixel is read. An image of no pixels passes on the
  // read's refusal (5).
  if (pixels > KESTRUM_VEIN_IMG_MAX_PIXELS) return NQ_ERR_MEMORY;
  // The pixels are read and packed apart; the container receives only a result that fits
  // the room the caller holds: 32 + width x height + 64 bytes.
  std::vector<uint8_t> data(EncodePayloadBound(pixels, PACK_LZMA | PACK_AES) + pixels);
  int r = NQ_ReadData(addr, NQ_CMD_GET_IMAGE, data.data(), static_cast<int>(pixels), h);
  if (r != 0) return r;
  std::vector<uint8_t> work(EncodePayloadWorkSize(pixels, PACK_LZMA | PACK_AES));
  uint32_t packed = 0;
  EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), pixels,
                static_cast<uint32_t>(data.size()), PACK_LZMA | PACK_AES, &packed);
  if (packed == 0 || packed > pixels + 64) return NQ_ERR_MEMORY;
  std::memset(container, 0, kImgHeaderSize);
  uint8_t* c = container;
  NqPutU32(c + kImgMagic, kImgPackedMagic);
  NqPutU16(c + kImgCheckSum, CheckSum16(data.data(), packed));
  c[kImgFlags] = PACK_LZMA | PACK_AES;
  NqPutU32(c + kImgPackedLen, packed);
  NqPutU16(c + kImgWidth, width);
  NqPutU16(c + kImgHeight, height);
  std::memcpy(c + kImgHeaderSize, data.data(), packed);
  if (total) *total = static_cast<int>(kImgHeaderSize + packed);
  return 0;
}
