// The image-to-feature pipeline with the line filter, threshold and smoothing as they
// stood before their faster forms: the plain path of the equivalence tests and the benchmark.
#include <cstring>

#include "core/vein_core.h"
#include "tests/core/reference/reference.h"

namespace vein_ref {

namespace {
uint32_t g_gray2BitFailures = 1;  // process-wide count carried by the failure log line
}


uint16_t ImageToFeature(VeinCoreContext* ctx, const uint8_t* image, uint16_t width, uint16_t height,
                                 int16_t* quality) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  if (!c->Initialised) return VEIN_ERR_FAIL;
  // The image areas are part of the block and cannot be missing. An image too small for
  // the 3 x 3 resampling (or none) holds no finger.
  if (!image || width < 4 || height < 4) return VEIN_ERR_IMAGE;
  if (IsColourMode()) {
    c->ColourMode = 1;
    c->SmoothPasses = 5;
  }
  uint16_t top = 0, bottom = 0;
  if (GetFingerPos(image, width, height, &top, &bottom) != VEIN_OK) {
    VEIN_LOG(c, "GetFingerPos Top:%d, Bottom:%d\n", top, bottom);
    return VEIN_ERR_IMAGE;
  }
  if (top == 0 && bottom == 0) bottom = height;
  ResampleImage(image, width, top, bottom, c->WorkArea, kVeinGreyWidth, kVeinGreyHeight);
  const uint16_t r = vein_ref::Gray2Bit(c, c->WorkArea, c->ProbeImage);
  if (r != VEIN_OK) {
    if (c->LogCallback) {
      c->LogCallback("Gray2Bit error:%d\n", static_cast<int>(g_gray2BitFailures));
      ++g_gray2BitFailures;
    }
    return r;
  }
  uint8_t* f = c->ProbeImage;
  const int W = kVeinFeatureWidth;
  SetNonZero(f, W, kVeinFeatureHeight, 1);
  if (!quality) return VEIN_OK;
  int check = 0;
  bool checked = true;
  switch (*quality) {
    case -255: check = vein_ref::CheckImageQuality(c, f, W, kVeinFeatureHeight, 8, 800, 1500); break;
    case -254: check = vein_ref::CheckImageQuality(c, f, W, kVeinFeatureHeight, 10, 900, 1600); break;
    case -253: check = vein_ref::CheckImageQuality(c, f, W, kVeinFeatureHeight, 12, 1000, 1800); break;
    default: checked = false;
  }
  ClearDenseBorderBands(f);
  if (checked && check == -1) return VEIN_ERR_QUALITY;
  *quality = static_cast<int16_t>(vein_ref::RegionSum(f, W, 16, 56, 16, 104));
  return VEIN_OK;
}

namespace {
constexpr int kGreyBytes = kVeinGreyWidth * kVeinGreyHeight;  // 10560
}

uint16_t Gray2Bit(VeinCoreContext* ctx, uint8_t* work, uint8_t* probe) {
  VeinCoreContext* c = VeinCore_Ctx(ctx);
  int top = 0, M = 0;
  if (c->ColourMode != 1) {
    int b = 0, t = 0;
    FindFingerEdges(work, kVeinGreyWidth, kVeinGreyHeight, &b, &t);
    M = b < 76 ? kVeinGreyHeight - b : 0;
    top = t;
    if (t > 8 || M > 8) return VEIN_ERR_IMAGE;
  }
  uint8_t* second = probe;  // the first 10560 bytes of ProbeImage
  if (c->StretchGain != 0) {
    StretchBackward(work, second, kVeinGreyWidth, kVeinGreyHeight, c->StretchGain);
    StretchForward(work, work, kVeinGreyWidth, kVeinGreyHeight, c->StretchGain);
    for (int i = 0; i < kGreyBytes; ++i) work[i] = static_cast<uint8_t>((second[i] + work[i]) / 2);
  }
  for (int p = 0; p < c->SmoothPasses; ++p) {
    vein_ref::Smooth3x3(work, second, kVeinGreyWidth, kVeinGreyHeight);
    vein_ref::Smooth3x3(second, work, kVeinGreyWidth, kVeinGreyHeight);
  }
  std::memset(probe, 0, kVeinFeatureBytes);
  // When the top edge lies more than 2 rows above the bottom margin the last windows reach
  // below the 80 grey rows; they read zeros there, whatever the context held before, so
  // a feature depends on its image alone.
  std::memset(work + kGreyBytes, 0, kVeinImageAreaSize - kGreyBytes);
  vein_ref::VeinLineFilter(work + kVeinGreyWidth * top + 4, kVeinGreyWidth, probe + kVeinFeatureWidth * top,
                 kVeinFeatureWidth, kVeinFeatureHeight - M, top);
  Erode4(probe, work, kVeinFeatureWidth, kVeinFeatureHeight);
  Dilate4(work, probe, kVeinFeatureWidth, kVeinFeatureHeight);
  Dilate8(probe, work, kVeinFeatureWidth, kVeinFeatureHeight);
  Erode8(work, probe, kVeinFeatureWidth, kVeinFeatureHeight);
  // The binarisation ran on past row 71 over stretch bytes; clear them so that the block
  // statistics of extreme grids read the same zeros in every template and probe.
  std::memset(probe + kVeinFeatureBytes, 0, kVeinImageAreaSize - kVeinFeatureBytes);
  return VEIN_OK;
}

