// Seeds of the reply targets: good exchanges of every device call they run, with a module
// blob, a characteristic and an image the library itself makes.
#include <cstring>
#include <string>
#include <vector>

#include "library/device_calls/device_calls.h"
#include "library/protocol/command_set.h"
#include "library/veinlib/veinlib.h"
#include "tests/fuzz/reply_streams.h"
#include "tests/fuzz/seed_maker.h"
#include "tests/fuzz/seed_samples.h"

namespace {
std::vector<seeds::Stream> Streams() {
  const seeds::Samples& s = seeds::TheSamples();
  return seeds::GoodStreams(s.moduleBlob, s.chara, s.smallImage.pixels, static_cast<uint16_t>(s.smallImage.width),
                            static_cast<uint16_t>(s.smallImage.height));
}
}  // namespace

KESTRUM_SEEDS(module_replies) {
  int k = 0;
  for (const seeds::Stream& st : Streams()) {
    // Selector, option, then blocks of 510 bytes and a device type below the slow one.
    seeds::Bytes b = {st.selector, st.option, 0};
    b.insert(b.end(), st.bytes.begin(), st.bytes.end());
    sink.Add("call" + std::to_string(k++) + ".bin", b);
  }
}

KESTRUM_SEEDS(tcp_replies) {
  int k = 0;
  for (const seeds::Stream& st : Streams()) {
    seeds::Bytes b = {st.selector, st.option};
    b.insert(b.end(), st.bytes.begin(), st.bytes.end());
    sink.Add("call" + std::to_string(k++) + ".bin", b);
  }
}
