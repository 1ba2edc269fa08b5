// The capture canvas: one 320 x 240 frame with a text line naming the image's size and
// the module's serial number, and the image in its middle rows.
#include <cstdio>
#include <cstring>

#include "library/image/image.h"
#include "library/protocol/command_set.h"

int BuildVeinCanvas(uint8_t* canvas, const uint8_t* image, int w, int h, const char* info) {
  if (!canvas || !image || w <= 0 || h <= 0 || w > kFrameWidth || h > kFrameHeight) return NQ_ERR_PARAM;
  std::memset(canvas, 0, kFrameBytes);
  char serial[kCanvasInfoMax + 1] = {};
  if (info) std::strncpy(serial, info, kCanvasInfoMax);
  // At most "VEIN:320,240," and 14 characters: the text fits the first row.
  std::snprintf(reinterpret_cast<char*>(canvas), kFrameWidth, "VEIN:%d,%d,%s\r\n", w, h, serial);
  // An image of nearly 240 rows overwrites the text.
  const int first = (kFrameHeight - h) / 2;
  for (int y = 0; y < h; ++y) std::memcpy(canvas + size_t(first + y) * kFrameWidth, image + size_t(y) * w, size_t(w));
  return 0;
}
