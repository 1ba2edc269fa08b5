// Grey statistics of a vein image, hand-presence statistics of a colour frame and the
// conversion of a colour frame region to a grey image for the vein pipeline.
#include <cstdlib>
#include <cstring>

#include "core/vein_core.h"

namespace {

// Process-wide scratch of VeinCore_ColorCheckHand: the grey image and its edge map.
uint8_t g_ColourGrey[kColourScratchPixels];
uint8_t g_ColourEdges[kColourScratchPixels];

uint8_t Clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

struct Rect {
  int left, right, top, bottom;
};

Rect ReadRegion(const uint16_t* region) { return Rect{region[0], region[1], region[2], region[3]}; }

// The inner rectangle of a region: 4 pixels in from each side; empty when either side is.
Rect Inner(const Rect& r) { return Rect{r.left + 4, r.right - 4, r.top + 4, r.bottom - 4}; }
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

uint32_t MeanInRect(const uint8_t* y, int w, const Rect& region) {
  const Rect in = Inner(region);
  if (Empty(in)) return 0;
  uint64_t sum = 0;
  for (int row = in.top; row < in.bottom; ++row)
    for (int col = in.left; col < in.right; ++col) sum += y[row * w + col];
  return static_cast<uint32_t>(sum / (static_cast<uint64_t>(in.right - in.left) * (in.bottom - in.top)));
}

// A region must lie inside the frame, or the statistics would read past it.
bool InsideFrame(const Rect& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= w && r.bottom <= h;
}

int ChromaGradientCount(const uint8_t* frame, int w, int h, const Rect& region, int t2) {
  const uint8_t* c = frame + w * h;
  const uint8_t* end = frame + w * h + w * h / 2;
  const int half = w / 2;
  const int kEnd = (region.right - 4) / 2;
  int hits = 0;
  for (int r = region.top + 4; r <= region.bottom - 5; ++r) {
    for (int s = region.left + 4; s < kEnd; ++s) {
      const uint8_t* p = c + half * r + (region.left + 4) / 2 + 2 * (s - region.left - 4);
      // Steps whose neighbours lie outside the chroma plane count no hit.
      if (p - 2 * w < c || p + 2 * w + 1 >= end || p - 4 < c || p + 5 >= end) continue;
      if (std::abs(p[-4] - p[4]) > t2 || std::abs(p[-2 * w] - p[2 * w]) > t2) ++hits;
      if (std::abs(p[-3] - p[5]) > t2 || std::abs(p[1 - 2 * w] - p[1 + 2 * w]) > t2) ++hits;
    }
  }
  return hits;
}

}  // namespace

int VeinCore_GetVeinGray(const uint8_t* image, uint16_t width, uint16_t height, uint16_t io[2]) {
  const uint16_t t0 = io[0], t1 = io[1];
  io[0] = io[1] = 0;
  if (width == 0 || height == 0) return 0;
  const uint32_t upperRows = height / 2u;
  uint64_t sum = 0;
  uint16_t upper = 0, lower = 0;
  for (uint32_t r = 0; r < height; ++r) {
    const uint8_t* row = image + static_cast<size_t>(r) * width;
    for (uint32_t c = 0; c < width; ++c) {
      sum += row[c];
      if (r < upperRows) {
        if (row[c] > t0) ++upper;
      } else if (row[c] > t1) {
        ++lower;
      }
    }
  }
  io[0] = upper;
  io[1] = lower;
  return static_cast<int>(sum / (static_cast<uint64_t>(width) * height));
}

