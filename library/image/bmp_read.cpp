// BMP readers: ReadBmp8File takes an 8-bit file at its own size; LoadVeinImageFile reads
// every BMP (and a JPEG file, saved as "temp.bmp" first) as a 320 x 240 layout and cuts the
// wanted image out of its middle rows, or cuts it out of a canvas in memory.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/image/image.h"
#include "library/protocol/command_set.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kBmpHeaders = 54;  // file header and info header
constexpr uint32_t kPaletteBytes = 1024;
constexpr uint32_t kWidthAt = 18, kHeightAt = 22, kBitsAt = 28;

struct File {
  FILE* f = nullptr;
  explicit File(const char* path) : f(std::fopen(path, "rb")) {}
  ~File() {
    if (f) std::fclose(f);
  }
  bool Read(void* p, size_t n) { return std::fread(p, 1, n, f) == n; }
};

int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(NqGetU32(p)); }

// The size a canvas text announces, from its first bytes (which need not be terminated).
bool CanvasSize(const uint8_t* canvas, int* w, int* h) {
  char text[40];
  std::memcpy(text, canvas, sizeof text - 1);
  text[sizeof text - 1] = 0;
  return std::sscanf(text, "VEIN:%d,%d", w, h) == 2;
}

bool IsCanvas(const uint8_t* p) { return std::memcmp(p, "VEIN:", 5) == 0; }

// Where w or h is 0, both come from the canvas text.
bool FillSizeFromCanvas(const uint8_t* canvas, int* w, int* h) {
  if (*w != 0 && *h != 0) return true;
  int cw = 0, ch = 0;
  if (!CanvasSize(canvas, &cw, &ch)) return false;
  *w = cw;
  *h = ch;
  return true;
}

bool WantedSizeOk(int w, int h) { return w >= 0 && h >= 0 && w <= kFrameWidth && h <= kFrameHeight; }

// h rows of w bytes, from frame row (240 - h) / 2 on, rows `stride` bytes apart and
// `step` bytes a pixel, each byte mapped through `map` (null: taken as it is).
void CutRows(const uint8_t* frame, uint32_t stride, uint32_t step, const uint8_t* map, int w, int h, uint8_t* out) {
  const int first = (kFrameHeight - h) / 2;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = frame + size_t(first + y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint8_t v = row[size_t(x) * step];
      out[size_t(y) * w + x] = map ? map[size_t(v) * 4 + 2] : v;
    }
  }
}

bool Contains(const char* name, size_t n, const char* what) {
  const size_t k = std::strlen(what);
  for (size_t i = 0; i + k <= n; ++i)
    if (std::memcmp(name + i, what, k) == 0) return true;
  return false;
}

// A BMP file already past its "BM": the rest read as a 320 x 240 layout.
int LoadBmpLayout(File& file, uint8_t* out, int* w, int* h) {
  uint8_t header[kBmpHeaders - 2];
  if (!file.Read(header, sizeof header)) return NQ_ERR_FILE;
  const uint16_t bits = NqGetU16(header + kBitsAt - 2);
  if (bits == 24) {
    if (!WantedSizeOk(*w, *h)) return NQ_ERR_PARAM;
    std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[kFrameBytes * 3]);
    if (!frame) return NQ_ERR_MEMORY;
    if (!file.Read(frame.get(), kFrameBytes * 3)) return NQ_ERR_FILE;
    CutRows(frame.get(), kFrameWidth * 3, 3, nullptr, *w, *h, out);  // the blue byte
    return 0;
  }
  if (bits == 8) {
    uint8_t palette[kPaletteBytes];
    std::vector<uint8_t> frame(kFrameBytes);
    if (!file.Read(palette, sizeof palette) || !file.Read(frame.data(), kFrameBytes)) return NQ_ERR_FILE;
    if (IsCanvas(frame.data()) && !FillSizeFromCanvas(frame.data(), w, h)) return NQ_ERR_UNSUPPORTED;
    if (!WantedSizeOk(*w, *h)) return NQ_ERR_PARAM;
    CutRows(frame.data(), kFrameWidth, 1, palette, *w, *h, out);  // the red byte of each entry
    return 0;
  }
  return 0;  // other depths: nothing to copy
}

}  // namespace

int ReadBmp8File(const char* path, uint8_t* out, uint32_t room, int* width, int* height) {
  if (!path || !out) return NQ_ERR_FILE;
  File file(path);
  if (!file.f) return NQ_ERR_FILE;
  uint8_t header[kBmpHeaders];
  if (!file.Read(header, sizeof header) || header[0] != 'B' || header[1] != 'M') return NQ_ERR_FILE;
  if (NqGetU16(header + kBitsAt) != 8) return NQ_ERR_FILE;
  const int32_t w = GetI32(header + kWidthAt), h = GetI32(header + kHeightAt);
  // Top-down files (negative height), empty and oversized pictures are refused before
  // anything is read into the caller's buffer.
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > room) return NQ_ERR_FILE;
  uint8_t palette[kPaletteBytes];
  if (!file.Read(palette, sizeof palette)) return NQ_ERR_FILE;
  // Rows as stored, each padded to 4 bytes in the file (the last row's padding may be
  // missing).
  const size_t pad = ((size_t(w) + 3) & ~size_t(3)) - size_t(w);
  uint8_t skip[3];
  for (int32_t y = 0; y < h; ++y) {
    if (!file.Read(out + size_t(y) * size_t(w), size_t(w))) return NQ_ERR_FILE;
    if (pad && y + 1 < h && !file.Read(skip, pad)) return NQ_ERR_FILE;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

int LoadVeinImageFile(const char* name, uint8_t* out, int* w, int* h) {
  if (!name || !out || !w || !h) return NQ_ERR_PARAM;
  // A canvas in memory need not hold a terminator: never look past one frame.
  const size_t n = strnlen(name, kFrameBytes);
  const bool bmp = Contains(name, n, ".bmp") || Contains(name, n, ".BMP");
  const bool jpg = !bmp && (Contains(name, n, ".jpg") || Contains(name, n, ".JPG"));
  if (!bmp && !jpg) {
    const uint8_t* canvas = reinterpret_cast<const uint8_t*>(name);
    if (std::strncmp(name, "VEIN:", 5) != 0) return NQ_ERR_UNSUPPORTED;
    if (!FillSizeFromCanvas(canvas, w, h)) return NQ_ERR_UNSUPPORTED;
    if (!WantedSizeOk(*w, *h)) return NQ_ERR_PARAM;
    CutRows(canvas, kFrameWidth, 1, nullptr, *w, *h, out);
    return 0;
  }
  std::string path = name;
  if (jpg) {
    std::vector<uint8_t> picture(kFrameBytes);
    int pw = 0, ph = 0;
    if (DecodeJpegFile(name, picture.data(), kFrameBytes, &pw, &ph) != 0) return NQ_ERR_FILE;
    path = PlatMapPath("temp.bmp");
    if (WriteBmp(path.c_str(), picture.data(), pw, ph, 8) != 0) return NQ_ERR_FAIL;
  }
  File file(path.c_str());
  if (!file.f) return NQ_ERR_FILE;
  uint8_t magic[2];
  if (!file.Read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return NQ_ERR_UNSUPPORTED;
  return LoadBmpLayout(file, out, w, h);
}
