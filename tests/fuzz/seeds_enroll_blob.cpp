// Seeds of the enrol-blob target: the blobs of an enrolled synthetic finger in the library's
// form and the module's, and their hex and Base64 texts.
#include <string>
#include <vector>

#include "library/util/util.h"
#include "tests/fuzz/seed_maker.h"
#include "tests/fuzz/seed_samples.h"

KESTRUM_SEEDS(enroll_blob) {
  const seeds::Samples& s = seeds::TheSamples();
  if (s.libraryBlob.empty()) return;
  sink.Add("library.bin", s.libraryBlob);
  sink.Add("module.bin", s.moduleBlob);
  const int len = static_cast<int>(s.libraryBlob.size());
  std::vector<char> text(4 * s.libraryBlob.size() + 8);
  int t = EncodeBase64(s.libraryBlob.data(), text.data(), len);
  sink.Add("library.b64", std::vector<uint8_t>(text.begin(), text.begin() + t));
  t = BytesToHex(s.libraryBlob.data(), len, text.data());
  sink.Add("library.hex", std::vector<uint8_t>(text.begin(), text.begin() + t));
}
