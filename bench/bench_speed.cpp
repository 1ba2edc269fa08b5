// Speed of the vein core against its plain paths and a word-wide brute force, all measured
// in one run (not a test; nothing here gates anything):
//   - 1:N, strangers' probes against stores of 1,000, 10,000 and 100,000 users: the plain
//     path (before), the fast path on one thread and on every core (after); a brute force
//     of the same templates and shift grid with 64-bit XOR and popcount; and the
//     memory-bound ratio (time per user over the time memcpy needs for the bytes the
//     search reads per user);
//   - 1:1, impostor and genuine probes against a user of six templates;
//   - AES-128 of the record sizes the library packs: table code, AES-NI, OpenSSL;
//   - feature extraction of a 320 x 240 finger image.
// Beside the 1:N figures stands the memory bound of the same run: the time to read the
// bytes the search reads a user (its enrol templates) from the same store, with one core
// and with every core. The kernels each step ran are listed at the top; the kernel level
// can be capped (--level, as KESTRUM_KERNEL_LEVEL does), and --levels runs the whole
// benchmark once at every level the machine has and sets the results side by side.
// Every figure is the fastest of several timed repetitions (what other tenants of a shared
// machine add is never negative), the median of those over the probes: one-thread figures
// on the calling thread's CPU clock, threaded ones on the wall clock.
//
//   kestrum-bench-speed [--quick] [--public] [--level plain|avx2|avx512 | --levels]
#include <immintrin.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <map>
#include <thread>
#include <vector>

#include "core/aes_dispatch.h"
#include "core/grey_kernels.h"
#include "core/kernel_level.h"
#include "core/pixel_sums.h"
#include "core/records.h"
#include "core/search_scan.h"
#include "core/vein_core.h"
#include "bench/bench_public.h"
#include "bench/bench_timing.h"
#include "bench/word_brute_force.h"
#include "tests/core/core2_store.h"
#include "tests/core/generated_features.h"
#include "tests/core/reference/reference.h"
#include "tools/veingen/veingen.h"

using namespace bench_timing;
using namespace core2;
using brute::BruteForceUser;
using brute::Row128;
using brute::RowsFromImage;

namespace {

// Timed lambdas write their results here; the volatile store keeps the work from being dropped as
// unused.
volatile int g_sink;

// Copies two 256 MiB buffers five times and takes the median time. For example, 268435456 bytes in
// 25000 us gives about 10.7e9 bytes per second.
double MemcpyRate() {
  const size_t n = 256u << 20;
  std::vector<uint8_t> a(n, 1), b(n, 2);
  std::vector<double> t;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = Clock::now();
    std::memcpy(b.data(), a.data(), n);
    t.push_back(Us(t0, Clock::now()));
    // Changing one source byte from the previous copy's result ties each copy to the last one, so
    // repeated identical copies can't be merged or dropped.
    a[i] = b[n - 1 - i];
  }
  return n / (Median(t) / 1e6);  // bytes per second
}

// Reads `bytes` bytes of each of `users` records of `slot` bytes from `from` on, summing
// them as 64-bit words (the least work that reads every byte), 32 bytes a load where the
// machine has AVX2.
__attribute__((target("avx2"))) uint64_t ReadUsersAvx2(const uint8_t* store, uint32_t slot, uint32_t from,
                                                      uint32_t users, uint32_t offset, uint32_t bytes) {
  // Two independent 256-bit accumulators take 64 bytes per step, and the tail goes byte by byte
  // into rest. For example, 200 bytes give three 64-byte steps and 8 tail bytes.
  __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
  uint64_t rest = 0;
  for (uint32_t u = from; u < from + users; ++u) {
    const uint8_t* p = store + static_cast<size_t>(u) * slot + offset;
    uint32_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
      a = _mm256_add_epi64(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
      b = _mm256_add_epi64(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
    }
    for (; i < bytes; ++i) rest += p[i];
  }
  // The 32-byte alignment is what the aligned _mm256_store_si256 requires.
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a, b));
  return rest + lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Picks the AVX2 form at run time; otherwise four scalar 64-bit sums over 32-byte steps, with
