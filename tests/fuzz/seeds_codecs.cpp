// Seeds of the payload and text-codec targets: records packed under every pack flag, and
// the Base64 and hex texts of a blob and a characteristic.
#include <string>
#include <vector>

#include "core/vein_core.h"
#include "library/util/util.h"
#include "tests/fuzz/seed_maker.h"
#include "tests/fuzz/seed_samples.h"

// Packs the first 4000 pixel bytes of the full image under each flag 1 to 5 and stores each result
// behind its flag as the selector byte; the characteristic goes in with selector 1.
KESTRUM_SEEDS(payload) {
  const seeds::Samples& s = seeds::TheSamples();
  std::vector<uint8_t> record(s.image.pixels.begin(), s.image.pixels.begin() + 4000);
  for (uint8_t flags : {1, 2, 3, 4, 5}) {
    const uint32_t len = static_cast<uint32_t>(record.size());
    std::vector<uint8_t> data(record);
    // The buffer holds the record and then EncodePayloadBound extra bytes, and its whole size is
    // passed as the capacity for the packed output.
    data.resize(EncodePayloadBound(len, flags) + len);
    std::vector<uint8_t> work(EncodePayloadWorkSize(len, flags));
    uint32_t packed = 0;
    EncodePayload(work.data(), static_cast<uint32_t>(work.size()), data.data(), len,
                  static_cast<uint32_t>(data.size()), flags, &packed);
    // A flag whose packing reports zero bytes produces no seed.
    if (packed == 0) continue;
    data.resize(packed);
    sink.Add("flags" + std::to_string(flags) + ".bin", Prefixed(flags, data));
  }
  sink.Add("chara.bin", Prefixed(1, s.chara));
}

// Each non-empty sample gives a Base64 seed behind selector 7 and a hex seed behind selector 3;
// the area of 4n+8 chars covers both, since Base64 needs about 4n/3 and hex 2n.
KESTRUM_SEEDS(text_codecs) {
  const seeds::Samples& s = seeds::TheSamples();
  for (const std::vector<uint8_t>* b : {&s.libraryBlob, &s.chara}) {
    if (b->empty()) continue;
    const int len = static_cast<int>(b->size());
    std::vector<char> text(4 * b->size() + 8);
    int t = EncodeBase64(b->data(), text.data(), len);
    const std::string name = b == &s.chara ? "chara" : "blob";
    sink.Add(name + ".b64", Prefixed(7, std::vector<uint8_t>(text.begin(), text.begin() + t)));
    t = BytesToHex(b->data(), len, text.data());
    sink.Add(name + ".hex", Prefixed(3, std::vector<uint8_t>(text.begin(), text.begin() + t)));
  }
}
