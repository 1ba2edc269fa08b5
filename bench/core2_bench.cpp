// Benchmark of the vein core's matchers (not a test): 1:1 and 1:N times per probe beside a
// word-wide brute-force baseline measured in the same run, store bytes read per user against the
// machine's memcpy rate, and accuracy on generated fingers. Prints one table per part.
//
//   kestrum-bench-core2 [--quick]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/word_brute_force.h"
#include "core/vein_core.h"
#include "tests/core/core2_fingers.h"
#include "tests/core/core2_store.h"
#ifdef KESTRUM_HAVE_VEINGEN
#include "tests/core/generated_features.h"
#include "tools/veingen/veingen.h"
#endif

using namespace core2;
using Clock = std::chrono::steady_clock;

namespace {

// Converts the span between two steady-clock points into fractional milliseconds; every timing in
// this benchmark goes through it.
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Features of generated fingers: finger images of tools/veingen through the image-to-
// feature pipeline when the generator is built, else hand-made features.
class FeatureSource {
 public:
  // Chosen at compile time, so table headings name the same feature source as the one Get, GetHard
  // and Enrolment use.
  static const char* Name() {
#ifdef KESTRUM_HAVE_VEINGEN
    return "generated finger images (tools/veingen) through the image-to-feature pipeline";
#else
    return "hand-made vein features";
#endif
  }
  // False when the pipeline refuses the image.
  bool Get(uint32_t finger, uint32_t capture, Feature* out) {
#ifdef KESTRUM_HAVE_VEINGEN
    // Can return false, and every caller then skips that probe instead of counting it.
    return gen_.Get(finger, capture, out);
#else
    *out = HandMade(finger, capture);
    return true;
#endif
  }
  // A harder capture: larger shift and rotation, more blur and noise, other brightness.
  bool GetHard(uint32_t finger, uint32_t k, Feature* out) {
#ifdef KESTRUM_HAVE_VEINGEN
    // The parity of k picks the sign s, which flips the direction of shift, rotation and
    // brightness together. For example, finger 3 and k 9 give s 1, shiftX 4 + 12 % 6 = 4, shiftY
    // -(2 + 18 % 5) = -5 and rotationDeg 1 + 21 % 3 = 1.
    veingen::Capture cap;
    const int s = (k & 1) ? 1 : -1;
    cap.shiftX = s * (4.0 + (finger + k) % 6);
    cap.shiftY = -s * (2.0 + (finger * 3 + k) % 5);
    cap.rotationDeg = s * (1.0 + (finger + 2 * k) % 3);
    cap.blurSigma = 1.2;
    cap.noiseSigma = 6;
    cap.brightness = s * 15;
    return gen_.Get(finger, cap, out);
#else
    *out = Finger(finger).Capture((k & 1) ? 4 : -4, (k & 1) ? -3 : 3, 77 + k, 0.08);
    return true;
#endif
  }
  // The first n features of captures 0 to 7.
  std::vector<Feature> Enrolment(uint32_t finger, size_t n) {
#ifdef KESTRUM_HAVE_VEINGEN
    return gen_.Enrolment(finger, n);
#else
    std::vector<Feature> v;
    // Stops at 8 captures, so asking for more than 8 returns only 8 features and never reaches the
    // probe indexes.
    for (uint32_t k = 0; k < 8 && v.size() < n; ++k) v.push_back(HandMade(finger, k));
    return v;
#endif
  }