// memcpy for unaligned loads. The two forms split the tail differently, so their sums can differ,
// but the sum only feeds g_sink.
uint64_t ReadUsers(const uint8_t* store, uint32_t slot, uint32_t from, uint32_t users, uint32_t offset, uint32_t bytes) {
  if (__builtin_cpu_supports("avx2")) return ReadUsersAvx2(store, slot, from, users, offset, bytes);
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (uint32_t u = from; u < from + users; ++u) {
    const uint8_t* p = store + static_cast<size_t>(u) * slot + offset;
    uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
      uint64_t w[4];
      std::memcpy(w, p + i, sizeof w);
      s0 += w[0];
      s1 += w[1];
      s2 += w[2];
      s3 += w[3];
    }
    for (; i < bytes; ++i) s0 += p[i];
  }
  return s0 + s1 + s2 + s3;
}

// The memory bound of a search over the store: the one-core read in microseconds a user
// (CPU clock, the fastest of five), and the read of every user by every core in
// milliseconds (wall clock, the fastest of five).
struct ReadBound {
  double oneCoreUs, allCoresMs;
};
ReadBound MeasureReadBound(const std::vector<uint8_t>& store, uint32_t slot, uint32_t users, uint32_t bytesPerUser,
                           unsigned cores) {
  // Skipping 64 bytes of each slot follows the existing note that the enrol templates come after
  // the record header.
  const uint32_t offset = 64;  // the enrol templates follow the record header
  ReadBound b;
  // The five-repetition time is divided by users to give microseconds per user.
  b.oneCoreUs = Time(5, [&] { g_sink = static_cast<int>(ReadUsers(store.data(), slot, 0, users, offset, bytesPerUser)); }) /
                users;
  b.allCoresMs = TimeWall(5, [&] {
                   std::vector<std::thread> pool;
                   // Ceiling share: 100000 users on 8 cores gives 12500 each, and 10 users on 4
                   // cores gives 3, 3, 3, 1. With more cores than users, the mins give the extra
                   // threads from = users and n = 0, so no count goes negative.
                   const uint32_t share = (users + cores - 1) / cores;
                   for (unsigned t = 0; t < cores; ++t) {
                     const uint32_t from = std::min(users, t * share), n = std::min(users - from, share);
                     // from and n are captured by value because they change with each loop pass.
                     pool.emplace_back([&, from, n] {
                       g_sink = static_cast<int>(ReadUsers(store.data(), slot, from, n, offset, bytesPerUser));
                     });
                   }
                   // The joins sit inside the timed lambda, so the wall time covers thread
                   // start-up and every read.
                   for (auto& t : pool) t.join();
                 }) /
                 1000;
  return b;
}


// Collects the before-and-after rows; vsnprintf cuts any row past 511 characters.
struct Table {
  std::vector<std::string> rows;
  // Format index 2 because the hidden this pointer counts as argument 1; the compiler checks the
  // arguments against fmt.
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    rows.emplace_back(buf);
  }
};

// Cleared whenever a fast path's result differs from the plain path's; printed at the end and also
// handed to public_bench::Run.
bool g_same = true;

