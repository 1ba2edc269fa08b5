// The single-device API: one module opened over USB, fixed 500 x 200 raw images, sounds
// and error texts, with results of its own (1 success, negative codes).
#include <cmath>
#include <cstring>
#include <vector>

#include "core/vein_core.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "platform/paths.h"

namespace {
// kErrMemory and kErrBadSound share -2, so FVDevice_GetErrorInfo gives the memory text for a bad
// sound code.
enum : int {
  kOk = 1,
  kErrArg = -1,
  kErrMemory = -2,
  kErrNotImplemented = -3,
  kErrNoDevice = -4,
  kErrNotInit = -5,
  kErrBadCode = -6,
  kErrOther = -9,
  kErrBadSound = -2,  // FVDevice_PlaySoundEx: a code outside its table
};
// The fixed size and resolution every raw image is resampled to and reported with.
constexpr int kRawWidth = 500, kRawHeight = 200, kRawDpi = 300;

// The FV handle of the open module; 0 (or a failed open's result) while none is open.
int g_device = 0;

// The texts of FVDevice_GetErrorInfo, in GBK.
// "参数错误"
constexpr char kTextBadArg[] = "\xB2\xCE\xCA\xFD\xB4\xED\xCE\xF3";
// "内存分配失败,没有分配到足够内存"
constexpr char kTextNoMemory[] =
    "\xC4\xDA\xB4\xE6\xB7\xD6\xC5\xE4\xCA\xA7\xB0\xDC\x2C\xC3\xBB\xD3\xD0\xB7\xD6\xC5\xE4\xB5\xBD\xD7\xE3\xB9\xBB\xC4"
    "\xDA\xB4\xE6";
// "功能未实现"
constexpr char kTextNotImplemented[] = "\xB9\xA6\xC4\xDC\xCE\xB4\xCA\xB5\xCF\xD6";
// "设备不存在"
constexpr char kTextNoDevice[] = "\xC9\xE8\xB1\xB8\xB2\xBB\xB4\xE6\xD4\xDA";
// "设备未初始化"
constexpr char kTextNotInit[] = "\xC9\xE8\xB1\xB8\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF";
// "其他错误"
constexpr char kTextOther[] = "\xC6\xE4\xCB\xFB\xB4\xED\xCE\xF3";
// "非法错误号"
constexpr char kBadCodeText[] = "\xB7\xC7\xB7\xA8\xB4\xED\xCE\xF3\xBA\xC5";

struct ErrorText {
  int code;
  const char* text;
};
// kErrBadCode has no entry, so asking for its text yields the bad-code text and kErrBadCode.
const ErrorText kErrorTexts[] = {
    {kErrArg, kTextBadArg},         {kErrMemory, kTextNoMemory}, {kErrNotImplemented, kTextNotImplemented},
    {kErrNoDevice, kTextNoDevice},  {kErrNotInit, kTextNotInit}, {kErrOther, kTextOther},
};
}  // namespace

// Each output pixel samples the source at (c * iw / ow, r * ih / oh) and blends its four
// neighbours; the last row and column repeat at the edge. From 320 to 500 wide, column 250 maps to
// x = 160.0, so only source column 160 counts.
void ResizeBilinear(uint8_t* out, const uint8_t* in, int iw, int ih, int ow, int oh) {
  if (!out || !in || iw <= 0 || ih <= 0 || ow <= 0 || oh <= 0) return;
  const double sy = static_cast<double>(ih) / oh, sx = static_cast<double>(iw) / ow;
  for (int r = 0; r < oh; ++r) {
    const double y = r * sy;
    int y0 = static_cast<int>(std::floor(y));
    if (y0 > ih - 1) y0 = ih - 1;
    const int y1 = y0 + 1 < ih ? y0 + 1 : ih - 1;
    const double fy = y - y0;
    for (int c = 0; c < ow; ++c) {
      const double x = c * sx;
      int x0 = static_cast<int>(std::floor(x));
      if (x0 > iw - 1) x0 = iw - 1;
      const int x1 = x0 + 1 < iw ? x0 + 1 : iw - 1;
      const double fx = x - x0;
      const uint8_t* a = in + static_cast<size_t>(y0) * iw;
      const uint8_t* b = in + static_cast<size_t>(y1) * iw;
      const double v = ((1 - fx) * a[x0] + fx * a[x1]) * (1 - fy) + ((1 - fx) * b[x0] + fx * b[x1]) * fy;
      // The blended value is truncated toward zero, not rounded.
      out[static_cast<size_t>(r) * ow + c] = v < 0 ? 0 : (v > 255 ? 255 : static_cast<uint8_t>(v));
    }
  }
}

