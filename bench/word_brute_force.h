// The benchmarks' baseline: a plain word-wide brute force of the matchers' work. The
// probe's window against every template of a record at every origin of a shift grid,
// scored in full with 64-bit XOR, AND and popcount, no pruning.
#pragma once
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace brute {

constexpr int kW = 120, kH = 72;
// Rows as 128-bit words, pixel 0 in the top bit; a 96-pixel window at column c is the top
// 96 bits of the row shifted left by c.
using Row128 = unsigned __int128;

inline void RowsFromBits(const uint8_t* bits, Row128* rows) {
  for (int r = 0; r < kH; ++r) {
    Row128 v = 0;
    for (int b = 0; b < 15; ++b) v = (v << 8) | bits[r * 15 + b];
    rows[r] = v << 8;
  }
}

inline void RowsFromImage(const uint8_t* image, Row128* rows) {
  for (int r = 0; r < kH; ++r) {
    Row128 v = 0;
    for (int col = 0; col < kW; ++col) v = (v << 1) | (image[r * kW + col] & 1);
    rows[r] = v << 8;
  }
}

__attribute__((target("popcnt"))) inline int Pop128(Row128 v) {
  return __builtin_popcountll(static_cast<uint64_t>(v)) + __builtin_popcountll(static_cast<uint64_t>(v >> 64));
}

// The probe's centre window (W x H at (x/2, y/2)) against every template of a record at
// every origin of the shift grid, scored in full, no pruning. Returns the best U + V + o.
__attribute__((noinline, target("popcnt"))) inline int BruteForceUser(const Row128* probe, const uint8_t* record,
                                                               int templates, const std::vector<std::pair<int, int>>& grid,
                                                               int W, int H, int px, int py) {
  const Row128 mask = ~Row128(0) << (128 - W);
  Row128 pw[kH];
  int P = 0;
  for (int r = 0; r < H; ++r) {
    pw[r] = (probe[py + r] << px) & mask;
    P += Pop128(pw[r]);
  }
  int best = 0;
  Row128 t[kH];
  for (int k = 0; k < templates; ++k) {
    const uint8_t* tpl = record + 64 + 1340 * k;
    if (tpl[0] != 0xBD) continue;
    RowsFromBits(tpl + 16, t);
    for (const auto& o : grid) {
      int S = 0, X = 0, T = 0;
      for (int r = 0; r < H; ++r) {
        const Row128 a = (t[o.second + r] << o.first) & mask;
        S += Pop128(a & pw[r]);
        X += Pop128(a ^ pw[r]);
        T += Pop128(a);
      }
      const int area = W * H;
      const int score = 100 * S / (T + 1) + 100 * S / (P + 1) + 100 * (area - X) / area;
      best = std::max(best, score);
    }
  }
  return best;
}


// The 1:N shift grid of the default settings: origins (nx + shift(c), ny + shift(r)).
inline std::vector<std::pair<int, int>> SearchGrid() {
  std::vector<std::pair<int, int>> g;
  for (int row = 2; row <= 16; row += 2)
    for (int col = 2; col <= 24; col += 2) g.push_back({col, row});
  return g;
}
// The 1:1 shift grid of search ranges 16 x 24: dx 0, 2, ..., 22 and dy 0, 2, ..., 14.
inline std::vector<std::pair<int, int>> VerifyGrid() {
  std::vector<std::pair<int, int>> g;
  for (int dy = 0; dy < 16; dy += 2)
    for (int dx = 0; dx < 24; dx += 2) g.push_back({dx, dy});
  return g;
}

}  // namespace brute
