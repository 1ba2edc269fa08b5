#include "core/match.h"

#include <cstring>

// Pixels are bytes 0 or 1, and so are the bytes of the AND or XOR of two words of
// pixels. Such words are added lane by lane (a lane cannot overflow while fewer than 256
// words are added), and the eight lanes of a sum are added by one multiplication: the
// top byte of v x 0x0101010101010101 is the sum of the bytes of v while it is below 256.
namespace {

inline uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
constexpr uint64_t kLanes = 0x0101010101010101ull;
inline uint32_t LaneSum(uint64_t v) { return static_cast<uint32_t>((v * kLanes) >> 56); }

}  // namespace

uint16_t ImageXorSum(const uint8_t* a, const uint8_t* b, int cols, int rows, int strideA, int strideB, int rowStep,
                     int colStep) {
  uint32_t sum = 0;
  if (colStep == 4) {
    // Bytes 0 and 4 of each 8-pixel word are the sampled columns.
    constexpr uint64_t kMask = 0x000000FF000000FFull;
    for (int r = 0; r < rows; r += rowStep) {
      const uint8_t* pa = a + r * strideA;
      const uint8_t* pb = b + r * strideB;
      uint64_t acc = 0;
      int c = 0;
      for (; c + 8 <= cols; c += 8) acc += (Load8(pa + c) ^ Load8(pb + c)) & kMask;
      for (; c < cols; c += 4) sum += pa[c] ^ pb[c];
      sum += LaneSum(acc);
    }
  } else {
    for (int r = 0; r < rows; r += rowStep)
      for (int c = 0; c < cols; c += colStep) sum += a[r * strideA + c] ^ b[r * strideB + c];
  }
  return static_cast<uint16_t>(sum);
}

void OverlapCounts(const uint8_t* tpl, const uint8_t* probe, int rows, int c0, int c1, int strideT, int strideP,
                   OverlapTotals* acc) {
  const int n = c1 - c0;
  if (n <= 0) return;
  uint32_t t = 0, p = 0, s = 0, x = 0;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* a = tpl + r * strideT + c0;
    const uint8_t* b = probe + r * strideP + c0;
    uint64_t lt = 0, lp = 0, ls = 0;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t wa = Load8(a + i), wb = Load8(b + i);
      lt += wa;
      lp += wb;
      ls += wa & wb;
    }
    t += LaneSum(lt);
    p += LaneSum(lp);
    s += LaneSum(ls);
    for (; i < n; ++i) {
      t += a[i];
      p += b[i];
      s += a[i] & b[i];
    }
  }
  // Differing pixels follow from the other three: X = T + P - 2S.
  x = t + p - 2 * s;
  acc->T += t;
  acc->P += p;
  acc->S += s;
  acc->X += x;
}

void OverlapScores(const uint8_t* probe, const uint8_t* tpl, int width, int height, int strideP, int strideT,
                   uint16_t* u, uint16_t* v, uint16_t* o) {
  OverlapTotals c{0, 0, 0, 0};
  OverlapCounts(tpl, probe, height, 0, width, strideT, strideP, &c);
  const uint32_t area = static_cast<uint32_t>(width) * height;
  *u = static_cast<uint16_t>(100 * c.S / (c.T + 1));
  *v = static_cast<uint16_t>(100 * c.S / (c.P + 1));
  const uint32_t agree = area >= c.X ? area - c.X : c.X - area;
  *o = static_cast<uint16_t>(area ? 100 * agree / area : 0);
}

ScoreTerms ScoreFromCounts(uint32_t S, uint32_t T, uint32_t P, uint32_t X, uint32_t area) {
  ScoreTerms s;
  s.U = static_cast<int>(100 * S / (T + 1));
  s.V = static_cast<int>(100 * S / (P + 1));
  if (area == 0) {
    s.o = s.Y = 0;
    return s;
  }
  const int agree = static_cast<int>(area) - static_cast<int>(X);
  s.o = 100 * agree / static_cast<int>(area);
  s.Y = (100 * agree - 100 * static_cast<int>(S)) / static_cast<int>(area);
  return s;
}

void ApplyBackgroundCorrection(ScoreTerms* s, int limit) {
  if (s->Y <= limit) return;
  const int d = s->Y - limit;
  s->o -= d / 4;
  const int h = (d / 4) / 2;
  if (s->U > h) s->U -= h;
  if (s->V > h) s->V -= h;
}
