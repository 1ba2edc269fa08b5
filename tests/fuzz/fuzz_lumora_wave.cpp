// The WAV parser of Lumora's voice prompts over any file: samples always lie within it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dialog/wave_file.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  dialog::WaveData w;
  if (dialog::ParseWave(file, &w) && w.samples.size() > size) std::abort();
  return 0;
}