void OneToN(GeneratedFeatures& src, bool quick, double bandwidth, Table* summary) {
  const uint32_t pool = quick ? 60 : 250;
  std::vector<std::vector<Feature>> users;
  // Every user has three captures, with ids starting at 100000.
  for (uint32_t u = 0; u < pool; ++u) users.push_back(src.Enrolment(100000 + u, 3));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf("\n## 1:N, strangers' probes (MaxReg 3, MaxUpdate 3; stores of copies of %u generated users, "
              "3 templates each)\n\n",
              pool);
  std::printf("| users | plain us/user | fast 1 thread | fast %u threads | speed-up 1 / %u threads | ms a probe "
              "plain / 1 / %u | brute us/user | fast 1 thread vs brute | store B/user | memcpy-bound ratio 1 "
              "thread | read 1 core us/user | fast 1 thread / read 1 core (goal at 100000 users: at most 4) | read %u cores ms | "
              "fast %u threads / read %u cores (goal at 100000 users: at most 2.5) |\n"
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
              cores, cores, cores, cores, cores, cores);
  const uint32_t sizes[] = {1000, 10000, 100000};
  const auto grid = brute::SearchGrid();
  for (uint32_t n : sizes) {
    // Quick mode drops the 100000-user store.
    if (quick && n > 10000) continue;
    BenchCore lib;
    lib.Init(n, 3, 3);
    const uint32_t slot = VeinCore_UserSlotSize(lib.c());
    // Only the first pool slots are really enrolled; CopyUsers fills the rest with copies. For
    // example, at n = 1000 with a pool of 250, 250 are enrolled and 750 copied.
    for (uint32_t u = 0; u < pool && u < n; ++u) EnrolFeatures(lib.c(), u, users[u]);
    CopyUsers(lib.store.bytes, slot, pool, n);
    lib.Reopen(true);

    std::vector<Feature> probes;
    Feature f;
    // Tries up to 20 stranger ids from 900000 on, keeping 2 probes at 100000 users and 4
    // otherwise; ids that Get can't supply are skipped.
    for (uint32_t i = 0; probes.size() < (n >= 100000 ? 2u : 4u) && i < 20; ++i)
      if (src.Get(900000 + i, 8, &f)) probes.push_back(f);
    const int reps = quick ? 3 : 5;
    std::vector<double> plain, one, all;
    uint64_t bytes = 0;
    for (const Feature& p : probes) {
      SetProbe(lib.c(), p);
      uint32_t idPlain = 0, idOne = 0, idAll = 0;
      VeinSearch rp{}, r1{}, ra{};
      // The counter is reset per probe; the plain path reads the store through the callback that
      // counts bytes.
      lib.store.bytesRead = 0;
      plain.push_back(Time(n >= 100000 ? 1 : reps, [&] {
        // Each repetition starts from the same fresh search record, so every timed search does the
        // same work.
        rp = Record(0);
        idPlain = vein_ref::Search(lib.c(), &rp);
      }));
      // Dividing by the repetition count gives the bytes of one plain search.
      bytes += lib.store.bytesRead / (n >= 100000 ? 1 : reps);
      // One thread for the CPU-clock figure, then every core for the wall-clock figure.
      VeinCore_SetSearchThreads(lib.c(), 1);
      one.push_back(Time(reps, [&] {
        r1 = Record(0);
        idOne = VeinCore_Search(lib.c(), &r1);
      }));
      VeinCore_SetSearchThreads(lib.c(), cores);
      all.push_back(TimeWall(reps, [&] {
        ra = Record(0);
        idAll = VeinCore_Search(lib.c(), &ra);
      }));
      // All three must agree on the id and on every byte of the VeinSearch result.
      if (idPlain != idOne || idPlain != idAll || std::memcmp(&rp, &r1, sizeof rp) || std::memcmp(&rp, &ra, sizeof rp))
        g_same = false;
    }
    // Brute force per user, over a sample of users.
    Row128 probeRows[kH];
    // ProbeImage still holds the last probe set, so the brute force runs that probe.
    RowsFromImage(lib.c()->ProbeImage, probeRows);
    // The first 40 slots are enrolled users, since the pool is at least 60.
    const int sample = 40;
    const double bruteUs = Time(3, [&] {
      for (int u = 0; u < sample; ++u)
        g_sink = BruteForceUser(probeRows, lib.store.bytes.data() + static_cast<size_t>(u) * slot, 3, grid, 96, 56,
                                12, 8);
    }) / sample;
    // Per-user microseconds: for example, 50000 us for 10000 users gives 5 us a user.
    const double p = Median(plain) / n, o = Median(one) / n, a = Median(all) / n;
    // Averaged over probes, then users: for example, 4 probes reading 40000000 bytes in all from
    // 10000 users gives 1000 B a user.
    const double bytesPerUser = static_cast<double>(bytes) / probes.size() / n;
    // Time to memcpy one user's bytes at the measured rate: 1000 B at 1e10 B/s gives 0.1 us.
    const double copyUs = bytesPerUser / bandwidth * 1e6;
    // The byte count is truncated to a whole number here.
    const ReadBound read = MeasureReadBound(lib.store.bytes, slot, n, static_cast<uint32_t>(bytesPerUser), cores);
    const double allMs = Median(all) / 1000;
    std::printf("| %u | %.3f | %.3f | %.3f | %.1fx / %.1fx | %.1f / %.1f / %.1f | %.2f | %.1fx | %.0f | %.1f | %.3f | "
                "%.1f | %.2f | %.1f |\n",
                n, p, o, a, p / o, p / a, Median(plain) / 1000, Median(one) / 1000, allMs, bruteUs, bruteUs / o,
                bytesPerUser, o / copyUs, read.oneCoreUs, o / read.oneCoreUs, read.allCoresMs, allMs / read.allCoresMs);
    summary->Add("| 1:N stranger, %u users, 1 thread (ms a probe) | %.2f | %.2f | %.1fx |", n, Median(plain) / 1000,
                 Median(one) / 1000, p / o);
    summary->Add("| 1:N stranger, %u users, %u threads (ms a probe) | %.2f | %.2f | %.1fx |", n, cores,
                 Median(plain) / 1000, allMs, p / a);
    // The goals are set where the store is far larger than the caches; smaller stores are
    // read from the caches, and their ratios only show the trend.
    const bool goal = n >= 100000;
    // Both columns divide by the same one-core read, so before and after are compared against the
    // same bound.
    summary->Add("| 1:N stranger, %u users, 1 thread / one-core read of its bytes (ratio%s) | %.1f | %.1f | |", n,
                 goal ? ", goal at most 4" : "", p / read.oneCoreUs, o / read.oneCoreUs);
    summary->Add("| 1:N stranger, %u users, %u threads / %u-core read of its bytes (ratio%s) | %.1f | %.1f | |", n,
                 cores, cores, goal ? ", goal at most 2.5" : "", Median(plain) / 1000 / read.allCoresMs,
                 allMs / read.allCoresMs);
  }
  std::printf("\nOne-thread columns: CPU time of the calling thread; %u threads: wall time (on a loaded machine "
              "the threads share whatever the scheduler gives this process).\n", cores);
  std::printf("plain: the search as it was (store read through the callback). fast: templates read in place from "
              "the memory store. brute: the probe's centre window against every template at every origin of the "
              "same shift grid, 64-bit XOR and popcount, no pruning. memcpy-bound ratio: time per user over the "
              "time to memcpy the bytes the search reads per user (store B/user, at the memcpy rate measured "
              "above). read 1 core: the same bytes of every user of this store summed as 64-bit words by one "
              "thread (CPU clock); read %u cores: all users' bytes so read by %u threads (wall clock).\n", cores,
              cores);
}

