// Image forms and files of the library: the compact JPEG form modules deliver (VjpgImage)
// and its rebuilding into a standard JPEG stream, the text-marked capture canvas
// (VeinCanvas), the BMP and JPEG readers, the grey JPEG codec over libjpeg and the
// exported calls that match or decode image files.
//
// Grey images in memory are 8 bits a pixel, width x height bytes without row padding.
// Images that pass through the JPEG routines are bottom-up: the first row in memory is the
// bottom row of the picture, as in a BMP file.
#pragma once
#include <cstdint>

#include "library/kestrum_api.h"
#include "library/veinlib/veinlib.h"

// One frame: every image of a module, canvas and decoded picture fits in 320 x 240 bytes.
constexpr int kFrameWidth = KESTRUM_FRAME_WIDTH;
constexpr int kFrameHeight = KESTRUM_FRAME_HEIGHT;
constexpr uint32_t kFrameBytes = uint32_t(kFrameWidth) * kFrameHeight;  // 76800

// The largest image any device type delivers, in pixels. Every width x height a module
// reports is checked against it before a byte is allocated or copied.
constexpr uint32_t kDeviceImageMaxPixels = kFrameBytes;
inline bool DeviceImageSizeOk(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF &&
         uint64_t(width) * height <= kDeviceImageMaxPixels;
}

// ---- VjpgImage: "VJPG", u16 width, u16 height, four u32 capture values, 8 bytes, then
// the rest of a JPEG stream that continues the fixed header. ----
constexpr uint32_t kVjpgHeaderSize = 32;
constexpr uint32_t kVjpgWidth = 4, kVjpgHeight = 6, kVjpgValues = 8;
constexpr uint32_t kJpegFixedHeaderSize = 608;
// The rebuilt stream must fit one frame buffer, so the payload is at most 76224 bytes.
constexpr uint32_t kVjpgMaxPayload = kFrameBytes - kJpegFixedHeaderSize;

// The fixed JPEG header (SOI to the scan header's component count) into out, which holds
// kJpegFixedHeaderSize + 1 bytes. Decoded from its Base64 text on every call.
void JpegFixedHeader(uint8_t* out);

// Rebuilds the standard JPEG stream of a VjpgImage into jpeg, which holds
// 608 + len - 32 bytes (jpegRoom; 0 means the caller vouches for that size). Returns the
// stream's length; -1 null output or too little room; -17 null image, a length shorter
// than the 32-byte header, or no "VJPG".
int VjpgToJpeg(const uint8_t* vjpg, int len, uint8_t* jpeg, uint32_t jpegRoom, uint32_t values[4], int* width,
               int* height);

// ---- JPEG codec (libjpeg, grey, one scan line at a time) ----

// Decodes a JPEG in memory into out (bottom-up, width x height bytes; out holds room
// bytes). 0; -1 header not read or the stream does not decode; -2 width below 16, no
// components, or a picture larger than room. A colour JPEG is decoded to its grey
// (luminance) picture.
int DecodeJpegMemory(const uint8_t* jpeg, int len, uint8_t* out, uint32_t room, int* width, int* height);
// Decodes a JPEG file as DecodeJpegMemory does, without its width and component checks.
// 0; -1 the file cannot be opened or does not decode; -2 a picture larger than room.
int DecodeJpegFile(const char* path, uint8_t* out, uint32_t room, int* width, int* height);
// Encodes bottom-up grey pixels at a quality (86 for raw captures, 92 for re-encoded
// images). With a path: writes the file and returns 0, or -1 (with "can't open %s\n" on the
// standard error stream) when it cannot be created. Without: writes the JPEG over the pixel
// buffer, which holds room bytes, and returns its length; -2 when it does not fit.
// -3 for a bad size or quality, -4 when libjpeg fails.
int EncodeJpegGray(const char* path, uint8_t* pixels, int width, int height, int quality, uint32_t room);

// ---- BMP files ----

// Reads an 8-bit BMP file's palette indices, rows as stored (bottom-up in memory; the
// 4-byte row padding skipped), into out (room bytes). 0; 21 NQ_ERR_FILE when the file cannot
// be opened, does not begin "BM", is not 8 bits a pixel, has a size of 0, larger than
// room, or pixel data past its end.
int ReadBmp8File(const char* path, uint8_t* out, uint32_t room, int* width, int* height);

// ---- VeinCanvas: 320 x 240 bytes, the text "VEIN:%d,%d,%s\r\n" at byte 0, the image
// rows from canvas row (240 - h) / 2. ----
constexpr int kCanvasInfoMax = 14;  // the module's serial-number text
// Builds a canvas of a w x h image (w <= 320, h <= 240) into canvas (kFrameBytes bytes).
// 0, or 5 for a size that does not fit the canvas.
int BuildVeinCanvas(uint8_t* canvas, const uint8_t* image, int w, int h, const char* info);

// Loads an image of w x h pixels into out (kFrameBytes bytes) from a ".bmp" file (8 or 24
// bits, read as a 320 x 240 layout), a ".jpg" file (saved as "temp.bmp" first) or a
// canvas in memory (name points at its bytes). w or h 0: taken from a canvas text and
// written back. 0; 1 "temp.bmp" could not be saved; 5 a size above 320 x 240 or below 0;
// 16 NQ_ERR_UNSUPPORTED another file type or a file without "BM"; 21 the file cannot be
// opened or ends before its pixel data.
int LoadVeinImageFile(const char* name, uint8_t* out, int* w, int* h);

// ---- Counters of NQ_VeinBmpMatch (process-wide, unguarded: callers serialise) ----
struct BmpMatchCounters {
  int64_t misses = 0;   // N: no-match results since the last match
  int64_t matches = 0;  // M
  int32_t lastFail = 0;  // T: seconds of the last no-match or extraction failure
};
BmpMatchCounters& VeinBmpMatchCounters();  // kept for the tests, which reset and read the counters
// The score-sum threshold for a match at time now (seconds); updates the counters as the
// adaptive rule says.
int ChooseBmpMatchThreshold(BmpMatchCounters* c, int base, int64_t now);

// The exported calls of this module (NQ_DecVeinBmp, NQ_DecJpeg, NQ_VeinBmpMatch,
// NQ_VeinBmpGetChara) are declared in the public header.
