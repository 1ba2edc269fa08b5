// Images for the text API's image calls: generated fingers as JPEG, Base64 and module forms.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "library/image/image.h"
#include "library/text_api/text_api.h"
#include "library/util/util.h"
#include "tools/veingen/veingen.h"

namespace fvimg {

// A generated finger of w x h pixels (bottom-up).
inline std::vector<uint8_t> Finger(int w, int h, uint32_t id = 3) { return veingen::RenderFinger(id, 0, w, h).pixels; }

// Its JPEG at quality 92.
inline std::vector<uint8_t> Jpeg(const std::vector<uint8_t>& pixels, int w, int h) {
  std::vector<uint8_t> buf(kFrameBytes);
  std::copy(pixels.begin(), pixels.end(), buf.begin());
  int n = EncodeJpegGray(nullptr, buf.data(), w, h, 92, kFrameBytes);
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

inline std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string s(bytes.size() * 4 / 3 + 8, '\0');
  int n = EncodeBase64(bytes.data(), &s[0], static_cast<int>(bytes.size()));
  s.resize(static_cast<size_t>(n));
  return s;
}

inline std::vector<uint8_t> FromBase64(const char* text) {
  std::vector<uint8_t> out(std::char_traits<char>::length(text) + 4);
  out.resize(static_cast<size_t>(DecodeBase64(text, out.data(), 0)));
  return out;
}

// The decoded pixels of a JPEG.
inline std::vector<uint8_t> Decoded(const std::vector<uint8_t>& jpeg, int* w = nullptr, int* h = nullptr) {
  std::vector<uint8_t> px(kFrameBytes);
  int dw = 0, dh = 0;
  if (DecodeJpegMemory(jpeg.data(), static_cast<int>(jpeg.size()), px.data(), kFrameBytes, &dw, &dh) != 0) return {};
  px.resize(static_cast<size_t>(dw) * dh);
  if (w) *w = dw;
  if (h) *h = dh;
  return px;
}

// A format buffer of the size text outputs need, holding text.
inline std::vector<char> Format(const std::string& text) {
  std::vector<char> f(kFvImageTextSize, 0);
  std::copy(text.begin(), text.end(), f.begin());
  return f;
}

// The characteristic of w x h pixels as the one-user library extracts it, in Base64.
inline std::string CharaOf(std::vector<uint8_t> pixels, int w, int h) {
  VeinLibHandle* lib = nullptr;
  NQ_CreateVein(&lib, 1);
  std::vector<uint8_t> chara(4096);
  int len = 0;
  int r = NQ_ImgVeinChara(lib, pixels.data(), w, h, chara.data(), &len, nullptr);
  NQ_DestroyVein(lib);
  if (r != 0) return "error " + std::to_string(r);
  chara.resize(static_cast<size_t>(len));
  return Base64(chara);
}

inline std::string TempName(const char* ext) {
  static int n = 0;
  return "/tmp/kestrum_fvimg_" + std::to_string(getpid()) + "_" + std::to_string(++n) + ext;
}

}  // namespace fvimg