// Each of 6 to 20 users is enrolled with six captures. The genuine probe is capture 9 of the same
// id, the impostor capture 8 of id 5000 + u; a user is skipped if either is missing.
void OneToOne(GeneratedFeatures& src, bool quick, Table* summary) {
  BenchCore lib;
  const uint32_t users = quick ? 8 : 20;
  lib.Init(users, 6, 6);
  for (uint32_t u = 0; u < users; ++u) EnrolFeatures(lib.c(), u, src.Enrolment(10 + u, 6));
  lib.Reopen(true);
  std::vector<double> gPlain, gFast, iPlain, iFast;
  const auto grid = brute::VerifyGrid();
  Row128 probeRows[kH];
  std::vector<double> brute;
  for (uint32_t u = 0; u < users; ++u) {
    Feature genuine, impostor;
    if (!src.Get(10 + u, 9, &genuine) || !src.Get(5000 + u, 8, &impostor)) continue;
    for (int kind = 0; kind < 2; ++kind) {
      SetProbe(lib.c(), kind == 0 ? genuine : impostor);
      VeinSearch a{}, b{};
      uint32_t ia = 0, ib = 0;
      const double tp = Time(5, [&] {
        // User u is claimed by id u + 1.
        a = Record(u + 1);
        // Search ranges of 16 and 24, as the table heading states.
        ia = vein_ref::Verify(lib.c(), &a, 16, 24);
      });
      const double tf = Time(5, [&] {
        b = Record(u + 1);
        ib = VeinCore_Verify(lib.c(), &b, 16, 24);
      });
      if (ia != ib || std::memcmp(&a, &b, sizeof a)) g_same = false;
      (kind == 0 ? gPlain : iPlain).push_back(tp);
      (kind == 0 ? gFast : iFast).push_back(tf);
    }
    // Built after the loop, so the brute force runs the last probe set, the impostor.
    RowsFromImage(lib.c()->ProbeImage, probeRows);
    const uint8_t* record = lib.store.bytes.data() + static_cast<size_t>(u) * VeinCore_UserSlotSize(lib.c());
    brute.push_back(Time(3, [&] { g_sink = BruteForceUser(probeRows, record, 6, grid, 96, 56, 12, 8); }));
  }
  std::printf("\n## 1:1, one user of 6 templates, search ranges 16 x 24\n\n| probe | plain us | fast us | speed-up | "
              "brute us | fast vs brute |\n|---|---|---|---|---|---|\n");
  // One brute median serves both rows, since it doesn't depend on the probe kind.
  const double b = Median(brute);
  std::printf("| impostor | %.1f | %.1f | %.1fx | %.1f | %.1fx |\n", Median(iPlain), Median(iFast),
              Median(iPlain) / Median(iFast), b, b / Median(iFast));
  std::printf("| genuine | %.1f | %.1f | %.1fx | %.1f | %.1fx |\n", Median(gPlain), Median(gFast),
              Median(gPlain) / Median(gFast), b, b / Median(gFast));
  summary->Add("| 1:1 impostor (us) | %.1f | %.1f | %.1fx |", Median(iPlain), Median(iFast),
               Median(iPlain) / Median(iFast));
  summary->Add("| 1:1 genuine (us) | %.1f | %.1f | %.1fx |", Median(gPlain), Median(gFast),
               Median(gPlain) / Median(gFast));
}

