// The output encoder of the image calls: the canvas, the mark, and the file or text form
// the format text names.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/image/image.h"
#include "library/protocol/command_set.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"

namespace {
// The longest file name, in characters up to and including the extension, that EncodeImageOutput
// will write; a longer one is refused with -NQ_ERR_PARAM.
constexpr size_t kFileNameMax = 200;

// The file name the format text names with ext1 or ext2: the text up to and including the
// first of them. npos when it names none.
size_t FileNameEnd(const char* format, const char* ext1, const char* ext2) {
  const char* a = std::strstr(format, ext1);
  const char* b = std::strstr(format, ext2);
  const char* e = !a ? b : (!b ? a : (a < b ? a : b));
  // The end adds ext1's length whichever spelling matched, which holds because each caller passes
  // two spellings of equal length; for "x/a.JPG,NOMARK" the match at 3 gives 7, the name
  // "x/a.JPG".
  return e ? static_cast<size_t>(e - format) + std::strlen(ext1) : std::string::npos;
}

bool Has(const char* text, const char* key) { return std::strstr(text, key) != nullptr; }

// Zero when the key is absent or no digits follow it, so a missing WIDTH: or HEIGHT: lets the
// image's own size stand.
long KeyOrZero(const char* text, const char* key) {
  long v = 0;
  return FvKeyInt(text, key, &v) ? v : 0;
}

// fclose runs even after a short write, and its own failure also counts, so an error reported only
// at close still gives -NQ_ERR_FILE.
int WriteFile(const std::string& name, const uint8_t* bytes, size_t n) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return -NQ_ERR_FILE;
  bool ok = std::fwrite(bytes, 1, n, f) == n;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : -NQ_ERR_FILE;
}
}  // namespace

// Rows are counted padded to a multiple of 4, as an 8-bit BMP stores them, so the check also
// covers the BMP forms; 321 x 240 is weighed as 324 * 240 = 77760 bytes.
bool CanvasSizeOk(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t stride = (static_cast<uint64_t>(width) + 3) / 4 * 4;
  return stride * static_cast<uint64_t>(height) <= kFrameBytes;
}

