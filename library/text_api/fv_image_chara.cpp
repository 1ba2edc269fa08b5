// The characteristic of an image the text API wrote: the image is loaded, its mark
// checked, the placed image cut back out of the canvas and its characteristic extracted.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/device_calls/device_calls.h"
#include "library/image/image.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "library/veinlib/veinlib.h"
#include "platform/paths.h"

namespace {
constexpr size_t kPathMax = 256;
constexpr uint32_t kBmpPixelsAt = 1078;  // 8-bit BMP: headers and the 256-entry palette

enum class Source { BmpFile, JpegFile, Text };

struct Loaded {
  std::vector<uint8_t> image = std::vector<uint8_t>(kFrameBytes, 0);
  int width = 0, height = 0;
  bool marked = false;
  ImageMark mark{};
};

int32_t Le32(const uint8_t* p) { return static_cast<int32_t>(NqGetU32(p)); }

// An 8-bit BMP file in memory: its rows (padded to 4 bytes in the file) into out.
int BmpFromMemory(const std::vector<uint8_t>& b, Loaded* l) {
  if (b.size() < kBmpPixelsAt || b[0] != 'B' || b[1] != 'M' || NqGetU16(b.data() + 28) != 8) return -NQ_ERR_UNSUPPORTED;
  const int32_t w = Le32(b.data() + 18), h = Le32(b.data() + 22);
  if (w <= 0 || h <= 0) return -NQ_ERR_UNSUPPORTED;
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kFrameBytes) return -NQ_ERR_MEMORY;
  const uint64_t stride = (static_cast<uint64_t>(w) + 3) / 4 * 4;
  if (kBmpPixelsAt + stride * static_cast<uint64_t>(h - 1) + static_cast<uint64_t>(w) > b.size()) return -NQ_ERR_DATA;
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(l->image.data() + static_cast<size_t>(r) * w, b.data() + kBmpPixelsAt + r * stride,
                static_cast<size_t>(w));
  l->width = w;
  l->height = h;
  return 0;
}

// The mark of pixel data: found in its last bytes, its sample the 8 bytes from the middle.
bool PixelMark(Loaded* l) {
  const size_t n = static_cast<size_t>(l->width) * l->height;
  if (OpenImageMark(l->image.data(), n, &l->mark) < 0) return false;
  return n >= 16 && std::memcmp(l->mark.sample, l->image.data() + n / 2, 8) == 0;
}

// The mark behind a JPEG stream: its sample the stream's last 8 bytes before the mark.
bool JpegMark(const std::vector<uint8_t>& bytes, ImageMark* m) {
  int at = OpenImageMark(bytes.data(), bytes.size(), m);
  return at >= 8 && std::memcmp(m->sample, bytes.data() + at - 8, 8) == 0;
}

int JpegPixels(const std::vector<uint8_t>& bytes, Loaded* l) {
  if (DecodeJpegMemory(bytes.data(), static_cast<int>(bytes.size()), l->image.data(), kFrameBytes, &l->width,
                       &l->height) != 0)
    return -NQ_ERR_IMAGE;
  return 0;
}

// The first 30 bytes of a Base64 text hold a BMP file's header up to its bits a pixel: a BMP
// of another depth is refused for what it is, before its size (three times the pixels for 24
// bits) is held against the frame.
bool IsOtherDepthBmp(const char* text, size_t len) {
  constexpr size_t kHeadChars = 40;
  std::string head;
  for (size_t i = 0; i < len && text[i] && head.size() < kHeadChars; ++i)
    if (text[i] != '\r' && text[i] != '\n') head.push_back(text[i]);
  std::vector<uint8_t> b;
  if (head.size() < kHeadChars || !DecodeBase64Strict(head.c_str(), head.size(), kHeadChars, &b)) return false;
  return b[0] == 'B' && b[1] == 'M' && NqGetU16(b.data() + 28) != 8;
}

