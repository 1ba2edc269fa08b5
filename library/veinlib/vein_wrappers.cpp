// Grey statistics, colour frames and the BMP writer, passed on to the core.
#include "library/veinlib/veinlib.h"

int NQ_GetVeinGray(unsigned char* image, int width, int height, unsigned short* io) {
  if (!image || !io) return 0;
  return VeinCore_GetVeinGray(image, static_cast<uint16_t>(width), static_cast<uint16_t>(height), io);
}

// The caller's path is opened as given; a null path builds the file in place in pixels.
int NQ_WriteBMP8(const char* path, unsigned char* pixels, int width, int height) {
  if (!pixels) return -1;
  return WriteBmp(path, pixels, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 8);
}

int NQ_WriteBMP24(const char* path, unsigned char* pixels, int width, int height) {
  if (!pixels) return -1;
  return WriteBmp(path, pixels, static_cast<uint16_t>(width), static_cast<uint16_t>(height), 24);
}

int NQ_ColorCheckHand(unsigned char* frame, int width, int height, unsigned short* rect, short* io) {
  if (!frame || !rect || !io) return NQ_ERR_PARAM;
  return VeinCore_ColorCheckHand(frame, static_cast<uint16_t>(width), static_cast<uint16_t>(height), rect, io);
}

int NQ_ColorGetGray(unsigned char* frame, int width, int height, unsigned char* out, int type, unsigned short* rect) {
  if (!frame || !out || !rect) return -1;
  return VeinCore_ColorGetGray(frame, static_cast<uint16_t>(width), static_cast<uint16_t>(height), out,
                               static_cast<uint8_t>(type), rect);
}
