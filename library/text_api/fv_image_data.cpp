// Images into the text API's output forms: from a module (FV_GetImgFormDev) or from an
// image the application holds (FV_GetImgFormData).
#include <cstring>
#include <string>
#include <vector>

#include "library/image/image.h"
#include "library/link/link.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "platform/clock.h"

namespace {
// One frame of JPEG with room for the mark behind it, and one frame of pixels.
struct ImageWork {
  std::vector<uint8_t> jpeg = std::vector<uint8_t>(kFrameBytes + kImageMarkSize, 0);
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameBytes, 0);
  int jlen = 0;
  int width = 0, height = 0;
  char serial[20] = {0};
};

// A VjpgImage rebuilt into w.jpeg; its 16 attached bytes become the serial text.
bool FromVjpg(const uint8_t* vjpg, int len, ImageWork* w) {
  uint32_t values[4] = {0, 0, 0, 0};
  int vw = 0, vh = 0;
  w->jlen = VjpgToJpeg(vjpg, len, w->jpeg.data(), kFrameBytes, values, &vw, &vh);
  if (w->jlen <= 0) return false;
  std::memset(w->serial, 0, sizeof w->serial);
  for (int i = 0; i < 4; ++i) NqPutU32(reinterpret_cast<uint8_t*>(w->serial) + 4 * i, values[i]);
  return true;
}

// Hex pixels of the size the text's "WIDTH:" and "HEIGHT:" give (the keys follow the
// digits), the serial text after "SN:"; encoded as a JPEG at quality 92.
int FromHexPixels(const std::string& text, ImageWork* w) {
  long iw = 0, ih = 0;
  FvKeyInt(text.c_str(), "WIDTH:", &iw);
  FvKeyInt(text.c_str(), "HEIGHT:", &ih);
  if (iw <= 0 || ih <= 0 || iw > 0xFFFF || ih > 0xFFFF || static_cast<uint64_t>(iw) * ih > kFrameBytes) return -1;
  const size_t n = static_cast<size_t>(iw * ih);
  std::vector<uint8_t> bytes(text.size() / 2 + 2, 0);
  int got = HexToBytes(text.c_str(), static_cast<int>(text.size()), bytes.data());
  if (got < 0 || static_cast<size_t>(got) < n) return -1;  // fewer pixels than the size says
  if (const char* sn = FvFindKey(text.c_str(), "SN:")) std::strncpy(w->serial, sn, 14);
  std::memcpy(w->pixels.data(), bytes.data(), n);
  std::memcpy(w->jpeg.data(), bytes.data(), n);
  w->jlen = EncodeJpegGray(nullptr, w->jpeg.data(), static_cast<int>(iw), static_cast<int>(ih), 92, kFrameBytes);
  w->width = static_cast<int>(iw);
  w->height = static_cast<int>(ih);
  return w->jlen > 0 ? 0 : -1;
}

// The serial text of a module: the reply's data bytes from byte 1, at most 15.
void ReadSerial(DeviceHandle* rec, char serial[20]) {
  if (NQ_SendPacket(rec->devAddress, NQ_CMD_GET_SN, 0, 0, nullptr, rec) != 0) return;
  uint8_t reply[kPackDataSize] = {0};
  int n = RecvReplyInfo(reply, rec);
  if (n <= 0 || reply[0] != NQ_STATUS_OK) return;
  std::memcpy(serial, reply + 1, static_cast<size_t>(n > 15 ? 15 : n));
}

// One image from a module into w: the capture command, then the compressed form when the
// reply announces its length, else the raw pixels.
int CaptureImage(DeviceHandle* rec, const char* format, int timeoutMs, ImageWork* w) {
  int r = WaitFingerState(rec, timeoutMs, 1);
  if (r != 0) return -r;
  PlatSleepMs(10);
  uint8_t req[kPackDataSize] = {0};  // byte 8 stays 0; byte 10 chooses the second camera
  if (std::strstr(format, "CAM2")) req[10] = 1;
  r = NQ_SendPacket(rec->devAddress, NQ_CMD_GET_IMAGE, 0, kPackDataSize, req, rec);
  if (r != 0) return FvCode(r);
  uint8_t reply[kPackDataSize] = {0};
  r = RecvReplyInfo(reply, rec);
  if (r < 0) return r;
  if (reply[0] != NQ_STATUS_OK) return FvReplyCode(reply);
  const NqImageReply info = NqDecodeImageReply(reply);
  WriteDebugLog("Width %d, Height %d\n", info.width, info.height);
  PlatSleepMs(10);
  if (!DeviceImageSizeOk(info.width, info.height)) return -NQ_ERR_IMAGE;
  if (info.packedLen > 0) {
    // The reply says the image comes compressed, however short it is.
    std::vector<uint8_t> vjpg(info.packedLen);
    r = NQ_ReadData(rec->devAddress, NQ_CMD_GET_IMAGE, vjpg.data(), info.packedLen, rec);
    if (r != 0) return FvCode(r);
    if (!FromVjpg(vjpg.data(), info.packedLen, w)) return w->jlen < 0 ? w->jlen : -NQ_ERR_IMAGE;
    r = DecodeJpegMemory(w->jpeg.data(), w->jlen, w->pixels.data(), kFrameBytes, &w->width, &w->height);
    return r;
  }
  const int n = info.width * info.height;
  r = NQ_ReadData(rec->devAddress, NQ_CMD_GET_IMAGE, w->pixels.data(), n, rec);
  if (r != 0) return FvCode(r);
  std::memcpy(w->jpeg.data(), w->pixels.data(), static_cast<size_t>(n));
  w->jlen = EncodeJpegGray(nullptr, w->jpeg.data(), info.width, info.height, 86, kFrameBytes);
  if (w->jlen <= 0) return -NQ_ERR_IMAGE;
  w->width = info.width;
  w->height = info.height;
  return 0;
}
}  // namespace

