/*
 * Plays parsed WAV data on ALSA's default device, either on the calling thread or on one
 * background thread kept in thread_. Play loads and parses the file, stops any background sound,
 * then plays; cancel_ is the flag the playback loop polls to stop early.
 */
#include "platform/dialog/wave_player.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>

namespace dialog {

namespace {
// Reads the whole file in 64 KiB pieces; returns false only when the file cannot be opened.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}
}  // namespace

WavePlayer::~WavePlayer() { StopAsync(); }

// Raises the flag, waits for the background thread, then lowers it so the next playback starts
// uncancelled.
void WavePlayer::StopAsync() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
  cancel_ = false;
}

// Matches ALSA's error handler signature and discards every message.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

bool WavePlayer::PlayBlocking(const WaveData& w, const std::atomic<bool>& cancel) {
  snd_lib_error_set_handler(Quiet);  // no sound device is not worth a line on the console
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return false;
  snd_pcm_format_t fmt = w.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  // Allows resampling and asks for about 0.2 s of latency, given in microseconds.
  if (snd_pcm_set_params(pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, w.channels, w.rate, 1, 200000) < 0) {
    snd_pcm_close(pcm);
    return false;
  }
  const size_t frameBytes = w.channels * (w.bits / 8);
  // Whole frames only: 16-bit stereo has 4-byte frames, so 4410 bytes give 1102 frames and the
  // last 2 bytes are not played.
  size_t frames = w.samples.size() / frameBytes, done = 0;
  while (done < frames && !cancel) {
    // Writes at most 1024 frames at a time so a cancel is seen between chunks.
    snd_pcm_uframes_t chunk = static_cast<snd_pcm_uframes_t>(frames - done < 1024 ? frames - done : 1024);
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, w.samples.data() + done * frameBytes, chunk);
    // One recovery attempt per failed write, such as after an underrun; if that fails too,
    // playback stops.
    if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  // A cancel drops what is queued; otherwise drain waits until it has played.
  if (cancel) snd_pcm_drop(pcm);
  else snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  // True once the device was opened and set up, even if writing stopped early.
  return true;
}

bool WavePlayer::Play(const std::string& path, bool async) {
  std::vector<uint8_t> file;
  WaveData w;
  if (!ReadFile(path, &file) || !ParseWave(file, &w)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // Any sound still playing in the background is stopped first, for blocking play too.
  StopAsync();
  if (!async) return PlayBlocking(w, cancel_);
  // The lambda copies w, so the samples outlive this call.
  thread_ = std::thread([this, w]() { PlayBlocking(w, cancel_); });
  return true;
}

}  // namespace dialog