// Returns the JPEG file's length, the BMP file's pixel count, width*1000+height for RAW_BMP, or
// the Base64 encoder's result; negative on error. jpeg is overwritten with the canvas and grown by
// the mark, and format may be overwritten by the output.
int EncodeImageOutput(uint8_t* jpeg, int jlen, const uint8_t* pixels, int w, int h, char* format, const char* serial) {
  if (!jpeg || jlen < 8 || jlen > static_cast<int>(kFrameBytes) || !pixels || !format || w <= 0 || h <= 0) return -1;
  // Everything the format text says is read before an output is written over it.
  const size_t jpgName = FileNameEnd(format, ".jpg", ".JPG");
  const size_t bmpName = FileNameEnd(format, ".bmp", ".BMP");
  const bool base64Bmp = Has(format, "BASE64_BMP"), rawBmp = Has(format, "RAW_BMP");
  const bool bmpForm = bmpName != std::string::npos || base64Bmp || rawBmp;
  const bool mark = !Has(format, "NOMARK");
  // ALIGN_LEFT wins when both alignment keys appear.
  const bool left = Has(format, "ALIGN_LEFT"), right = !left && Has(format, "ALIGN_RIGHT");
  long cwl = KeyOrZero(format, "WIDTH:"), chl = KeyOrZero(format, "HEIGHT:");
  // A requested size below the image's, or absent (0), falls back to the image size; one above
  // 0xFFFF becomes 0x10000 so the value stays in range before CanvasSizeOk weighs it.
  const int cw = cwl < w ? w : (cwl > 0xFFFF ? 0x10000 : static_cast<int>(cwl));
  const int ch = chl < h ? h : (chl > 0xFFFF ? 0x10000 : static_cast<int>(chl));
  if (!CanvasSizeOk(cw, ch)) return -NQ_ERR_MEMORY;
  const size_t area = static_cast<size_t>(cw) * ch;
  // The mark goes over the canvas's last 60 bytes and must leave the sample before them.
  if (mark && area / 2 + 8 + kImageMarkSize > area) return -NQ_ERR_PARAM;

  // The canvas starts zeroed, so the border around a placed image has pixel value 0.
  std::vector<uint8_t> canvas(area, 0);
  char placement = 'C';
  // Only a larger canvas recompresses the JPEG; otherwise the caller's jpeg and jlen are kept and
  // the canvas is the pixels as given.
  if (cw > w || ch > h) {
    // With w = 300 in cw = 320, x is 10 centred, 0 left and 20 right; the vertical offset is
    // always centred.
    const int x = left ? 0 : (right ? cw - w : (cw - w) / 2);
    placement = left ? 'L' : (right ? 'R' : 'C');
    const int y = (ch - h) / 2;
    for (int r = 0; r < h; ++r)
      std::memcpy(canvas.data() + static_cast<size_t>(y + r) * cw + x, pixels + static_cast<size_t>(r) * w,
                  static_cast<size_t>(w));
    // EncodeJpegGray takes its pixels from the buffer it writes the JPEG into, so the canvas is
    // copied there first.
    std::memcpy(jpeg, canvas.data(), area);
    jlen = EncodeJpegGray(nullptr, jpeg, cw, ch, 92, kFrameBytes);
    // A result of -2 is reported as a memory error, any other result under 8 bytes as a failed
    // image.
    if (jlen == -2) return -NQ_ERR_MEMORY;
    if (jlen < 8) return -NQ_ERR_IMAGE;
  } else {
    // Here cw == w and ch == h, so area is exactly the pixel count.
    std::memcpy(canvas.data(), pixels, area);
  }

  ImageMark m{};
  std::memcpy(m.magic, kImageMarkMagic, 4);
  // The mark keeps the image's own size, not the canvas's, with its placement, so a reader can cut
  // the image back out of the canvas.
  m.width = static_cast<uint16_t>(w);
  m.height = static_cast<uint16_t>(h);
  if (serial) std::memcpy(m.serial, serial, strnlen(serial, sizeof m.serial));
  // BMP forms sample 8 bytes from the canvas middle; other forms take the 8 bytes ending the JPEG
  // stream, just before where the mark is appended. A reader compares this sample to tie the mark
  // to its image.
  std::memcpy(m.sample, bmpForm ? canvas.data() + area / 2 : jpeg + jlen - 8, 8);
  m.time = static_cast<uint32_t>(std::time(nullptr));
  m.placement = placement;
  // With NOMARK the mark is built but written nowhere.
  if (mark) {
    uint8_t sealed[kImageMarkSize];
    if (!SealImageMark(m, sealed)) return -NQ_ERR_FAIL;
    // The sealed mark overwrites the canvas's last kImageMarkSize bytes and is also appended to
    // the JPEG stream.
    std::memcpy(canvas.data() + area - kImageMarkSize, sealed, kImageMarkSize);
    std::memcpy(jpeg + jlen, sealed, kImageMarkSize);
    jlen += kImageMarkSize;
  }

  // Only one output is produced, the first present in this order: a .jpg name, a .bmp name,
  // BASE64_BMP, RAW_BMP, else Base64 of the JPEG into format.
  if (jpgName != std::string::npos) {
    if (jpgName > kFileNameMax) return -NQ_ERR_PARAM;
    int r = WriteFile(std::string(format, jpgName), jpeg, static_cast<size_t>(jlen));
    return r != 0 ? r : jlen;
  }
  if (bmpName != std::string::npos) {
    if (bmpName > kFileNameMax) return -NQ_ERR_PARAM;
    if (WriteBmp(std::string(format, bmpName).c_str(), canvas.data(), cw, ch, 8) != 0) return -NQ_ERR_FILE;
    return static_cast<int>(area);
  }
  if (base64Bmp) {
    // The buffer is sized for a whole BMP file; with no name WriteBmp builds the file from the
    // pixels placed at its start and returns its length.
    std::vector<uint8_t> bmp(BmpFileSize(cw, ch, 8));
    std::memcpy(bmp.data(), canvas.data(), area);
    int n = WriteBmp(nullptr, bmp.data(), cw, ch, 8);
    return EncodeBase64(bmp.data(), format, n);
  }
  if (rawBmp) {
    // RAW_BMP writes the bare canvas over format itself, so format must hold area bytes.
    std::memcpy(format, canvas.data(), area);
    // A 320 x 240 canvas returns 320240; FVDevice_GetRawData splits it with / 1000 and % 1000.
    return ch + cw * 1000;
  }
  return EncodeBase64(jpeg, format, jlen);
}

// Accepts only whole 4-character groups of the standard alphabet with at most two '=' at the end;
// CR and LF are skipped only between groups and a zero byte ends the text early. maxBytes is
// checked before anything is decoded.
bool DecodeBase64Strict(const char* text, size_t len, size_t maxBytes, std::vector<uint8_t>* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve(len);
  for (size_t i = 0; i < len && text[i]; ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (s.size() % 4 != 0) return false;  // line breaks only between groups
      continue;
    }
    s.push_back(c);
  }
  if (s.empty() || s.size() % 4 != 0) return false;
  // With "QUJD" pad is 0; with "QUI=" it is 1; with "QQ==" it is 2.
  size_t pad = s.back() == '=' ? (s[s.size() - 2] == '=' ? 2 : 1) : 0;
  // An '=' anywhere but the last two places fails here, since it is not in the alphabet.
  for (size_t i = 0; i < s.size() - pad; ++i)
    if (!std::strchr(kAlphabet, s[i]) || s[i] == 0) return false;
  // Eight characters ending in "==" decode to 8 / 4 * 3 - 2 = 4 bytes, the count weighed against
  // maxBytes.
  if (s.size() / 4 * 3 - pad > maxBytes) return false;
  // One byte more than the unpadded size is reserved for the decoder's output.
  out->assign(s.size() / 4 * 3 + 1, 0);
  int n = DecodeBase64(s.c_str(), out->data(), static_cast<int>(s.size()));
  // The decoder's count must equal the count the padding predicts, or the text is refused.
  if (n < 0 || static_cast<size_t>(n) != s.size() / 4 * 3 - pad) return false;
  out->resize(static_cast<size_t>(n));
  return true;
}
