/*
 * Renders deterministic synthetic finger-vein images and writes them as 8-bit BMP files. VeinsOf
 * draws trunk and branch polylines seeded by the finger id alone, and VeinMap turns them into a
 * darkness map over the unshifted image. RenderFinger maps each output pixel back through the
 * capture's shift and rotation and paints the finger body minus the sampled darkness. Finish then
 * blurs, adds brightness and seeded noise, and clamps to bytes; every random value comes from an
 * Rng seeded from ids.
 */
#include "tools/veingen/veingen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace veingen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: a small deterministic generator, the same on every platform.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x1234567ull) {}
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits times 2^-53 give a double in [0, 1).
  double Uniform() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double Range(double a, double b) { return a + (b - a) * Uniform(); }
  double Gauss() {
    // Box-Muller; u is floored at 1e-12 so log never sees 0.
    const double u = std::max(Uniform(), 1e-12), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * kPi * v);
  }
};

// A vein: a polyline in finger coordinates (u along the finger 0..1, v across -1..1),
// with a width in pixels and a darkness in grey levels.
struct Vein {
  std::vector<double> u, v;
  double width, depth;
};

std::vector<Vein> VeinsOf(uint32_t fingerId) {
  Rng rng(0xF1A6E2ull ^ (uint64_t(fingerId) << 20));
  std::vector<Vein> veins;
  // Each finger has 3 to 5 trunks. Each trunk walks u from -0.05 in steps of 0.02 until it reaches
  // 1.05, about 55 points, while its direction drifts by up to 0.5 a step and is clamped to -1..1.
  const int trunks = 3 + static_cast<int>(rng.Next() % 3);
  for (int t = 0; t < trunks; ++t) {
    Vein vein;
    vein.width = rng.Range(2.2, 4.0);
    vein.depth = rng.Range(22, 38);
    double u = -0.05, v = rng.Range(-0.6, 0.6), dir = rng.Range(-0.6, 0.6);
    while (u < 1.05) {
      vein.u.push_back(u);
      vein.v.push_back(v);
      dir = std::clamp(dir + rng.Range(-0.5, 0.5), -1.0, 1.0);
      u += 0.02;
      v += 0.02 * dir * 2.5;
      // Past |v| 0.7, the direction is reset toward the centre line at 0.6 of its size, and v is
      // then held within 0.75.
      if (std::fabs(v) > 0.7) dir = -0.6 * std::fabs(dir) * (v > 0 ? 1 : -1);  // turn back from the edge
      v = std::clamp(v, -0.75, 0.75);
    }
    // Branches leave the trunk at an angle and fade out.
    const int branches = 1 + static_cast<int>(rng.Next() % 3);
    for (int b = 0; b < branches; ++b) {
      Vein br;
      br.width = vein.width * rng.Range(0.55, 0.8);
      br.depth = vein.depth * rng.Range(0.7, 0.95);
      // Each of the 1 to 3 branches starts at a point 10 to 80 % of the way along its trunk and
      // runs 8 to 27 steps. A branch stops early once |v| passes 0.75, and branches enter the list
      // before their trunk.
      size_t at = static_cast<size_t>(rng.Range(0.1, 0.8) * vein.u.size());
      double bu = vein.u[at], bv = vein.v[at];
      double bdir = (rng.Uniform() < 0.5 ? -1 : 1) * rng.Range(0.6, 1.4);
      const int steps = 8 + static_cast<int>(rng.Next() % 20);
      for (int s = 0; s < steps; ++s) {
        br.u.push_back(bu);
        br.v.push_back(bv);
        bdir += rng.Range(-0.3, 0.3);
        bu += 0.018;
        bv += 0.018 * bdir * 2.5;
        if (std::fabs(bv) > 0.75) break;
      }
      veins.push_back(br);
    }
    veins.push_back(vein);
  }
  return veins;
}

// Finger geometry in the canonical (unshifted) image: upper and lower edge rows.
struct Geometry {
  double top, bottom;
  double EdgeWobble(double x, double w) const { return 1.5 * std::sin(2 * kPi * x / w * 1.3); }
};

