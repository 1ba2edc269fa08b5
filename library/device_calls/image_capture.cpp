// Vein images captured on a module and handed out as pixels, an 8-bit BMP file, a canvas
// or a characteristic. Image sizes come from the module: each is checked against the
// largest image a device delivers (one 320 x 240 frame) before a byte is read or copied.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/image/image.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {

constexpr int kPathMax = 254;
constexpr int kCharaRoom = 2048;  // a characteristic as the PC library packs it (1116 bytes)

// A link opened for one call without a handle, closed and freed on every way out.
class TemporaryLink {
 public:
  // Port 0, address 0, the default device password, the name prefix in bytes 14-15.
  int Open(const char* prefix) {
    unsigned char info[16] = {0};
    const char* pwd = NQP_DefaultPassword();
    const size_t n = std::strlen(pwd);
    std::memcpy(info, pwd, n < 14 ? n : 14);
    if (prefix) std::memcpy(info + 14, prefix, 2);
    return NQ_ConnectDev(0, 0, 0, info, static_cast<int>(n), &h_);
  }
  ~TemporaryLink() {
    if (h_) NQ_CloseDev(0, h_);
  }
  DeviceHandle* get() const { return h_; }

 private:
  DeviceHandle* h_ = nullptr;
};

// Sends the image request and takes its reply: 0 with the reply decoded, the transport's
// code, the module's code, or 17 for a size past one frame.
int RequestImage(int addr, int cmd, const uint8_t* req, int n, DeviceHandle* h, NqImageReply* out) {
  uint8_t reply[16];
  const int r = DevCommand(addr, cmd, req, n, reply, h);
  if (r != 0) return r;
  if (reply[0] != NQ_STATUS_OK) return ModuleRefusal(reply);
  *out = NqDecodeImageReply(reply);
  WriteDebugLog("Width %d, Height %d\n", out->width, out->height);
  if (!DeviceImageSizeOk(out->width, out->height)) return NQ_ERR_IMAGE;
  return 0;
}

// A raw capture (0x24 with six zero bytes) into a buffer of one frame.
int CaptureRaw(int addr, DeviceHandle* h, uint8_t* out, int* width, int* height) {
  uint8_t req[16];
  const int n = NqReqGetImage(req, false, false);
  NqImageReply img;
  int r = RequestImage(addr, NQ_CMD_GET_IMAGE, req, n, h, &img);
  if (r != 0) return r;
  r = NQ_ReadData(addr, NQ_CMD_GET_IMAGE, out, int(img.width) * img.height, h);
  if (r != 0) return r;
  *width = img.width;
  *height = img.height;
  return 0;
}

// The characteristic of a captured image, from a one-user PC library.
int ExtractChara(uint8_t* pixels, int width, int height, unsigned char* chara, int* length) {
  VeinLibHandle* lib = nullptr;
  const int c = NQ_CreateVein(&lib, 1);
  if (c != 0) return c;
  uint8_t packed[kCharaRoom];
  int n = 0;
  const int r = NQ_ImgVeinChara(lib, pixels, width, height, packed, &n, nullptr);
  NQ_DestroyVein(lib);
  if (r != 0) return r;
  std::memcpy(chara, packed, size_t(n));
  *length = n;
  return 0;
}

bool Contains(const char* s, size_t n, const char* what) {
  const size_t k = std::strlen(what);
  for (size_t i = 0; i + k <= n; ++i)
    if (std::memcmp(s + i, what, k) == 0) return true;
  return false;
}

}  // namespace

int NQ_GetDevVeinBmp(DeviceHandle* h, unsigned char* out, int* width, int* height, int, int) {
  if (!out) return NQ_ERR_PARAM;
  TemporaryLink temp;
  if (!h) {
    const int c = temp.Open(nullptr);
    if (c != 0) return c;
    h = temp.get();
  }
  uint8_t req[16];
  const int n = NqReqGetImage(req, true, false);
  NqImageReply img;
  int r = RequestImage(0, NQ_CMD_GET_IMAGE, req, n, h, &img);
  if (r != 0) return r;
  if (img.packedLen > 0) {
    if (img.packedLen < kVjpgHeaderSize || img.packedLen - kVjpgHeaderSize > kVjpgMaxPayload) return NQ_ERR_IMAGE;
    std::vector<uint8_t> scratch(img.packedLen);
    r = NQ_ReadData(0, NQ_CMD_GET_IMAGE, scratch.data(), img.packedLen, h);
    if (r != 0) return r;
    return NQ_DecVeinBmp(scratch.data(), img.packedLen, out, width, height, 0, 0);
  }
  r = NQ_ReadData(0, NQ_CMD_GET_IMAGE, out, int(img.width) * img.height, h);
  if (r != 0) return r;
  if (width) *width = img.width;
  if (height) *height = img.height;
  return 0;
}

