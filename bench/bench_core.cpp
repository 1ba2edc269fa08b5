// kestrum_bench_core [seconds per figure]: feature extraction per image and pack/unpack
// throughput, each as a time and as a ratio to a plain baseline of the same run (a 3 x 3
// box filter over the same image; a copy with a byte sum over the same payload).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/vein_core.h"
#include "tools/veingen/veingen.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each timed lambda stores a result here, and the volatile write keeps the compiler from dropping
// the measured work as unused.
volatile uint32_t g_sink;

// Seconds per call of f, over at least `budget` seconds.
template <class F>
double TimePerCall(F&& f, double budget) {
  // The first call runs outside the clock, so one-off costs such as first touches of memory stay
  // out of the figure.
  f();  // warm up
  long n = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // A do-while always makes at least one timed call, so n is never zero and the division below is
  // defined even for a budget of 0. For example, with a budget of 0.5 s and 2 ms calls, about 250
  // calls run and about 0.002 is returned.
  do {
    f();
    ++n;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < budget);
  return elapsed / n;
}

// Each interior pixel becomes the truncated mean of its 3 x 3 neighbourhood; for example, nine
// values summing to 905 give 100. The one-pixel border of dst is never written, and nothing is
// written unless w and h are at least 3.
void BoxFilter(const uint8_t* src, uint8_t* dst, int w, int h) {
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const uint8_t* p = src + y * w + x;
      dst[y * w + x] = static_cast<uint8_t>(
          (p[-w - 1] + p[-w] + p[-w + 1] + p[-1] + p[0] + p[1] + p[w - 1] + p[w] + p[w + 1]) / 9);
    }
}

}  // namespace