Geometry GeometryOf(int height) { return Geometry{0.03 * height, 0.97 * height}; }

// Darkness of the veins over the canonical image, drawn segment by segment.
std::vector<float> VeinMap(uint32_t fingerId, int width, int height) {
  const Geometry g = GeometryOf(height);
  std::vector<float> map(size_t(width) * height, 0.0f);
  // v in -1..1 maps to rows mid + v * half: height 240 gives mid 120 and half 112.8, so v 0.5
  // lands on row 176.4.
  const double mid = (g.top + g.bottom) / 2, half = (g.bottom - g.top) / 2;
  for (const Vein& vein : VeinsOf(fingerId)) {
    const double s2 = vein.width * vein.width / 4;
    for (size_t i = 0; i + 1 < vein.u.size(); ++i) {
      const double x0 = vein.u[i] * width, y0 = mid + vein.v[i] * half;
      const double x1 = vein.u[i + 1] * width, y1 = mid + vein.v[i + 1] * half;
      const double r = vein.width * 2.5;
      const int xa = std::max(0, int(std::floor(std::min(x0, x1) - r)));
      const int xb = std::min(width - 1, int(std::ceil(std::max(x0, x1) + r)));
      const int ya = std::max(0, int(std::floor(std::min(y0, y1) - r)));
      const int yb = std::min(height - 1, int(std::ceil(std::max(y0, y1) + r)));
      const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
      for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x) {
          // Each pixel projects onto the segment (t clamped to its ends, 0 for a zero-length
          // segment) and takes a Gaussian of its distance with variance (width/2)^2. Taking max
          // rather than sum keeps crossing veins from going darker than the deeper one.
          double t = len2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / len2 : 0;
          t = std::clamp(t, 0.0, 1.0);
          const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
          const double d = vein.depth * std::exp(-(ex * ex + ey * ey) / (2 * s2));
          float& m = map[size_t(y) * width + x];
          m = std::max(m, static_cast<float>(d));
        }
    }
  }
  return map;
}

double Sample(const std::vector<float>& map, int w, int h, double x, double y) {
  // Bilinear sample, 0 outside the map. x0 and y0 are capped at w-2 and h-2, so the last row and
  // column use the final cell with fraction 1.
  if (x < 0 || y < 0 || x > w - 1 || y > h - 1) return 0;
  const int x0 = std::min(int(x), w - 2), y0 = std::min(int(y), h - 2);
  const double fx = x - x0, fy = y - y0;
  const float* p = &map[size_t(y0) * w + x0];
  return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[w] * (1 - fx) + p[w + 1] * fx) * fy;
}