 private:
#ifdef KESTRUM_HAVE_VEINGEN
  GeneratedFeatures gen_;
#else
  static Feature HandMade(uint32_t finger, uint32_t capture) {
    // The shift cycles through -2..2 in x and -1..1 in y with the capture index. Capture 3 gives
    // (1, -1) and capture 7 gives (0, 0).
    return Finger(finger).Capture(static_cast<int>(capture % 5) - 2, static_cast<int>(capture % 3) - 1, capture, 0.02);
  }
#endif
};

// Enrolment captures use indexes below 8, probes 8 and above.
constexpr uint32_t kProbeCapture = 8;

// The word-wide brute force of the matchers' shift grids (bench/word_brute_force.h).
int BruteForceUser(const uint8_t* probe, const uint8_t* record, int templates, bool search) {
  // Both grids are built once, on the first call, and reused by every later call. The flag only
  // picks which of the two is passed.
  static const auto searchGrid = brute::SearchGrid(), verifyGrid = brute::VerifyGrid();
  brute::Row128 rows[kH];
  // Splits the probe image into kH rows of 128 bits, the form the brute force compares against the
  // record.
  brute::RowsFromImage(probe, rows);
  return brute::BruteForceUser(rows, record, templates, search ? searchGrid : verifyGrid, 96, 56, 12, 8);
}

double MemcpyRate() {
  // A 256 MiB buffer, copied three times; only the fastest copy counts.
  const size_t n = 256u << 20;
  std::vector<uint8_t> a(n, 1), b(n, 2);
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), n);
    const auto t1 = Clock::now();
    best = std::min(best, Ms(t0, t1));
    // Changes one source byte between copies, using a byte of the destination, so the copies don't
    // all move identical data.
    a[i] = b[n - 1 - i];
  }
  // A fastest copy of 50 ms gives 268435456 / 0.05, about 5.4e9 bytes per second.
  return n / (best / 1000.0);  // bytes per second
}

// Writes to a volatile must happen, so the brute-force results stored here keep those calls' work
// in the timings.
volatile int g_sink;

void Row(const char* what, double ours, double base, const char* unit) {
  // The speed-up column is base / ours, so a value above 1 means the core is faster.
  std::printf("| %-44s | %12.4f | %12.4f | %8.1fx | %-5s |\n", what, ours, base, base / ours, unit);
}

void OneToOne(FeatureSource& src, bool quick) {
  BenchCore lib;
  const uint32_t users = quick ? 20 : 50;
  lib.Init(users, 6, 6);
  // Store slot u holds finger 10 + u, and the matcher reports it as id u + 1. That is why Record(u
  // + 1) is the claim and a return of u + 1 counts as accepted.
  for (uint32_t u = 0; u < users; ++u) EnrolFeatures(lib.c(), u, src.Enrolment(10 + u, 6));
  const int probes = quick ? 10 : 40;
  double genuine = 0, impostor = 0, brute = 0;
  int accepted = 0, refused = 0, tried = 0;
  for (int i = 0; i < probes; ++i) {
    // Probes cycle over the users. With these counts, probes never exceed users, so i / users is 0
    // and every genuine probe is capture 8.
    const uint32_t u = static_cast<uint32_t>(i) % users;
    Feature probe, other;
    // Finger 5000 + i is never enrolled, so it serves as the impostor. The pair is dropped if
    // either capture is refused, which keeps tried the same for both rows.
    if (!src.Get(10 + u, kProbeCapture + i / users, &probe) || !src.Get(5000 + i, kProbeCapture, &other)) continue;
    ++tried;
    SetProbe(lib.c(), probe);
    VeinSearch r = Record(u + 1);
    auto t0 = Clock::now();
    accepted += VeinCore_Verify(lib.c(), &r, 16, 24) == u + 1;
    auto t1 = Clock::now();
    genuine += Ms(t0, t1);
    // User u's record starts u whole slots into the store's bytes, the same layout the core reads.
    const uint8_t* record = lib.store.bytes.data() + static_cast<size_t>(u) * VeinCore_UserSlotSize(lib.c());
    t0 = Clock::now();
    g_sink = BruteForceUser(lib.c()->ProbeImage, record, 6, false);
    t1 = Clock::now();
    brute += Ms(t0, t1);
    SetProbe(lib.c(), other);
    r = Record(u + 1);
    t0 = Clock::now();
    // An impostor counts as refused only when Verify returns 0.
    refused += VeinCore_Verify(lib.c(), &r, 16, 24) == 0;
    t1 = Clock::now();
    impostor += Ms(t0, t1);
  }
  // Prints nothing when every probe pair was dropped, which also avoids dividing by zero.
  if (tried == 0) return;
  std::printf("\n1:1 verification on %s, user of 6 templates, search ranges 16 x 24 (%d genuine probes, %d "
              "accepted; %d impostor probes, %d refused)\n\n",
              FeatureSource::Name(), tried, accepted, tried, refused);
  std::printf("| %-44s | %12s | %12s | %9s | %-5s |\n", "measure", "core", "brute force", "speed-up", "unit");
  std::printf("|----------------------------------------------|--------------|--------------|-----------|-------|\n");
  Row("verify, genuine probe", genuine / tried, brute / tried, "ms");
  // Compared against the same brute-force time, measured once per genuine probe.
  Row("verify, impostor probe (no early accept)", impostor / tried, brute / tried, "ms");
}

