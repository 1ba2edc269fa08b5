// Synthetic finger-vein images: a finger lying along the rows of the image on a bright
// background, with dark branching vein curves that depend on the finger id alone, and per
// capture a small shift, rotation, blur, noise and brightness change. Everything is
// deterministic: the same finger id and capture index always give the same bytes.
// Same finger id: genuine pairs; different ids: impostor pairs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace veingen {

// Grey image, 8 bits a pixel, width x height bytes, row 0 first, no row padding.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// What changes from one capture of a finger to the next.
struct Capture {
  double shiftX = 0;       // pixels along the finger
  double shiftY = 0;       // pixels across the finger
  double rotationDeg = 0;  // about the image centre
  double blurSigma = 0.8;  // Gaussian blur, pixels
  double noiseSigma = 3;   // Gaussian noise, grey levels
  int brightness = 0;      // added to every pixel
};

// Capture index 0 is the reference capture (no shift, no rotation); later indexes draw
// small changes from (finger id, index).
Capture CaptureFor(uint32_t fingerId, uint32_t captureIndex);

// A finger image of the given capture.
GreyImage RenderFinger(uint32_t fingerId, const Capture& capture, int width = 320, int height = 240);
inline GreyImage RenderFinger(uint32_t fingerId, uint32_t captureIndex, int width = 320, int height = 240) {
  return RenderFinger(fingerId, CaptureFor(fingerId, captureIndex), width, height);
}

// The empty groove without a finger: a bright plate between the two dark groove walls,
// which stand closer together than the edges of any finger.
GreyImage RenderEmpty(int width = 320, int height = 240, uint32_t seed = 0);

// An 8-bit grey BMP file (bottom-up rows padded to 4 bytes, grey palette). false on an
// I/O failure.
bool WriteBmp8(const std::string& path, const GreyImage& image);

}  // namespace veingen