void GaussianBlur(std::vector<double>& img, int w, int h, double sigma) {
  if (sigma <= 0.05) return;
  // Separable blur, rows then columns, with edge pixels repeated. Sigma 1.0 gives radius 3, a
  // 7-tap kernel normalised to sum 1; sigma at most 0.05 leaves the image as it is.
  const int r = std::max(1, int(std::ceil(2.5 * sigma)));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> tmp(img.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * img[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
      tmp[size_t(y) * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[size_t(std::clamp(y + i, 0, h - 1)) * w + x];
      img[size_t(y) * w + x] = s;
    }
}

GreyImage Finish(std::vector<double>& img, int w, int h, const Capture& c, uint64_t noiseSeed) {
  // Blur comes before noise, so the noise stays per pixel; values are then rounded and clamped to
  // 0..255.
  GaussianBlur(img, w, h, c.blurSigma);
  Rng rng(noiseSeed);
  GreyImage out{w, h, std::vector<uint8_t>(size_t(w) * h)};
  for (size_t i = 0; i < img.size(); ++i) {
    const double v = img[i] + c.brightness + c.noiseSigma * rng.Gauss();
    out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  }
  return out;
}

}  // namespace

Capture CaptureFor(uint32_t fingerId, uint32_t captureIndex) {
  Capture c;
  // Blur and noise are drawn for every index, index 0 included. Only later indexes also draw
  // shift, rotation and brightness, so index 0 keeps their zero defaults.
  Rng rng((uint64_t(fingerId) << 32) ^ (0xC0FFEEull + captureIndex * 7919ull));
  c.blurSigma = rng.Range(0.6, 1.2);
  c.noiseSigma = rng.Range(2.0, 4.5);
  if (captureIndex == 0) return c;
  c.shiftX = rng.Range(-6, 6);
  c.shiftY = rng.Range(-2.5, 2.5);
  c.rotationDeg = rng.Range(-1.5, 1.5);
  c.brightness = static_cast<int>(std::lround(rng.Range(-12, 12)));
  return c;
}

GreyImage RenderFinger(uint32_t fingerId, const Capture& c, int width, int height) {
  const int w = width, h = height;
  const std::vector<float> veins = VeinMap(fingerId, w, h);
  const Geometry g = GeometryOf(h);
  const double cx = w / 2.0, cy = h / 2.0;
  // The angle is negated because this rotation is the inverse, applied to output pixels.
  const double a = -c.rotationDeg * kPi / 180, ca = std::cos(a), sa = std::sin(a);
  std::vector<double> img(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Back into the canonical finger: undo the shift, then the rotation.
      const double px = x - c.shiftX - cx, py = y - c.shiftY - cy;
      const double u = ca * px - sa * py + cx, v = sa * px + ca * py + cy;
      // Each edge wobbles by up to 1.5 pixels; the bottom edge uses u + 40 so the two edges are
      // out of phase.
      const double top = g.top + g.EdgeWobble(u, w), bottom = g.bottom - g.EdgeWobble(u + 40, w);
      double value = 232;  // bright background
      if (v > top && v < bottom) {
        // Body brightness falls from 175 on the centre line to 115 at the edges, plus up to 8 at
        // the middle of the finger's length.
        const double across = (2 * v - top - bottom) / (bottom - top);  // -1 .. 1
        value = 175 - 60 * across * across * across * across;            // light through the finger
        value += 8 * std::sin(u / w * kPi);                             // brighter in the middle
        value -= Sample(veins, w, h, u, v);
      }
      img[size_t(y) * w + x] = value;
    }
  // The noise seed mixes in brightness and shiftX (plus 50, times 1000), so captures of one finger
  // get different noise.
  return Finish(img, w, h, c, (uint64_t(fingerId) << 24) ^ 0xABCDEFull ^ (uint64_t(c.brightness + 128) << 8) ^
                                   uint64_t(std::llround((c.shiftX + 50) * 1000)));
}

GreyImage RenderEmpty(int width, int height, uint32_t seed) {
  const int w = width, h = height;
  // A plate of 215 with walls of 70: height 240 puts the walls in rows 0 to 16 and 222 to 239.
  std::vector<double> img(size_t(w) * h, 215);
  // The groove walls: dark bars whose edges lie inside both edge-search bands, closer
  // together than a finger's edges may be.
  const int upper = 17, lower = h - 18;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (y < upper || y >= lower) img[size_t(y) * w + x] = 70;
  Capture c;
  c.blurSigma = 0.8;
  c.noiseSigma = 3;
  return Finish(img, w, h, c, 0xE3E3ull + seed);
}

bool WriteBmp8(const std::string& path, const GreyImage& image) {
  const int w = image.width, h = image.height;
  // Rows are padded to a multiple of 4, so width 321 gives stride 324. Pixels start at 1078, after
  // the 14- and 40-byte headers and 256 four-byte palette entries; 320 x 240 makes a 77878-byte
  // file.
  const uint32_t stride = (uint32_t(w) + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 1024, size = offset + stride * h;
  std::vector<uint8_t> f(size, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 8);
  put32(34, stride * h);
  put32(46, 256);
  for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = uint8_t(i);
  for (int y = 0; y < h; ++y)
    std::copy_n(&image.pixels[size_t(y) * w], w, &f[offset + size_t(h - 1 - y) * stride]);
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  const bool ok = std::fwrite(f.data(), 1, f.size(), fp) == f.size();
  return std::fclose(fp) == 0 && ok;
}

}  // namespace veingen