int NQ_GetVeinBmpAndChara(int addr, const char* path, unsigned char* chara, int* length, DeviceHandle* h) {
  char file[kPathMax + 1] = "vein.bmp";
  if (path) {
    if (std::strlen(path) > size_t(kPathMax)) return NQ_ERR_PARAM;
    std::strcpy(file, path);
  }
  std::vector<uint8_t> pixels(kFrameBytes);
  int w = 0, hgt = 0;
  int r = CaptureRaw(addr, h, pixels.data(), &w, &hgt);
  if (r != 0) return r;
  NQ_WriteBMP8(file, pixels.data(), w, hgt);
  if (chara && length) r = ExtractChara(pixels.data(), w, hgt, chara, length);
  return r;
}

int NQ_GetVeinAndChara(int addr, unsigned char* out, int* width, int* height, unsigned char* chara, int* length,
                       DeviceHandle* h) {
  if (!out || !width || !height) return NQ_ERR_PARAM;
  int w = 0, hgt = 0;
  int r = CaptureRaw(addr, h, out, &w, &hgt);
  if (r != 0) return r;
  *width = w;
  *height = hgt;
  if (chara && length) r = ExtractChara(out, w, hgt, chara, length);
  return r;
}

int NQ_GetVeinBmp(char* pathOrBuffer, const char* prefix, DeviceHandle* h) {
  if (!pathOrBuffer) return -1;
  char namePrefix[3] = "NQ";
  if (prefix && std::strlen(prefix) == 2) std::memcpy(namePrefix, prefix, 2);
  TemporaryLink temp;
  if (!h) {
    if (CountUsbDevices(namePrefix) == 0) return NQ_ERR_NO_DEVICE;
    const int c = temp.Open(namePrefix);
    if (c != 0) return c;
    h = temp.get();
  }
  uint8_t reply[16];
  int r = DevCommand(0, NQ_CMD_GET_SN, nullptr, 0, reply, h);
  if (r != 0) {
    WriteDebugLog("ret %d\n", r);
    return r;
  }
  char serial[kCanvasInfoMax + 1] = {};
  std::memcpy(serial, reply + 1, kCanvasInfoMax);

  std::vector<uint8_t> pixels(kFrameBytes);
  int w = 0, hgt = 0;
  r = CaptureRaw(0, h, pixels.data(), &w, &hgt);
  if (r == 0 && (w > kFrameWidth || hgt > kFrameHeight)) r = NQ_ERR_IMAGE;  // the canvas holds 320 x 240
  if (r == 0) {
    std::vector<uint8_t> canvas(kFrameBytes);
    BuildVeinCanvas(canvas.data(), pixels.data(), w, hgt, serial);
    // The argument is a path when it names a BMP file, else a buffer of one frame.
    const size_t n = strnlen(pathOrBuffer, kFrameBytes);
    if (Contains(pathOrBuffer, n, ".BMP") || Contains(pathOrBuffer, n, ".bmp"))
      NQ_WriteBMP8(pathOrBuffer, canvas.data(), kFrameWidth, kFrameHeight);
    else
      std::memcpy(pathOrBuffer, canvas.data(), kFrameBytes);
  }
  WriteDebugLog("ret %d\n", r);
  return r;
}

int NQ_LoadImg(int addr, unsigned char* buffer, int x, int y, int* width, int* height, DeviceHandle* h) {
  if (!buffer || !width || !height) return NQ_ERR_FAIL;
  if (std::memcmp(buffer, kLoadImgGuardText, 14) != 0) return NQ_ERR_FAIL;
  const bool jpeg = buffer[30] == 'J' && buffer[31] == 'P' && buffer[32] == 'G';
  uint8_t req[16] = {0};
  const int n = NqReqLoadImg(req, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                             static_cast<uint16_t>(*width), static_cast<uint16_t>(*height), jpeg);
  if (NQ_SendPacket(addr, NQ_CMD_LOAD_IMG, 0, n, req, h) != 0) return NQ_ERR_FAIL;
  DeviceHandle* rec = NQP_SelectHandle(h);
  if (rec && NQP_SlowUsbModule(rec)) PlatSleepMs(100);
  uint8_t pack[kPackSize];
  if (NQ_RecvPacket(addr, pack, h) != 0 || pack[6] != NQ_STATUS_OK) return NQ_ERR_FAIL;
  const NqImageReply img = NqDecodeImageReply(pack + 6);
  *width = img.width;
  *height = img.height;
  WriteDebugLog("Width %d, Height %d\n", img.width, img.height);
  if (img.width > kFrameWidth || img.height > kFrameHeight) return NQ_ERR_FAIL;
  const bool packed = img.mark == NQ_IMAGE_JPEG_MARK;
  const int length = packed ? img.packedLen : int(img.width) * img.height;
  // The buffer holds one frame; a compressed image must rebuild into one too.
  if (length <= 0 || uint32_t(length) > kFrameBytes) return NQ_ERR_FAIL;
  if (packed && (uint32_t(length) < kVjpgHeaderSize || uint32_t(length) - kVjpgHeaderSize > kVjpgMaxPayload))
    return NQ_ERR_FAIL;
  if (NQ_ReadData(addr, NQ_CMD_LOAD_IMG, buffer, length, h) != 0) return NQ_ERR_FAIL;
  if (packed && NQ_DecVeinBmp(buffer, length, buffer, nullptr, nullptr, 0, 0) != 0) return NQ_ERR_FAIL;
  return 0;
}