int FVDevice_GetVersion() { return 0x144301; }

// text needs room for the longest text and its zero; a null text just checks the code.
int FVDevice_GetErrorInfo(int code, char* text) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code != code) continue;
    if (text) std::strcpy(text, e.text);
    return kOk;
  }
  if (text) std::strcpy(text, kBadCodeText);
  return kErrBadCode;
}

// Calling again closes the module opened before. A failed open's result stays in g_device, and
// every > 0 check treats it as not open.
int FVDevice_Init() {
  if (g_device > 0) {
    FV_CloseDev(g_device);
    g_device = 0;
  }
  const int h = FV_ConnectDev("USB", NQP_DefaultPassword());
  g_device = h;
  return h > 0 ? kOk : kErrNoDevice;
}

int FVDevice_Close() {
  if (g_device <= 0) return kErrNotInit;
  FV_CloseDev(g_device);
  g_device = 0;
  return kOk;
}

int FVDevice_GetImageSize(int* width, int* height) {
  if (!width || !height) return kErrArg;
  if (g_device <= 0) return kErrNotInit;
  *width = kRawWidth;
  *height = kRawHeight;
  return kOk;
}

int FVDevice_GetImageResolution(int* dpi) {
  if (!dpi) return kErrArg;
  if (g_device <= 0) return kErrNotInit;
  *dpi = kRawDpi;
  return kOk;
}

int FVDevice_GetRawData(unsigned char* out) {
  if (!out) return kErrArg;
  if (g_device <= 0) return kErrNotInit;
  std::vector<char> format(kFvImageTextSize, 0);
  std::strcpy(format.data(), "NOMARK,RAW_BMP");
  // RAW_BMP makes FV_GetImgFormDev copy the canvas into format and return width * 1000 + height, a
  // result of at least 1 on success.
  const int r = FV_GetImgFormDev(g_device, format.data(), 1);
  if (r < 1) return kErrOther;
  // A result of 320240 gives w = 320 and h = 240.
  const int w = r / 1000, h = r % 1000;
  ResizeBilinear(out, reinterpret_cast<const uint8_t*>(format.data()), w, h, kRawWidth, kRawHeight);
  // A copy of the resampled image is also written to a mapped path; its result is ignored.
  WriteBmp(PlatMapPath("c:\\500X200.bmp").c_str(), out, kRawWidth, kRawHeight, 8);
  return kOk;
}

int FVDevice_PlaySound(int type) {
  if (g_device <= 0) return kErrNotInit;
  // The caller's type indexes this table; entries of -1 are types without a sound and are refused
  // as kErrArg, and index 0 is never reached because type starts at 1.
  static const int kSounds[23] = {-1, 0, 2, 33, 32, 28, 29, 36, 37, 23, 26, 27, 24, 1, -1, -1, -1, -1, 35, 35, 35, 35, 24};
  if (type < 1 || type > 22 || kSounds[type] < 0) return kErrArg;
  FV_PlayDevSound(g_device, kSounds[type]);
  return 0;
}

// Only the low 16 bits of code choose the sound; the first parameter is not used.
int FVDevice_PlaySoundEx(int ignored, int code) {
  (void)ignored;
  if (g_device <= 0) return kErrNotInit;
  int sound;
  switch (code & 0xFFFF) {
    case 0x732C: sound = 24; break;
    case 0x75AC: sound = 30; break;
    case 0x84AC: sound = 23; break;
    case 0xC0AC: sound = 27; break;
    default: return kErrBadSound;
  }
  FV_PlayDevSound(g_device, sound);
  return 0;
}