int FV_GetImgFormData(const unsigned char* image, int length, char* format) {
  if (!image || !format) return -1;
  const char* text = reinterpret_cast<const char*>(image);
  const size_t tlen = length > 0 ? strnlen(text, static_cast<size_t>(length)) : std::strlen(text);
  ImageWork w;
  if (tlen >= 4 && std::memcmp(text, "/9j/", 4) == 0) {
    // Base64 text of a JPEG file: whole Base64 whose bytes begin as every JPEG does.
    // The Base64 text runs up to the first comma, as in every text with keys behind it.
    const char* comma = static_cast<const char*>(std::memchr(text, ',', tlen));
    std::vector<uint8_t> jpeg;
    if (!DecodeBase64Strict(text, comma ? static_cast<size_t>(comma - text) : tlen, kFrameBytes, &jpeg) || jpeg.size() < 8 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
      return -1;
    std::memcpy(w.jpeg.data(), jpeg.data(), jpeg.size());
    w.jlen = static_cast<int>(jpeg.size());
  } else if (length >= 4 && std::memcmp(image, "VJPG", 4) == 0) {
    if (!FromVjpg(image, length, &w)) return -1;
  } else {
    const std::string t(text, tlen);
    if (t.find("WIDTH:") != std::string::npos) {
      if (FromHexPixels(t, &w) != 0) return -1;
      return EncodeImageOutput(w.jpeg.data(), w.jlen, w.pixels.data(), w.width, w.height, format, w.serial);
    }
    // The hex text of a VjpgImage.
    std::vector<uint8_t> bytes(t.size() / 2 + 2, 0);
    int n = HexToBytes(t.c_str(), static_cast<int>(t.size()), bytes.data());
    if (n < 4 || !FromVjpg(bytes.data(), n, &w)) return -1;
  }
  int r = DecodeJpegMemory(w.jpeg.data(), w.jlen, w.pixels.data(), kFrameBytes, &w.width, &w.height);
  if (r != 0) return r;
  return EncodeImageOutput(w.jpeg.data(), w.jlen, w.pixels.data(), w.width, w.height, format, w.serial);
}

int FV_GetImgFormDev(int handle, char* format, int timeoutMs) {
  if (!format) return -1;
  DeviceHandle* rec = nullptr;
  const bool temporary = handle == 0;
  if (temporary) {
    unsigned char info[16] = {0};
    std::memcpy(info, NQP_DefaultPassword(), 8);
    if (const char* dev = FvFindKey(format, "DEV:")) {
      // Two characters name the module family; a shorter rest of the text names none.
      if (dev[0] && dev[1]) {
        const char prefix[3] = {dev[0], dev[1], 0};
        if (CountUsbDevices(prefix) == 0) return -NQ_ERR_NO_DEVICE;
        std::memcpy(info + 14, prefix, 2);
      }
    }
    int r = NQ_ConnectDev(0, 0, 0, info, 8, &rec);
    if (r != 0) return FvCode(r);
    PlatSleepMs(10);
  } else if (!(rec = FindFvDevice(handle))) {
    return -1;
  }
  ImageWork w;
  ReadSerial(rec, w.serial);
  PlatSleepMs(10);
  int r = CaptureImage(rec, format, timeoutMs, &w);
  if (r == 0) r = EncodeImageOutput(w.jpeg.data(), w.jlen, w.pixels.data(), w.width, w.height, format, w.serial);
  if (temporary) NQ_CloseDev(0, rec);
  return r;
}