int main(int argc, char** argv) {
  // atof returns 0 for a non-number, which still gives one timed call per figure.
  const double budget = argc > 1 ? std::atof(argv[1]) : 0.5;
  // The context is a zero-filled block of kVeinContextSize bytes owned by mem, released by
  // VeinCore_Release before mem frees it at the end of main.
  std::unique_ptr<uint8_t[]> mem(new uint8_t[kVeinContextSize]());
  auto* ctx = reinterpret_cast<VeinCoreContext*>(mem.get());
  uint32_t size = kVeinContextSize;
  VeinCore_Init(ctx, &size, nullptr, nullptr, nullptr);

  // Feature extraction.
  std::vector<veingen::GreyImage> images;
  // The second argument cycles 1, 2, 3, 0, 1, and so on; images[1] to images[7] are reused for the
  // pack payload below.
  for (uint32_t f = 1; f <= 8; ++f) images.push_back(veingen::RenderFinger(f, f % 4));
  // Sized for 320 x 240 images, the size the pack section below also passes to the extraction
  // call.
  std::vector<uint8_t> scratch(320 * 240);
  // Both lambdas share this counter, so each figure cycles through all eight images rather than
  // timing one.
  size_t next = 0;
  const double feature = TimePerCall(
      [&] {
        const veingen::GreyImage& g = images[next++ % images.size()];
        int16_t q = -255;
        g_sink = VeinCore_ImageToFeature(ctx, g.pixels.data(), static_cast<uint16_t>(g.width),
                                         static_cast<uint16_t>(g.height), &q);
      },
      budget);
  const double box = TimePerCall(
      [&] {
        const veingen::GreyImage& g = images[next++ % images.size()];
        BoxFilter(g.pixels.data(), scratch.data(), g.width, g.height);
        // Reading one filtered pixel into the sink keeps the filter's output live.
        g_sink = scratch[1000];
      },
      budget);
  // The ratio is extraction time over box-filter time; for example, 2 ms against 0.1 ms prints
  // 20.0.
  std::printf("feature extraction 320x240: %8.3f ms/image   baseline 3x3 box filter %8.3f ms   ratio %6.1f\n",
              feature * 1e3, box * 1e3, feature / box);

  // Pack and unpack: an enrol record's worth of features and a raw grey image.
  struct Payload {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Payload> payloads;
  {
    std::vector<uint8_t> rec;
    for (uint32_t f = 1; f <= 7; ++f) {
      const veingen::GreyImage& g = images[f];
      int16_t q = 0;
      VeinCore_ImageToFeature(ctx, g.pixels.data(), 320, 240, &q);
      // Each group of eight pixels goes into one byte, first pixel in the top bit: values
      // 1,0,1,1,0,0,0,1 give 0xB1. Each value is OR-ed into the low bit, so the pixels must be 0
      // or 1 for one byte to hold eight.
      for (int i = 0; i < kVeinFeatureBytes; i += 8) {  // packed 8 pixels a byte, as stored
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) b = static_cast<uint8_t>(b << 1 | ctx->ProbeImage[i + k]);
        rec.push_back(b);
      }
    }
    // The record is cut or zero-padded to exactly 8104 bytes, whatever the seven packed features
    // came to.
    rec.resize(8104);
    payloads.push_back({"enrol record 8104 B", rec});
    payloads.push_back({"grey image 76800 B", images[0].pixels});
  }
  // The flags combine by OR, so the third entry packs with LZMA and then AES.
  const struct { const char* name; uint8_t flags; } packs[] = {
      {"AES", PACK_AES}, {"LZMA", PACK_LZMA}, {"LZMA+AES", PACK_LZMA | PACK_AES}, {"LZW", PACK_LZW}};
  for (const Payload& p : payloads) {
    const uint32_t len = static_cast<uint32_t>(p.bytes.size());
    std::vector<uint8_t> data(len + 64);
    const double copy = TimePerCall(
        [&] {
          std::memcpy(data.data(), p.bytes.data(), len);
          // Summing the copy makes the baseline read back what it wrote.
          g_sink = CheckSum16(data.data(), len);
        },
        budget / 4);
    std::printf("%s: baseline copy+sum %8.1f MB/s\n", p.name, len / copy / 1e6);
    for (auto& k : packs) {
      // One work area serves both directions: encoding at len, and decoding of a packed length as
      // large as the encoder's bound.
      std::vector<uint8_t> work(EncodePayloadWorkSize(len, k.flags) + DecodePayloadWorkSize(EncodePayloadBound(len, k.flags), len));
      std::vector<uint8_t> buf(EncodePayloadBound(len, k.flags) + len);
      uint32_t packed = 0;
      const double enc = TimePerCall(
          [&] {
            // The payload is copied in fresh on every call because the encoder leaves its packed
            // bytes in buf.
            std::memcpy(buf.data(), p.bytes.data(), len);
            EncodePayload(work.data(), static_cast<uint32_t>(work.size()), buf.data(), len,
                          static_cast<uint32_t>(buf.size()), k.flags, &packed);
          },
          budget / 2);
      // packed holds the length from the last timed encode; those bytes are kept so every decode
      // starts from the same input.
      const std::vector<uint8_t> packedBytes(buf.begin(), buf.begin() + packed);
      uint32_t unpacked = 0;
      const double dec = TimePerCall(
          [&] {
            // The decoder overwrites buf with the unpacked payload, so the packed input is put
            // back before every call.
            std::memcpy(buf.data(), packedBytes.data(), packed);
            DecodePayload(work.data(), static_cast<uint32_t>(work.size()), buf.data(), packed,
                          static_cast<uint32_t>(buf.size()), k.flags, &unpacked);
          },
          budget / 2);
      // After the last decode, buf must hold exactly the original len bytes; any mismatch exits
      // with status 1 before the row prints.
      if (unpacked != len || std::memcmp(buf.data(), p.bytes.data(), len) != 0) {
        std::printf("  %-9s round trip FAILED\n", k.name);
        return 1;
      }
      // Throughput is len / seconds / 1e6; for example, 8104 bytes in 20 us gives 405.2 MB/s. The
      // size column is the packed length as a percent of len.
      std::printf("  %-9s pack %8.1f MB/s (ratio %6.1f)  unpack %8.1f MB/s (ratio %6.1f)  size %5.1f%%\n", k.name,
                  len / enc / 1e6, enc / copy, len / dec / 1e6, dec / copy, 100.0 * packed / len);
    }
  }
  VeinCore_Release(ctx);
  return 0;
}
