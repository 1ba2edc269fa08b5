// Hand-made vein features for the core's tests and benchmark: binary 120 x 72 images of
// a few vein curves per finger, cropped at small shifts with a little pixel noise. They
// exercise the matchers without the image pipeline, cheaply enough for large stores.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace core2 {

constexpr int kW = 120, kH = 72;
using Feature = std::vector<uint8_t>;  // 120 x 72 bytes, 0 or 1

// A finger: vein curves in a world larger than the feature, so that captures can be
// cropped at small shifts. Deterministic per finger id.
struct Finger {
  static constexpr int kWorldW = kW + 16, kWorldH = kH + 16;
  std::vector<uint8_t> world;
  explicit Finger(uint32_t id) : world(kWorldW * kWorldH, 0) {
    std::mt19937 rng(0x5eed0000u + id * 7919u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int veins = 5 + static_cast<int>(rng() % 3);
    for (int v = 0; v < veins; ++v) {
      // A curve running mostly along the finger (the rows), with a slow drift.
      double y = 8 + u(rng) * (kWorldH - 16);
      double slope = (u(rng) - 0.5) * 0.8;
      const double bend = (u(rng) - 0.5) * 0.03;
      const int x0 = static_cast<int>(u(rng) * 30), x1 = kWorldW - static_cast<int>(u(rng) * 30);
      for (int x = x0; x < x1; ++x) {
        slope += bend;
        if (slope > 0.9) slope = 0.9;
        if (slope < -0.9) slope = -0.9;
        y += slope;
        if (y < 1 || y > kWorldH - 3) slope = -slope;
        for (int d = -1; d <= 1; ++d) {
          const int row = static_cast<int>(y) + d;
          if (row >= 0 && row < kWorldH) world[row * kWorldW + x] = 1;
        }
      }
    }
  }
  // One capture: the feature window at (8 + dx, 8 + dy) with some pixels flipped.
  Feature Capture(int dx, int dy, uint32_t noiseSeed, double flip = 0.01) const {
    Feature f(kW * kH);
    std::mt19937 rng(noiseSeed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int r = 0; r < kH; ++r)
      for (int col = 0; col < kW; ++col) {
        uint8_t v = world[(r + 8 + dy) * kWorldW + col + 8 + dx];
        if (u(rng) < flip) v ^= 1;
        f[r * kW + col] = v;
      }
    return f;
  }
};

}  // namespace core2