void Aes(Table* summary) {
  std::printf("\n## AES-128 (ECB), MB/s\n\n| bytes | table | AES-NI | OpenSSL EVP | AesEncrypt (packing call) |\n"
              "|---|---|---|---|---|\n");
  uint8_t key[16];
  // A fixed key; 176 bytes hold the eleven 16-byte AES-128 round keys.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  uint8_t schedule[176];
  Aes128ExpandKey(key, schedule);
  const bool ni = vein::AesNiAvailable();
  // Each length is a multiple of 16 (69, 1013 and 1363 blocks), so len / 16 blocks covers every
  // byte.
  for (size_t len : {size_t(1104), size_t(16208), size_t(21808)}) {
    std::vector<uint8_t> in(len, 0x5A), out(len + 64);
    const int reps = 200;
    // Bytes per microsecond equals MB/s: 16208 x 200 bytes in 5000 us gives about 648 MB/s.
    auto mbps = [&](double us) { return len * reps / us; };
    const double tTable = Time(5, [&] {
      for (int r = 0; r < reps; ++r) vein::Aes128EcbEncryptTable(schedule, in.data(), out.data(), len / 16);
    });
    // Timed only where AES-NI exists; otherwise it stays 0 and the row prints n/a.
    const double tNi = ni ? Time(5, [&] {
      for (int r = 0; r < reps; ++r) vein::Aes128EcbEncryptNi(schedule, in.data(), out.data(), len / 16);
    })
                          : 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
    // With padding off, the whole-block input is encrypted with no padding block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    const double tSsl = Time(5, [&] {
      int outl = 0;
      for (int r = 0; r < reps; ++r) EVP_EncryptUpdate(ctx, out.data(), &outl, in.data(), static_cast<int>(len));
    });
    EVP_CIPHER_CTX_free(ctx);
    const double tCall = Time(5, [&] {
      int32_t n = 0;
      // AesEncrypt gets len - 8 input bytes, for example 16200 of 16208, while the MB/s figure
      // still counts len.
      for (int r = 0; r < reps; ++r) AesEncrypt(out.data(), &n, in.data(), static_cast<uint32_t>(len - 8));
    });
    std::printf("| %zu | %.0f | %s | %.0f | %.0f |\n", len, mbps(tTable), ni ? std::to_string(int(mbps(tNi))).c_str() : "n/a",
                mbps(tSsl), mbps(tCall));
    // Only the 16208-byte row goes into the summary, with the ratio table time over packing-call
    // time.
    if (len == 16208)
      summary->Add("| AES-128, %zu-byte record (MB/s) | %.0f | %.0f | %.1fx |", len, mbps(tTable), mbps(tCall),
                   tTable / tCall);
  }
}

