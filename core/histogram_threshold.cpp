// The threshold of the line responses: for each candidate t the two classes' counts,
// means and spreads, the t of the best score. The spread of a class sums, over its bins
// j, floor(h_j d^2 / 65536) with d = 65536 j - m (m its mean in 1/65536). Since d^2 and
// m^2 leave the same remainder rho mod 65536, each term is h_j (d^2 - rho) / 65536 +
// floor(h_j rho / 65536): the first parts sum exactly from the class's moments, and only
// the floor parts are summed bin by bin, with one 32-bit product each. The result is that
// of the term-by-term sums, bit for bit, wherever those do not overflow (the line filter's
// histograms count at most 120 x 80 pixels).

#include "core/grey_kernels.h"
#include "core/vein_core.h"

namespace {

// The floor parts with 64-bit products, for counts too large for the 32-bit forms.
void FloorSumsWide(const uint32_t h[256], int t, uint32_t rho0, uint32_t rho1, uint64_t* f0, uint64_t* f1) {
  uint64_t a = 0, b = 0;
  for (int j = 0; j < 255; ++j) (j < t ? a : b) += (uint64_t(h[j]) * (j < t ? rho0 : rho1)) >> 16;
  *f0 = a;
  *f1 = b;
}

}  // namespace

namespace vein {

int HistogramThresholdWith(const uint32_t hist[256], FloorSumsFn floorSums) {
  int64_t n = 0;
  for (int j = 0; j < 256; ++j) n += hist[j];
  if (n > 65535) floorSums = FloorSumsWide;
  // Prefix moments of bins 0..254: count, first and second.
  int64_t N[256], S1[256], S2[256];
  N[0] = S1[0] = S2[0] = 0;
  for (int j = 0; j < 255; ++j) {
    N[j + 1] = N[j] + hist[j];
    S1[j + 1] = S1[j] + int64_t(j) * hist[j];
    S2[j + 1] = S2[j] + int64_t(j) * j * hist[j];
  }
  const int64_t R = 256 * n;
  int64_t best = -1, score = 0;
  int bestT = 0;
  for (int t = 0; t <= 254; ++t) {
    const int64_t nk[2] = {N[t], N[255] - N[t]}, s1[2] = {S1[t], S1[255] - S1[t]}, s2[2] = {S2[t], S2[255] - S2[t]};
    int64_t mk[2], vk[2];
    uint32_t rho[2];
    for (int c = 0; c < 2; ++c) {
      mk[c] = nk[c] ? s1[c] * 65536 / nk[c] : 0;
      rho[c] = static_cast<uint32_t>((static_cast<uint64_t>(mk[c]) * static_cast<uint64_t>(mk[c])) & 0xFFFF);
    }
    uint64_t floors[2];
    floorSums(hist, t, rho[0], rho[1], &floors[0], &floors[1]);
    for (int c = 0; c < 2; ++c) {
      const __int128 m = mk[c];
      const __int128 squares = (__int128(s2[c]) << 32) - (__int128(s1[c]) * m << 17) + m * m * nk[c];
      vk[c] = static_cast<int64_t>((squares - __int128(rho[c]) * nk[c]) >> 16) + static_cast<int64_t>(floors[c]);
      if (nk[c] > 0) vk[c] /= nk[c];
    }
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

}  // namespace vein

int HistogramThreshold(const uint32_t hist[256]) {
  return vein::HistogramThresholdWith(hist, vein::GreyKernels().floorSums);
}