int Load(const char* spec, Source src, size_t pathEnd, bool needMark, Loaded* l) {
  if (src == Source::Text) {
    // The Base64 text runs up to the first comma; keys may follow it.
    const char* comma = std::strchr(spec, ',');
    const size_t len = comma ? static_cast<size_t>(comma - spec) : std::strlen(spec);
    if (IsOtherDepthBmp(spec, len)) return -NQ_ERR_UNSUPPORTED;
    std::vector<uint8_t> bytes;
    if (!DecodeBase64Strict(spec, len, kBmpPixelsAt + kFrameBytes + kImageMarkSize, &bytes))
      return -NQ_ERR_DATA;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
      int r = BmpFromMemory(bytes, l);
      if (r != 0) return r;
      return needMark && !(l->marked = PixelMark(l)) ? -NQ_ERR_UNSUPPORTED : 0;
    }
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -NQ_ERR_DATA;
    if (needMark && !JpegMark(bytes, &l->mark)) return -NQ_ERR_UNSUPPORTED;
    return JpegPixels(bytes, l);
  }
  if (pathEnd > kPathMax) return -NQ_ERR_PARAM;
  const std::string path(spec, pathEnd);
  WriteDebugLog("BMP:%s\n", path.c_str());
  if (src == Source::BmpFile) {
    int r = ReadBmp8File(path.c_str(), l->image.data(), kFrameBytes, &l->width, &l->height);
    if (r != 0) return -r;
    return needMark && !(l->marked = PixelMark(l)) ? -NQ_ERR_UNSUPPORTED : 0;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path.c_str(), &bytes)) return -NQ_ERR_FILE;
  if (bytes.size() > kFrameBytes + kImageMarkSize) return -NQ_ERR_MEMORY;
  if (needMark && !JpegMark(bytes, &l->mark)) return -NQ_ERR_UNSUPPORTED;
  return JpegPixels(bytes, l);
}

size_t NameEnd(const char* spec, const char* a, const char* b) {
  const char* p = std::strstr(spec, a);
  const char* q = std::strstr(spec, b);
  const char* e = !p ? q : (!q ? p : (p < q ? p : q));
  return e ? static_cast<size_t>(e - spec) + 4 : std::string::npos;
}
}  // namespace

int FV_GetCharaFromImg(const char* spec, char* out) {
  if (!spec || !out) return -1;
  const bool sized = std::strstr(spec, "WIDTH:") && std::strstr(spec, "HEIGHT:");
  const size_t bmpEnd = NameEnd(spec, ".bmp", ".BMP");
  const size_t jpgEnd = NameEnd(spec, ".jpg", ".JPG");
  Source src = Source::Text;
  size_t pathEnd = 0;
  if (bmpEnd != std::string::npos) {
    src = Source::BmpFile;
    pathEnd = bmpEnd;
  } else if (jpgEnd != std::string::npos) {
    src = Source::JpegFile;
    pathEnd = jpgEnd;
  }
  Loaded l;
  int r = Load(spec, src, pathEnd, !sized, &l);
  if (r != 0) return r;

  long W = 0, H = 0;
  char placement = 'C';
  if (sized) {
    FvKeyInt(spec, "WIDTH:", &W);
    FvKeyInt(spec, "HEIGHT:", &H);
    placement = std::strstr(spec, "ALIGN_LEFT") ? 'L' : (std::strstr(spec, "ALIGN_RIGHT") ? 'R' : 'C');
  } else {
    W = l.mark.width;
    H = l.mark.height;
    placement = l.mark.placement;
  }
  if (W > 320 || W > l.width) W = l.width;
  if (H > 240 || H > l.height) H = l.height;
  int w = l.width, rows = l.height;
  if (W > 0 && H > 0) {
    const long x = placement == 'L' ? 0 : (placement == 'R' ? l.width - W : (l.width - W) / 2);
    const long y = (l.height - H) / 2;
    // The last row of a BMP file the encoder wrote carries the mark.
    rows = static_cast<int>(y == 0 && src == Source::BmpFile ? H - 1 : H);
    for (int k = 0; k < rows; ++k)
      std::memmove(l.image.data() + static_cast<size_t>(k) * W,
                   l.image.data() + static_cast<size_t>(y + k) * l.width + x, static_cast<size_t>(W));
    w = static_cast<int>(W);
  }
  if (std::strstr(spec, "CHARA_BMP")) WriteBmp(PlatMapPath("chara.bmp").c_str(), l.image.data(), w, rows, 8);

  VeinLibHandle* lib = nullptr;
  r = NQ_CreateVein(&lib, 1);
  if (r != 0) return FvCode(r);
  std::vector<uint8_t> chara(static_cast<size_t>(NQP_MaxCharaLength()), 0);
  int len = 0;
  r = NQ_ImgVeinChara(lib, l.image.data(), w, rows, chara.data(), &len, nullptr);
  NQ_DestroyVein(lib);
  if (r != 0) return FvCode(r);
  return EncodeBase64(chara.data(), out, len);
}