namespace {

// The nine distinct kernel weights; products g x w are looked up, never multiplied.
constexpr int kWeights[9] = {4, 6, 8, 14, 28, -2, -4, -6, -8};
int16_t g_products[9][256];

int WeightIndex(int w) {
  for (int k = 0; k < 9; ++k)
    if (kWeights[k] == w) return k;
  return -1;  // weight 0: no tap
}

// One tap of a kernel: its byte offset inside the window and its product table.
struct Tap {
  int offset;
  const int16_t* table;
};
struct Kernel {
  int count;
  Tap taps[49];
};

int VerticalWeight(int, int j) {
  static const int w[7] = {8, 0, -4, -8, -4, 0, 8};
  return w[j];
}
int HorizontalWeight(int i, int) {
  static const int w[7] = {4, 0, -2, -4, -2, 0, 4};
  return w[i];
}
int DiagonalWeight(int d) {
  static const int w[7] = {-8, -6, -2, 0, 6, 14, 28};
  return w[d];
}
int SlashWeight(int i, int j) { return DiagonalWeight(i + j - 6 < 0 ? 6 - i - j : i + j - 6); }
int BackslashWeight(int i, int j) { return DiagonalWeight(j > i ? j - i : i - j); }

void BuildKernel(Kernel* k, int (*weight)(int, int), int stride) {
  k->count = 0;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) {
      const int idx = WeightIndex(weight(i, j));
      if (idx < 0) continue;
      k->taps[k->count++] = Tap{i * stride + j, g_products[idx]};
    }
}

inline int Response(const Kernel& k, const uint8_t* window) {
  int32_t sum = 0;
  for (int t = 0; t < k.count; ++t) sum += k.taps[t].table[window[k.taps[t].offset]];
  return sum > 0 ? sum : 0;
}

}  // namespace

void BuildTables() {
  for (int k = 0; k < 9; ++k)
    for (int g = 0; g < 256; ++g) g_products[k][g] = static_cast<int16_t>(g * kWeights[k]);
}

int HistogramThreshold(const uint32_t hist[256]) {
  int64_t n = 0;
  for (int j = 0; j < 256; ++j) n += hist[j];
  const int64_t R = 256 * n;  // 256 times the pixel count, as the threshold has always used
  int64_t best = -1, score = 0;
  int bestT = 0;
  for (int t = 0; t <= 254; ++t) {
    int64_t nk[2] = {0, 0}, sk[2] = {0, 0}, mk[2] = {0, 0}, vk[2] = {0, 0};
    for (int j = 0; j <= 254; ++j) {
      const int c = j < t ? 0 : 1;
      nk[c] += hist[j];
      sk[c] += int64_t(j) * hist[j];
    }
    for (int c = 0; c < 2; ++c) mk[c] = nk[c] ? sk[c] * 65536 / nk[c] : 0;
    for (int j = 0; j <= 254; ++j) {
      const int c = j < t ? 0 : 1;
      const int64_t d = 65536 * int64_t(j) - mk[c];
      vk[c] += int64_t(hist[j]) * d * d / 65536;
    }
    for (int c = 0; c < 2; ++c)
      if (nk[c] > 0) vk[c] /= nk[c];
    const int64_t D = nk[0] * vk[0] + nk[1] * vk[1];
    if (D != 0) {
      const int64_t d1 = mk[1] - R, d0 = mk[0] - R;
      score = (nk[1] * d1 * d1 + nk[0] * d0 * d0) / D;
    }
    if (score > best) {
      best = score;
      bestT = t;
    }
  }
  return bestT;
}

void VeinLineResponses(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d, uint32_t hist[256]) {
  BuildTables();
  Kernel vertical, horizontal, slash, backslash;
  BuildKernel(&vertical, VerticalWeight, stride);
  BuildKernel(&horizontal, HorizontalWeight, stride);
  BuildKernel(&slash, SlashWeight, stride);
  BuildKernel(&backslash, BackslashWeight, stride);
  for (int r = 0; r < e - d; ++r) {
    const uint8_t* row = src + (d + r) * stride + 1;
    uint8_t* out = dst + r * g;
    for (int c = 0; c < g; ++c) {
      const uint8_t* w = row + c;
      const int sum = Response(vertical, w) + Response(horizontal, w) + Response(slash, w) + Response(backslash, w);
      const int v = sum / 4 > 255 ? 255 : sum / 4;
      out[c] = static_cast<uint8_t>(v);
      ++hist[v];
    }
  }
}

int VeinLineFilter(const uint8_t* src, int stride, uint8_t* dst, int g, int e, int d) {
  uint32_t hist[256] = {0};  // gathered in the filter pass itself
  vein_ref::VeinLineResponses(src, stride, dst, g, e, d, hist);
  const int T = vein_ref::HistogramThreshold(hist);
  const int cut = T > 8 ? T - 8 : T;
  // The binarised range is g x e bytes from dst: the filtered rows and d rows after them.
  for (int i = 0; i < g * e; ++i) dst[i] = dst[i] >= cut ? 255 : 0;
  return T;
}


void Smooth3x3(const uint8_t* src, uint8_t* dst, int width, int height) {
  const int W = width;
  for (int y = 1; y < height - 1; ++y) {
    const uint8_t* p = src + y * W;
    uint8_t* q = dst + y * W;
    q[0] = p[0];
    q[W - 1] = p[W - 1];
    for (int x = 1; x < W - 1; ++x) {
      const int sum = p[x - W - 1] + p[x - W] + p[x - W + 1] + p[x - 1] + p[x] + p[x + 1] + p[x + W - 1] +
                      p[x + W] + p[x + W + 1];
      q[x] = static_cast<uint8_t>(sum / 9);
    }
  }
  std::memcpy(dst, dst + W, W);
  std::memcpy(dst + (height - 1) * W, dst + (height - 2) * W, W);
}

}  // namespace vein_ref
