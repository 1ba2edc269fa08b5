// The per-probe steps of the matchers in their plain byte loops: the quality check of a
// window, region sums, the window and block statistics, unpacking feature bits and the
// sampled pixels of a row.
#include <cstring>
#include "tests/core/reference/reference.h"

namespace vein_ref {

// The sum starts at 1, so a region of zero bytes gives 1 rather than 0. It is kept in 16 bits and
// wraps modulo 65536.
uint16_t RegionSum(const uint8_t* image, int stride, int r0, int r1, int c0, int c1) {
  uint16_t sum = 1;
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c) sum = static_cast<uint16_t>(sum + image[r * stride + c]);
  return sum;
}

// Returns -1 when the window is rejected. Otherwise it returns n, the number of columns whose sum
// reaches R - 16. L, b1 and b2 set how strict the check is; ImageToFeature passes L = 8, 10 or 12.
int CheckImageQuality(VeinCoreContext* ctx, const uint8_t* image, int columns, int rows, uint16_t L, uint16_t b1,
                      uint16_t b2) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!image) image = c->ProbeImage;
  const int C = columns, R = rows;
  const int stride = c->FeatureWidth;
  // The column and row sums are 8-bit and wrap modulo 256. The size check below keeps every index
  // within the 256 entries.
  uint8_t colSum[256] = {0}, rowSum[256] = {0};
  if (C > 256 || R > 256) return -1;
  for (int y = 0; y < R; ++y)
    for (int x = 0; x < C; ++x) {
      const uint8_t v = image[y * stride + x];
      colSum[x] = static_cast<uint8_t>(colSum[x] + v);
      rowSum[y] = static_cast<uint8_t>(rowSum[y] + v);
    }
  int full = 0, n = 0;
  for (int x = 0; x < C; ++x) {
    // If pixels are 0 or 1, a column sum equal to R means every row of that column is set. Eight
    // or more such columns reject the window.
    if (colSum[x] == R) ++full;
    if (colSum[x] >= R - 16) ++n;
  }
  if (full >= 8) {
    if (c->LogCallback) c->LogCallback("&&&lineW:%d\n", full);
    return -1;
  }
  // With L = 12, the window is rejected when more than 24 columns are nearly full, when 10 or more
  // rows reach C - 20, or when 12 or more rows reach C - 32.
  if (n > 2 * L) return -1;
  int longRows = 0, wideRows = 0;
  for (int y = 0; y < R; ++y) {
    if (rowSum[y] >= C - 20) ++longRows;
    if (rowSum[y] >= C - 32) ++wideRows;
  }
  if (longRows >= L - 2) {
    if (c->LogCallback) c->LogCallback("1-lineH:%d\n", longRows);
    return -1;
  }
  if (wideRows >= L) return -1;
  auto sumOf = [](const uint8_t* s, int from, int count) {
    int t = 0;
    for (int i = 0; i < count; ++i) t += s[from + i];
    return t;
  };
  // These are the column-sum totals of the outer 20 and 40 columns on each side. They are tested
  // against b1 and b2 only once n reaches L. A right-hand 40-column total above b2 + 100 rejects
  // the window whatever n is.
  const int right20 = sumOf(colSum, C - 20, 20), left20 = sumOf(colSum, 0, 20);
  const int right40 = sumOf(colSum, C - 40, 40), left40 = sumOf(colSum, 0, 40);
  if (n >= L && (right20 > b1 || left20 > b1 || right40 > b2 || left40 > b2)) return -1;
  if (right40 > b2 + 100) return -1;
  const int bottom8 = sumOf(rowSum, R - 8, 8), top8 = sumOf(rowSum, 0, 8);
  const int bottom16 = sumOf(rowSum, R - 16, 16), top16 = sumOf(rowSum, 0, 16);
  if (bottom8 > b1 || top8 > b1 || bottom16 > b2 || top16 > b2) {
    if (c->LogCallback) c->LogCallback("2-block:%d,%d,%d,%d\n", bottom8, top8, bottom16, top16);
    return -1;
  }
  return n;
}

// Both counts are RegionSum values, so each is one more than the sum of its bytes. The centre is
// the middle half in each dimension. For example, Hw = 64 and Ww = 96 give rows 16 to 47 and
// columns 24 to 71.
void WindowStats(VeinCoreContext* ctx, int window, uint16_t* total, uint16_t* centre) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const int W = c->FeatureWidth;
  const int Ww = W - c->ExOffsetX, Hw = c->FeatureHeight - c->ExOffsetY;
  const uint8_t* w = c->ProbeImage + c->WindowOffsets[window];
  *total = RegionSum(w, W, 0, Hw, 0, Ww);
  *centre = RegionSum(w, W, Hw / 4, Hw - Hw / 4, Ww / 4, Ww - Ww / 4);
}

// Writes nx * ny centre sums in row-major order and returns how many it wrote. A zero step returns
// 0 before the division.
int BlockStats(VeinCoreContext* ctx, const uint8_t* image, uint16_t* out) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  const int step = c->ExOffsetStep;
  if (step == 0) return 0;
  const int W = c->FeatureWidth;
  const int nx = c->ExOffsetX / step, ny = c->ExOffsetY / step;
  const int Ww = W - c->ExOffsetX, Hw = c->FeatureHeight - c->ExOffsetY;
  for (int n = 0; n < ny; ++n) {
    // Offsets alternate around ny: ny, ny + step, ny - step, ny + 2 step, and so on. Columns use
    // the same pattern around nx.
    const int dy = ny + (n % 2 ? 1 : -1) * ((n + 1) / 2) * step;
    for (int m = 0; m < nx; ++m) {
      const int dx = nx + (m % 2 ? 1 : -1) * ((m + 1) / 2) * step;
      uint16_t sum = 1;
      for (int r = dy + Hw / 4; r < dy + Hw - Hw / 4; ++r)
        for (int col = dx + Ww / 4; col < dx + Ww - Ww / 4; ++col) {
          // Bytes outside the image area, such as rows above 0, are left out of the sum instead of
          // being read.
          const long at = long(r) * W + col;
          if (at >= 0 && at < long(kVeinImageAreaSize)) sum = static_cast<uint16_t>(sum + image[at]);
        }
      out[n * nx + m] = sum;
    }
  }
  return nx * ny;
}

// Only the low bit of each byte is packed, most significant bit first. Pixel 0 goes to 0x80 of
// byte 0, and pixel 9 goes to 0x40 of byte 1. The partial last byte is cleared first.
void PackBits(const uint8_t* image, uint8_t* bits, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  std::memset(bits, 0, (n + 7) / 8);
  for (uint32_t i = 0; i < n; ++i)
    if (image[i] & 1) bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (0x80u >> (i & 7)));
}

// This is the inverse of PackBits. Whole bytes are unpacked eight pixels at a time, then the
// remaining n mod 8 pixels one by one.
void UnpackBits(const uint8_t* bits, uint8_t* image, int width, int height) {
  const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t b = bits[i >> 3];
    for (int k = 0; k < 8; ++k) image[i + k] = static_cast<uint8_t>((b >> (7 - k)) & 1);
  }
  for (; i < n; ++i) image[i] = static_cast<uint8_t>((bits[i >> 3] >> (7 - (i & 7))) & 1);
}

// Bit i of the result is the low bit of row[8 i], so count must be at most 16. The search uses at
// most 12.
uint16_t RowSamples(const uint8_t* row, int count) {
  uint16_t m = 0;
  for (int i = 0; i < count; ++i) m = static_cast<uint16_t>(m | ((row[8 * i] & 1u) << i));
  return m;
}

}  // namespace vein_ref
