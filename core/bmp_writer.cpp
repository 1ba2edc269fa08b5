#include "core/vein_core.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kFileHeader = 14;
constexpr uint32_t kInfoHeader = 40;
constexpr uint32_t kPaletteBytes = 1024;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t DataOffset(int bits) { return bits == 8 ? kFileHeader + kInfoHeader + kPaletteBytes : kFileHeader + kInfoHeader; }
uint32_t RowBytes(int width, int bits) { return static_cast<uint32_t>(width > 0 ? width : 0) * (bits == 8 ? 1u : 3u); }
// BMP rows are stored on 4-byte boundaries; readers skip the pad bytes.
uint32_t RowStride(int width, int bits) { return (RowBytes(width, bits) + 3u) & ~3u; }
uint32_t Rows(int height) { return static_cast<uint32_t>(height > 0 ? height : 0); }

// File header, information header and (8 bits) the grey palette: DataOffset bytes.
void BuildHeaders(uint8_t* h, int width, int height, int bits) {
  const uint32_t offset = DataOffset(bits);
  std::memset(h, 0, offset);
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, offset + RowStride(width, bits) * Rows(height));
  Put32(h + 10, offset);
  Put32(h + 14, kInfoHeader);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, bits == 8 ? 8u : 24u);
  if (bits == 8) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint8_t* e = h + kFileHeader + kInfoHeader + 4 * i;
      e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
      e[3] = 0;
    }
  }
}

}  // namespace

uint32_t BmpFileSize(int width, int height, int bits) {
  return DataOffset(bits) + RowStride(width, bits) * Rows(height);
}

int WriteBmp(const char* path, uint8_t* pixels, int width, int height, int bits) {
  if (bits != 8) bits = 24;
  const uint32_t offset = DataOffset(bits);
  const uint32_t row = RowBytes(width, bits);
  const uint32_t stride = RowStride(width, bits);
  const uint32_t rows = Rows(height);
  if (path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    uint8_t headers[kFileHeader + kInfoHeader + kPaletteBytes];
    BuildHeaders(headers, width, height, bits);
    std::fwrite(headers, 1, offset, f);
    const uint8_t pad[3] = {0, 0, 0};
    for (uint32_t r = 0; r < rows; ++r) {
      std::fwrite(pixels + static_cast<size_t>(r) * row, 1, row, f);
      if (stride > row) std::fwrite(pad, 1, stride - row, f);
    }
    std::fclose(f);
    return 0;
  }
  // In place: move the rows to their padded places from the last row back (every row
  // moves towards the end, so nothing is overwritten before it is moved), then put the
  // headers in front. No scratch block is needed.
  for (uint32_t r = rows; r-- > 0;) {
    uint8_t* dst = pixels + offset + static_cast<size_t>(r) * stride;
    std::memmove(dst, pixels + static_cast<size_t>(r) * row, row);
    std::memset(dst + row, 0, stride - row);
  }
  BuildHeaders(pixels, width, height, bits);
  return static_cast<int>(offset + stride * rows);
}