void Extraction(Table* summary) {
  // Two separate cores, so each path fills its own ProbeImage and the two can be compared.
  OneUserCore a(nullptr), b(nullptr);
  VeinCoreContext* ca = a.c();
  VeinCoreContext* cb = b.c();
  std::vector<double> tp, tf;
  for (uint32_t i = 0; i < 12; ++i) {
    const veingen::GreyImage img = veingen::RenderFinger(700 + i, i % 4);
    uint16_t ra = 0, rb = 0;
    tp.push_back(Time(5, [&] {
      ra = vein_ref::ImageToFeature(ca, img.pixels.data(), static_cast<uint16_t>(img.width),
                                    static_cast<uint16_t>(img.height), nullptr);
    }));
    tf.push_back(Time(5, [&] {
      rb = VeinCore_ImageToFeature(cb, img.pixels.data(), static_cast<uint16_t>(img.width),
                                   static_cast<uint16_t>(img.height), nullptr);
    }));
    // Both the return values and the feature bytes must match.
    if (ra != rb || std::memcmp(ca->ProbeImage, cb->ProbeImage, kVeinFeatureBytes)) g_same = false;
  }
  std::printf("\n## Feature extraction, 320 x 240 generated finger images\n\n| plain us | fast us (goal at most 400) "
              "| speed-up |\n|---|---|---|\n| %.0f | %.0f | %.1fx |\n",
              Median(tp), Median(tf), Median(tp) / Median(tf));
  summary->Add("| feature extraction (us an image) | %.0f | %.0f | %.1fx |", Median(tp), Median(tf),
               Median(tp) / Median(tf));
}


// The kernels each step runs at the active level.
void PrintKernels() {
  // Reports the active level and the machine's level, which can differ when the level is capped.
  const vein::KernelLevel level = vein::ActiveKernelLevel();
  const bool avx2 = level >= vein::kKernelAvx2;
  std::printf("\n## Kernels (level %s; the machine has %s)\n\n| step | kernel |\n|---|---|\n",
              vein::KernelLevelName(level), vein::KernelLevelName(vein::MachineKernelLevel()));
  std::printf("| extraction: line filter | %s |\n", avx2 ? "avx2" : "portable");
  std::printf("| extraction: smoothing, histogram threshold | %s |\n", vein::GreyKernels().name);
  std::printf("| quality check, window sums | %s |\n", vein::PixelSums().name);
  std::printf("| 1:N statistic range of a template | %s |\n",
              vein::StatRangeForm() == vein::StatRangePortable ? "portable" : "avx2");
  std::printf("| 1:N prefilter of the first two sampled phases, with its template lanes | %s |\n",
              vein::WideGridPrefilter().name);
  std::printf("| 1:1 sample lanes of a template | %s |\n", vein::WideGridLaneBuilder() ? "avx2" : "sample masks");
  std::printf("| 1:1 prefilter of sixteen shifts | %s |\n", vein::VerifyShiftPrefilter() ? "avx2" : "sample masks");
  std::printf("| feature bits to pixels | %s |\n", vein::UnpackBitsForm().name);
  std::printf("| learning: pixels to feature bits, block statistics | word-wide, prefix sums |\n");
  std::printf("| AES-128 of packed records | %s |\n", vein::AesNiAvailable() ? "aes-ni" : "table");
}

// --levels: the whole benchmark once at every level the machine has, each run's own report,
// then the "after" column of each run side by side.
int RunLevels(const char* self, bool quick, bool publicOnly) {
  std::vector<std::string> names;
  std::vector<std::map<std::string, std::string>> after;
  std::vector<std::string> order;
  // Runs this program as a child once for each level, from plain up to the machine's.
  for (int l = vein::kKernelPlain; l <= vein::MachineKernelLevel(); ++l) {
    const std::string name = vein::KernelLevelName(static_cast<vein::KernelLevel>(l));
    const std::string command = std::string("'") + self + "' --level " + name + (quick ? " --quick" : "") +
                                (publicOnly ? " --public" : "");
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
      std::fprintf(stderr, "kestrum-bench-speed: cannot run %s\n", command.c_str());
      return 1;
    }
    std::printf("\n# Level %s\n", name.c_str());
    names.push_back(name);
    after.emplace_back();
    char line[1024];
    bool summary = false;
    while (std::fgets(line, sizeof line, child)) {
      std::fputs(line, stdout);
      std::string row(line);
      // Only rows after the "## Before and after" heading are taken, and its header row is
      // skipped.
      if (row.rfind("## Before and after", 0) == 0) summary = true;
      if (!summary || row.rfind("| ", 0) != 0 || row.rfind("| measure", 0) == 0) continue;
      // | measure | before | after | ratio |
      std::vector<std::string> cells;
      // Splits at bars: "| a | b | c | d |" gives " a ", " b ", " c ", " d ", and the text after
      // the last bar is dropped. Keys keep their spaces.
      size_t at = 1;
      for (size_t bar; (bar = row.find('|', at)) != std::string::npos; at = bar + 1) cells.push_back(row.substr(at, bar - at));
      if (cells.size() < 3) continue;
      // Row order comes only from the plain run, so a measure that only higher levels print is not
      // listed.
      if (!after.back().count(cells[0]) && l == vein::kKernelPlain) order.push_back(cells[0]);
      after.back()[cells[0]] = cells[2];
    }
    // A child that exits with an error ends the whole run with status 1.
    if (pclose(child) != 0) return 1;
  }
  std::printf("\n# Every level side by side (the \"after\" figures)\n\n| measure |");
  for (const std::string& n : names) std::printf(" %s |", n.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < names.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const std::string& m : order) {
    std::printf("|%s|", m.c_str());
    // A measure a level didn't report prints as a blank cell.
    for (const auto& a : after) std::printf("%s|", a.count(m) ? a.at(m).c_str() : " ");
    std::printf("\n");
  }
  return 0;
}

