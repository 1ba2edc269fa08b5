// WAV playback through ALSA: PCM files of 8 or 16 bits, mono or stereo. An asynchronous
// sound replaces one still playing; a missing file or no sound device plays nothing.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dialog {

struct WaveData {
  unsigned channels = 0, rate = 0, bits = 0;
  std::vector<uint8_t> samples;
};

// Parses a RIFF WAVE file's fmt and data chunks; false when it is not PCM we can play.
bool ParseWave(const std::vector<uint8_t>& file, WaveData* out);

class WavePlayer {
 public:
  ~WavePlayer();
  // path as the file system names it. False when nothing was played.
  bool Play(const std::string& path, bool async);

 private:
  static bool PlayBlocking(const WaveData& w, const std::atomic<bool>& cancel);
  void StopAsync();

  std::mutex mu_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
};

}  // namespace dialog
