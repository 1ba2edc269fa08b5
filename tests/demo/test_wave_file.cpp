// WAV files of the voice prompts: the PCM forms that play, the files that do not, and the
// prompts the build made.
#include <dirent.h>

#include "platform/dialog/wave_player.h"
#include "tests/demo/lumora_fixture.h"

namespace lumoratest {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian, low byte first, as RIFF headers need; 40 becomes the bytes 0x28 0x00
// 0x00 0x00.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// RIFF WAVE with a fmt chunk (format, channels, rate, bits) and a data chunk whose size
// field says dataSize while n bytes follow.
Bytes Wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataSize, size_t n) {
  Bytes b = {'R', 'I', 'F', 'F'};
  // The RIFF size counts "WAVE" (4), the fmt chunk with its header (24) and the data header (8),
  // which is 36, plus the n bytes actually present rather than dataSize.
  Put32(b, static_cast<uint32_t>(36 + n));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, format);
  Put16(b, channels);
  Put32(b, rate);
  // The byte rate is rate × channels × bits / 8; for 22050 Hz 16-bit mono that is 44100, and the
  // block align after it is 2.
  Put32(b, rate * channels * bits / 8);
  Put16(b, static_cast<uint16_t>(channels * bits / 8));
  Put16(b, bits);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, dataSize);
  // The payload is n filler bytes, so dataSize can announce more than follows, as in the "shorter
  // than announced" case.
  b.insert(b.end(), n, 0x11);
  return b;
}

TEST(WaveFile, FormsThatPlayAndFilesThatDoNot) {
  struct Case {
    const char* name;
    Bytes file;
    bool plays;
    size_t samples;
  };
  // A RIFF header that goes straight to a 2-byte data chunk with no fmt chunk before it.
  Bytes noFmt = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
  Bytes oddChunk = Wave(1, 1, 8000, 8, 4, 4);
  // A LIST chunk goes in at offset 12, just after "WAVE". Its odd size of 3 is followed by a pad
  // byte, so the parser must step over the padding to find fmt.
  oddChunk.insert(oddChunk.begin() + 12, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  // In every playing case the expected sample count equals the data bytes present, whatever the
  // depth or channels, and whatever dataSize announced.
  const Case cases[] = {
      {"16-bit mono", Wave(1, 1, 22050, 16, 100, 100), true, 100},
      {"8-bit stereo", Wave(1, 2, 8000, 8, 10, 10), true, 10},
      {"data shorter than announced", Wave(1, 1, 22050, 16, 1000, 10), true, 10},
      {"an odd-sized chunk before fmt", oddChunk, true, 4},
      {"not PCM", Wave(3, 1, 22050, 32, 8, 8), false, 0},
      {"24 bits", Wave(1, 1, 22050, 24, 9, 9), false, 0},
      {"six channels", Wave(1, 6, 22050, 16, 12, 12), false, 0},
      {"no fmt chunk", noFmt, false, 0},
      {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, false, 0},
      {"empty", Bytes{}, false, 0},
  };
  for (const Case& c : cases) {
    dialog::WaveData w;
    EXPECT_EQ(dialog::ParseWave(c.file, &w), c.plays) << c.name;
    // The sample count is checked only when the parse succeeds.
    if (c.plays) {
      EXPECT_EQ(w.samples.size(), c.samples) << c.name;
    }
  }
}

TEST(WaveFile, TheBuildMadeTheNinePrompts) {
  // The prompts are looked for in the build's voice folder, one WAV per Chinese prompt name.
  const std::string dir = std::string(LUMORA_BINARY_DIR) + "/voice";
  for (const char* name : {"请放手指", "请再按一次", "滴", "登记成功", "登记失败", "登记重复", "请正确放置手指", "验证成功",
                           "验证失败"}) {
    const std::string bytes = ReadText(dir + "/" + name + ".wav");
    dialog::WaveData w;
    EXPECT_TRUE(dialog::ParseWave(Bytes(bytes.begin(), bytes.end()), &w)) << name;
    // Each prompt must hold more than 1000 samples, so an empty or nearly empty file fails.
    EXPECT_GT(w.samples.size(), 1000u) << name;
  }
}

TEST(WaveFile, PlayingWithoutAFileOrADeviceReturnsQuietly) {
  dialog::WavePlayer player;
  // A missing file makes Play return false whichever way its second argument is set.
  EXPECT_FALSE(player.Play("/nonexistent/voice.wav", true));
  EXPECT_FALSE(player.Play("/nonexistent/voice.wav", false));
}

}  // namespace
}  // namespace lumoratest