// A store of n users filled from a pool of distinct hand-made users (copied slot by slot,
// each copy stamped with its own index).
void FillStore(BenchCore& lib, uint32_t n, const std::vector<std::vector<Feature>>& poolFeatures) {
  lib.Init(n, 3, 3);
  const uint32_t pool = static_cast<uint32_t>(poolFeatures.size());
  const uint32_t slot = VeinCore_UserSlotSize(lib.c());
  // Only the first pool slots are enrolled through the core. CopyUsers fills the rest of the store
  // from them.
  for (uint32_t u = 0; u < pool && u < n; ++u) EnrolFeatures(lib.c(), u, poolFeatures[u]);
  CopyUsers(lib.store.bytes, slot, pool, n);
  // Reopens after the raw copy so the core picks up the copied users' counts.
  lib.Reopen();  // the copies' counts; the search still reads templates through the callback
}

void OneToN(FeatureSource& src, bool quick, double bandwidth) {
  const uint32_t pool = quick ? 100 : 250;
  std::vector<std::vector<Feature>> poolFeatures;
  for (uint32_t u = 0; u < pool; ++u) poolFeatures.push_back(src.Enrolment(100000 + u, 3));
  std::printf("\n1:N identification on %s, MaxReg 3 and MaxUpdate 3 (the library's setting for large "
              "libraries), stores filled with copies of %u distinct users\n\n",
              FeatureSource::Name(), pool);
  std::printf("| %-10s | %-22s | %12s | %12s | %12s | %9s | %12s | %12s |\n", "users", "probe", "core ms/probe",
              "core us/user", "brute us/user", "speed-up", "store B/user", "memcpy us/user");
  std::printf("|------------|------------------------|--------------|--------------|--------------|-----------|"
              "--------------|--------------|\n");
  const uint32_t sizes[] = {1000, 10000, 100000};
  for (uint32_t n : sizes) {
    if (quick && n > 10000) continue;
    BenchCore lib;
    FillStore(lib, n, poolFeatures);
    // Brute force per user, measured over a sample of users.
    const uint32_t slot = VeinCore_UserSlotSize(lib.c());
    // The brute force is timed with a fixed probe, the first enrolment feature of pool user 0.
    SetProbe(lib.c(), poolFeatures[0][0]);
    const int sample = 20;
    auto t0 = Clock::now();
    for (int u = 0; u < sample; ++u)
      g_sink = BruteForceUser(lib.c()->ProbeImage, lib.store.bytes.data() + static_cast<size_t>(u) * slot, 3, true);
    // Milliseconds over 20 users, times 1000 and divided by 20, gives microseconds per user.
    const double bruteUs = Ms(t0, Clock::now()) * 1000.0 / sample;

    // Larger stores get fewer probes, to keep the run time bounded.
    const int probes = n >= 100000 ? 2 : n >= 10000 ? 4 : 10;
    for (int kind = 0; kind < 2; ++kind) {
      double total = 0;
      uint64_t bytes = 0;
      int right = 0;
      int tried = 0;
      for (int i = 0; i < probes; ++i) {
        // Spreads the targets over the pool. With a pool of 250, probe 1 targets (137 + 125) % 250
        // = 12.
        const uint32_t target = static_cast<uint32_t>(137 * i + pool / 2) % pool;
        Feature probe;
        // In kind 0, fingers from 900000 are outside the pool and should be refused. In kind 1,
        // the probe is a fresh capture of the pool finger at target.
        if (!src.Get(kind == 0 ? 900000 + i : 100000 + target, kProbeCapture, &probe)) continue;
        ++tried;
        SetProbe(lib.c(), probe);
        VeinSearch r = Record(0);
        // Reset before each search, so bytes adds up only what each search read through the store
        // callback.
        lib.store.bytesRead = 0;
        t0 = Clock::now();
        const uint32_t id = VeinCore_Search(lib.c(), &r);
        total += Ms(t0, Clock::now());
        bytes += lib.store.bytesRead;
        // Slot target and its copies, every pool slots apart, all hold the same finger. So any id
        // with (id - 1) % pool == target counts as found.
        right += kind == 0 ? id == 0 : (id != 0 && (id - 1) % pool == target);
      }
      if (tried == 0) continue;
      const double perProbe = total / tried;
      // For example, 5 ms per probe over 10000 users gives 0.5 us per user.
      const double perUser = perProbe * 1000.0 / n;
      const double bytesPerUser = static_cast<double>(bytes) / tried / n;
      char label[64];
      std::snprintf(label, sizeof label, "%s %d/%d", kind == 0 ? "impostor, refused" : "genuine, found", right, tried);
      // The last column is the time to copy the bytes read per user at the measured memcpy rate,
      // in microseconds.
      std::printf("| %10u | %-22s | %12.2f | %12.3f | %12.1f | %8.0fx | %12.0f | %12.3f |\n", n, label, perProbe,
                  perUser, bruteUs, bruteUs / perUser, bytesPerUser, bytesPerUser / bandwidth * 1e6);
    }
  }
  std::printf("\nbrute us/user: the probe's centre window against every template at every origin of the search "
              "grid, 64-bit XOR and popcount, measured over 20 users; a brute-force probe of the store takes that "
              "times the users. store B/user: bytes the search read through the store callback per user; memcpy "
              "us/user: the time to copy them at the measured memcpy rate. Genuine probes end at the first rule "
              "hit (the pool's copies and the most-recently-matched order put the user early), so their per-user "
              "figure is the probe time spread over the store.\n");
}