int16_t VeinCore_ColorCheckHand(const uint8_t* frame, uint16_t width, uint16_t height, const uint16_t region[4],
                                int16_t io[6]) {
  const int w = width, h = height;
  const Rect reg = ReadRegion(region);
  // The scratch holds one 320 x 240 frame; a larger frame or a region outside the frame
  // is refused with io left as it came.
  if (static_cast<uint32_t>(w) * h > kColourScratchPixels || !InsideFrame(reg, w, h)) return VEIN_ERR_MEMORY;
  const uint8_t t0 = static_cast<uint8_t>(io[0]);
  const int t1 = io[1], t2 = io[2], t4 = io[4], t5 = io[5];
  const uint8_t* y = frame;
  const uint8_t* chroma = frame + w * h;

  for (int row = 0; row < h; ++row) {
    // An odd last row shares the chroma row of the row above it.
    const int crow = (row / 2 < h / 2) ? row / 2 : (h / 2 > 0 ? h / 2 - 1 : 0);
    const uint8_t* c = chroma + crow * w;
    for (int col = 0; col < w; ++col) {
      const int pair = col & ~1;
      g_ColourGrey[row * w + col] = Clamp255(y[row * w + col] - (c[pair] - 128) - (c[pair + 1] - 128));
    }
  }

  std::memset(g_ColourEdges, 0, static_cast<size_t>(w) * h);
  const uint8_t* g = g_ColourGrey;
  for (int row = 2; row <= h - 3; ++row) {
    for (int col = 10; col <= w - 11; ++col) {
      const int i = row * w + col;
      const int dx = (g[i + 1] + g[i + 2]) - (g[i - 2] + g[i - 1]);
      const int dy = (g[i + w] + g[i + 2 * w]) - (g[i - w] + g[i - 2 * w]);
      g_ColourEdges[i] = (std::abs(dx) >= 2 * t0 || std::abs(dy) >= 2 * t0) ? 255 : 0;
    }
  }

  int edges = 0;
  for (int row = reg.top; row < reg.bottom; ++row)
    for (int col = reg.left; col < reg.right; ++col) edges += g_ColourEdges[row * w + col] != 0;
  io[0] = static_cast<int16_t>(edges);

  const Rect in = Inner(reg);
  if (Empty(in)) {
    for (int k = 1; k < 6; ++k) io[k] = 0;
    return 0;
  }
  const int area = (in.right - in.left) * (in.bottom - in.top);
  int gradient = 0, dark = 0, bright = 0;
  for (int row = in.top; row < in.bottom; ++row) {
    for (int col = in.left; col < in.right; ++col) {
      const int i = row * w + col;
      if (std::abs(y[i - 4] - y[i + 4]) > t1 || std::abs(y[i - 4 * w] - y[i + 4 * w]) > t1) ++gradient;
      if (y[i] < t4) ++dark;
      if (y[i] > t5) ++bright;
    }
  }
  io[1] = static_cast<int16_t>(gradient);
  io[2] = static_cast<int16_t>(ChromaGradientCount(frame, w, h, reg, t2));
  io[3] = static_cast<int16_t>(MeanInRect(y, w, reg));
  io[4] = static_cast<int16_t>(100 * dark / area);
  io[5] = static_cast<int16_t>(100 * bright / area);
  return 0;
}

int16_t VeinCore_ColorGetGray(const uint8_t* frame, uint16_t width, uint16_t height, uint8_t* out, uint8_t type,
                              uint16_t region[4]) {
  const int w = width, h = height;
  const Rect reg = ReadRegion(region);
  const int rw = reg.right - reg.left, rh = reg.bottom - reg.top;
  if (rw < 0 || rh < 0) return -1;
  if ((reg.top / 2 + rh / 2) * w + reg.left > w * h / 2) return -1;
  // A region reaching past the right or bottom edge would read past the frame.
  if (reg.right > w || reg.bottom > h) return -1;

  const uint32_t mean = MeanInRect(frame, w, reg);
  float gain;
  int base;
  if (type == 0) {
    gain = mean <= 150 ? static_cast<float>(150 - static_cast<int>(mean)) / 150.0f : 0.1f;
    if (gain < 0.1f) gain = 0.1f;
    base = 255 - static_cast<int>(mean);
  } else if (type == 3 || type == 5) {
    gain = 0.6f;
    base = 50;
  } else {
    gain = 0.5f;
    base = 128;
  }

  const uint8_t* chroma = frame + w * h;
  for (int i = 0; i < rh; ++i) {
    const uint8_t* yrow = frame + (reg.top + i) * w + reg.left;
    const uint8_t* crow = chroma + (reg.top / 2 + i / 2) * w + reg.left;
    int r = 0;
    for (int j = 0; j < rw; ++j) {
      if ((j & 1) == 0) {
        const int u = crow[j], v = crow[j + 1];
        r = base * u / (v + 1) - base / 2;
      }
      const double value = static_cast<double>(yrow[j]) * static_cast<double>(gain) + r;
      const long truncated = static_cast<long>(value);
      out[i * rw + j] = static_cast<uint8_t>(truncated < 0 ? 0 : (truncated > 255 ? 255 : truncated));
    }
  }
  region[0] = static_cast<uint16_t>(rw);
  region[1] = static_cast<uint16_t>(rh);
  SetColourMode();
  return 0;
}