constexpr const char* kUsage = "usage: kestrum-bench-speed [--quick] [--public] [--level plain|avx2|avx512 | --levels]";

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, publicOnly = false, levels = false;
  const char* level = nullptr;
  // --level takes the next argument; at the end of the list, it falls through to the usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      std::printf("%s\n  --quick   smaller stores and fewer repetitions\n  --public  the NQ_Verify rows alone\n"
                  "  --level   run the kernels of that level (at most the machine's)\n"
                  "  --levels  run once at every level the machine has, side by side\n",
                  kUsage);
      return 0;
    }
    if (a == "--quick") {
      quick = true;
    } else if (a == "--public") {
      publicOnly = true;
    } else if (a == "--levels") {
      levels = true;
    } else if (a == "--level" && i + 1 < argc) {
      level = argv[++i];
    } else {
      std::fprintf(stderr, "%s\n", kUsage);
      return 2;
    }
  }
  if (level) {
    // The name must match one of the levels plain to avx512, and --level together with --levels is
    // refused.
    int wanted = -1;
    for (int l = vein::kKernelPlain; l <= vein::kKernelAvx512; ++l)
      if (std::strcmp(level, vein::KernelLevelName(static_cast<vein::KernelLevel>(l))) == 0) wanted = l;
    if (wanted < 0 || levels) {
      std::fprintf(stderr, "%s\n", kUsage);
      return 2;
    }
    // A level above the machine's can't be requested.
    if (wanted > vein::MachineKernelLevel()) {
      std::fprintf(stderr, "kestrum-bench-speed: this machine has no %s (at most %s)\n", level,
                   vein::KernelLevelName(vein::MachineKernelLevel()));
      return 2;
    }
    // Before the first kernel is chosen.
    setenv("KESTRUM_KERNEL_LEVEL", level, 1);
  }
  // When --levels is given, every figure comes from the child runs and nothing is measured here.
  if (levels) return RunLevels(argv[0], quick, publicOnly);
  // Measured first, because OneToN uses it for the memcpy-bound ratio.
  const double bandwidth = MemcpyRate();
  std::printf("# Vein core speed%s: %u cores, memcpy %.2f GB/s, kernel level %s\n", quick ? " (quick)" : "",
              std::thread::hardware_concurrency(), bandwidth / 1e9, vein::KernelLevelName(vein::ActiveKernelLevel()));
  PrintKernels();
  GeneratedFeatures src;
  Table summary;
  // --public: the NQ_Verify rows alone.
  const bool all = !publicOnly;
  // Summary rows appear in call order: 1:N, 1:1, NQ_Verify, AES, extraction.
  if (all) OneToN(src, quick, bandwidth, &summary);
  if (all) OneToOne(src, quick, &summary);
  // Runs even with --public, and clears g_same if any of its checks disagree.
  public_bench::Run(src, quick, &summary.rows, &g_same);
  if (all) Aes(&summary);
  if (all) Extraction(&summary);
  std::printf("\n## Before and after\n\n| measure | before (plain path) | after | ratio |\n|---|---|---|---|\n");
  for (const std::string& row : summary.rows) std::printf("%s\n", row.c_str());
  std::printf("\nresults of the fast paths identical to the plain paths: %s\n", g_same ? "yes" : "NO");
  return 0;
}