// Accuracy: genuine and impostor 1:1 attempts per security level, and the equal-error
// rate over a sweep of custom thresholds.
struct Attempt {
  Feature probe;
  // The id claimed in the 1:1 attempt, which is an enrolled slot + 1.
  uint32_t claim;
  bool genuine;
};

void Accuracy(FeatureSource& src, bool quick) {
  const uint32_t fingers = quick ? 20 : 40;
  BenchCore lib;
  lib.Init(fingers, 6, 6);
  std::vector<Attempt> attempts;
  const char* source = FeatureSource::Name();
  for (uint32_t u = 0; u < fingers; ++u) EnrolFeatures(lib.c(), u, src.Enrolment(7000 + u, 3));
  for (uint32_t u = 0; u < fingers; ++u) {
    // Four probe captures per finger. Captures 8 and 9 are ordinary, and 10 and 11 come from
    // GetHard.
    for (uint32_t k = kProbeCapture; k < kProbeCapture + 4; ++k) {
      Feature f;
      // Half the probes are ordinary captures, half harder ones.
      if (!(k < kProbeCapture + 2 ? src.Get(7000 + u, k, &f) : src.GetHard(7000 + u, k, &f))) continue;
      attempts.push_back({f, u + 1, true});
      // Each probe is also claimed as two other fingers. With 20 fingers and u 19, the genuine
      // claim is 20 and the impostor claims are 1 and 7.
      attempts.push_back({f, (u + 1) % fingers + 1, false});
      attempts.push_back({f, (u + 7) % fingers + 1, false});
    }
  }
  int genuineN = 0, impostorN = 0;
  // Counts both kinds, for use as the denominators of the rates below.
  for (const Attempt& a : attempts) (a.genuine ? genuineN : impostorN)++;

  std::printf("\nAccuracy on %s: %u fingers enrolled with 3 captures, %d genuine and %d impostor 1:1 attempts "
              "(half of the probes with larger shift, rotation, blur and noise)\n\n",
              source, fingers, genuineN, impostorN);
  std::printf("| %-28s | %12s | %12s |\n", "security level (ScoreTh/OverlapTh)", "genuine acc.", "impostor acc.");
  std::printf("|------------------------------|--------------|--------------|\n");
  for (uint8_t level = 0; level < 5; ++level) {
    // Sets the level, whose ScoreTh and OverlapTh entries are printed beside the results.
    VeinCore_SetSecurity(lib.c(), level);
    int ga = 0, ia = 0;
    for (const Attempt& a : attempts) {
      SetProbe(lib.c(), a.probe);
      VeinSearch r = Record(a.claim);
      const bool ok = VeinCore_Verify(lib.c(), &r, 16, 24) == a.claim;
      (a.genuine ? ga : ia) += ok;
    }
    char label[64];
    std::snprintf(label, sizeof label, "%d (%d/%d)", level, lib.c()->ScoreTh[level], lib.c()->OverlapTh[level]);
    std::printf("| %-28s | %11.1f%% | %11.1f%% |\n", label, 100.0 * ga / genuineN, 100.0 * ia / impostorN);
  }
  // Equal-error rate: custom thresholds Z (score) and A = Z + 18 (overlap), mode 0x97.
  double eer = 100, eerZ = 0, bestGap = 1e9;
  // Steps of 10 in quick mode and 5 otherwise, from 10 to 90.
  for (int z = 10; z <= 90; z += quick ? 10 : 5) {
    int fa = 0, fr = 0;
    for (const Attempt& a : attempts) {
      SetProbe(lib.c(), a.probe);
      VeinSearch r = Record(a.claim);
      r.Mode = 0x97;
      r.CustomScore = static_cast<uint8_t>(z);
      // The overlap threshold is capped at 100, so z 90 uses 100 rather than 108.
      r.CustomOverlap = static_cast<uint8_t>(std::min(z + 18, 100));
      const bool ok = VeinCore_Verify(lib.c(), &r, 16, 24) == a.claim;
      if (a.genuine && !ok) ++fr;
      if (!a.genuine && ok) ++fa;
    }
    const double far = 100.0 * fa / impostorN, frr = 100.0 * fr / genuineN;
    // Keeps the threshold where the false-accept and false-reject rates are closest and reports
    // their mean. The strict < keeps the lowest z on a tie.
    if (std::abs(far - frr) < bestGap) {
      bestGap = std::abs(far - frr);
      eer = (far + frr) / 2;
      eerZ = z;
    }
  }
  std::printf("\nequal-error rate: %.1f%% (custom thresholds Z %.0f, A Z + 18, where the false-accept and "
              "false-reject rates are closest)\n",
              eer, eerZ);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is checked. Anything other than --quick runs the full benchmark.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  // Measured before any core is built, and passed to OneToN for its memcpy column.
  const double bandwidth = MemcpyRate();
  std::printf("Vein core benchmark%s. memcpy rate of this machine: %.2f GB/s\n", quick ? " (quick)" : "",
              bandwidth / 1e9);
  FeatureSource src;
  // Each part builds its own BenchCore, so the parts share only the feature source.
  OneToOne(src, quick);
  OneToN(src, quick, bandwidth);
  Accuracy(src, quick);
  return 0;
}
