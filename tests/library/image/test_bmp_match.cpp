// Characteristics and matches of image files and canvases, and the adaptive threshold of
// NQ_VeinBmpMatch.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "library/image/image.h"
#include "tests/library/image/image_test_util.h"

namespace {
using namespace imgtest;

// Each case starts from counters with lastFail at 1000 and asks for a threshold at time 1000 plus
// sinceFail, with a base of 60. The table expects the threshold to rise by 5 to 20. For example,
// 100 misses in the same second give 80 and clear the matches. 25 misses two seconds after the
// last failure give 70 and clear both counters. A clock set back by 50 seconds gives 65 and keeps
// the counters.
TEST(BmpMatchThreshold, FollowsFailuresAndMatches) {
  struct Case {
    const char* what;
    int64_t misses, matches;
    int64_t sinceFail;  // now - T
    int threshold;
    int64_t missesAfter, matchesAfter;
  } cases[] = {
      {"burst of 100 failures", 100, 5, 0, 60 + 20, 100, 0},
      {"25 failures within a second", 25, 5, 1, 60 + 15, 25, 5},
      {"13 failures", 13, 5, 0, 60 + 10, 13, 5},
      {"few matches", 3, 2, 0, 60 + 10, 3, 2},
      {"few failures, three matches", 12, 3, 1, 60 + 5, 12, 3},
      {"clock went back", 0, 3, -50, 60 + 5, 0, 3},
      {"a pause of two seconds", 25, 5, 2, 60 + 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpMatchCounters k;
    k.misses = c.misses;
    k.matches = c.matches;
    k.lastFail = 1000;
    EXPECT_EQ(ChooseBmpMatchThreshold(&k, 60, 1000 + c.sinceFail), c.threshold);
    EXPECT_EQ(k.misses, c.missesAfter);
    EXPECT_EQ(k.matches, c.matchesAfter);
    // In every case the call leaves lastFail as it was; only misses and matches may change.
    EXPECT_EQ(k.lastFail, 1000);
  }
}

// Gives each test a temporary directory as its working directory, and fresh match counters.
class BmpMatch : public ::testing::Test {
 protected:
  // A canvas BMP of a finger capture.
  std::string Canvas(uint32_t finger, uint32_t capture) {
    veingen::GreyImage img = Finger(finger, capture);
    std::vector<uint8_t> canvas(kFrameBytes);
    EXPECT_EQ(BuildVeinCanvas(canvas.data(), img.pixels.data(), 320, 200,
                              "SIM0001"), 0);
    // Names the file after the finger and the capture, so Canvas(11, 1) writes f11_1.bmp. The 320
    // x 200 capture is placed in a 320 x 240 canvas before it is saved.
    const std::string path = dir_.Path("f" + std::to_string(finger) + "_" + std::to_string(capture) + ".bmp");
    EXPECT_EQ(NQ_WriteBMP8(path.c_str(), canvas.data(), 320, 240), 0);
    return path;
  }
  // The match counters outlive each call and add up across calls, so they are zeroed before every
  // test.
  void SetUp() override { VeinBmpMatchCounters() = BmpMatchCounters{}; }
  TempDir dir_;
  // Declared after dir_ because members are built in declaration order, so the directory exists
  // before it becomes the working directory. The characteristic call leaves chara.bmp there.
  ScopedCwd cwd_{dir_.dir()};
};

// Two captures of finger 11 match and count one match. Finger 12 against the first capture fails,
// counts one miss and stamps lastFail with the wall clock, within 5 seconds.
TEST_F(BmpMatch, SameFingerMatchesOtherFingerDoesNot) {
  const std::string a0 = Canvas(11, 0), a1 = Canvas(11, 1), b0 = Canvas(12, 0);
  EXPECT_EQ(NQ_VeinBmpMatch(a0.c_str(), a1.c_str(), 0, 0, 60, nullptr), 1);
  EXPECT_EQ(VeinBmpMatchCounters().matches, 1);
  EXPECT_EQ(NQ_VeinBmpMatch(a0.c_str(), b0.c_str(), 0, 0, 60, nullptr), 0);
  EXPECT_EQ(VeinBmpMatchCounters().misses, 1);
  EXPECT_NEAR(double(VeinBmpMatchCounters().lastFail), double(std::time(nullptr)), 5.0);
  // A load failure changes no counter.
  const BmpMatchCounters before = VeinBmpMatchCounters();
  // The missing none.bmp and the bare name "plain text" give different negative codes, and neither
  // one counts as a match or a miss.
  EXPECT_EQ(NQ_VeinBmpMatch(dir_.Path("none.bmp").c_str(), a1.c_str(), 0, 0, 60, nullptr), -NQ_ERR_FILE);
  EXPECT_EQ(NQ_VeinBmpMatch("plain text", a1.c_str(), 0, 0, 60, nullptr), -NQ_ERR_UNSUPPORTED);
  EXPECT_EQ(VeinBmpMatchCounters().misses, before.misses);
  EXPECT_EQ(VeinBmpMatchCounters().matches, before.matches);
}

TEST_F(BmpMatch, CallersLibraryLosesItsUserOne) {
  VeinLibHandle* lib = nullptr;
  ASSERT_EQ(NQ_CreateVein(&lib, 10), 0);
  std::vector<uint8_t> mine(2048), theirs(2048);
  ASSERT_EQ(NQ_VeinBmpGetChara(Canvas(30, 0).c_str(), mine.data(), 0, 0), 1116);
  ASSERT_EQ(NQ_VeinBmpGetChara(Canvas(13, 1).c_str(), theirs.data(), 0, 0), 1116);
  ASSERT_EQ(NQ_Enroll(lib, 1, mine.data(), 1116, 0, nullptr), 0);
  ASSERT_EQ(NQ_SaveEnrollData(lib, 1, 0, nullptr, 0), 0);
  int id = 1;
  // Before the match, finger 13 does not verify as user 1, which holds finger 30.
  ASSERT_NE(NQ_Verify(lib, &id, theirs.data(), 1116, 0, nullptr), 0);

  // Passing lib makes the match work in the caller's library, so the match changes that library's
  // users.
  EXPECT_EQ(NQ_VeinBmpMatch(Canvas(13, 0).c_str(), Canvas(13, 2).c_str(), 0, 0, 60, lib), 1);
  // User 1 of the caller's library is now the match's first image, not the enrolled finger.
  id = 1;
  EXPECT_EQ(NQ_Verify(lib, &id, theirs.data(), 1116, 0, nullptr), 0);
  NQ_DestroyVein(lib);
}

TEST_F(BmpMatch, CharacteristicOfAnImageFileVerifies) {
  const std::string a0 = Canvas(21, 0);
  std::vector<uint8_t> chara(2048);
  const int n = NQ_VeinBmpGetChara(a0.c_str(), chara.data(), 0, 0);
  ASSERT_EQ(n, 1116);
  EXPECT_FALSE(ReadFile("chara.bmp").empty());  // "c:\chara.bmp" in the current folder
  std::vector<uint8_t> other(2048);
  ASSERT_EQ(NQ_VeinBmpGetChara(Canvas(21, 1).c_str(), other.data(), 0, 0), 1116);
  EXPECT_NE(NQ_CharaVerify(nullptr, chara.data(), n, other.data(), 1116), nullptr);
  EXPECT_EQ(NQ_VeinBmpGetChara(dir_.Path("none.bmp").c_str(), chara.data(), 0, 0), -NQ_ERR_FILE);
  EXPECT_EQ(NQ_VeinBmpGetChara("nothing", chara.data(), 0, 0), -NQ_ERR_UNSUPPORTED);
}

// The file calls read a BMP's rows in the order the file stores them (bottom row first):
// the same rows, unflipped, in a raw container give NQ_Enroll and NQ_Verify the same
// characteristic, so a finger enrolled from a file matches the file calls' captures.
TEST_F(BmpMatch, FileRowsAsStoredAreWhatTheFileCallsRead) {
  std::vector<std::string> files;
  for (uint32_t k = 0; k < 4; ++k) {
    files.push_back(dir_.Path("g" + std::to_string(k) + ".bmp"));
    ASSERT_TRUE(veingen::WriteBmp8(files.back(), Finger(41, k)));
  }
  // Drops the 1078 bytes before the pixels: 14 of file header, 40 of info header and 256 four-byte
  // palette entries. This leaves 320 x 240 = 76800 bytes in the order the file stores them.
  auto asStored = [](const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    EXPECT_EQ(file.size(), 1078u + 320u * 240u);  // headers, grey palette, rows of 320 bytes
    return std::vector<uint8_t>(file.begin() + 1078, file.end());
  };
  VeinLibHandle* lib = nullptr;
  ASSERT_EQ(NQ_CreateVein(&lib, 4), 0);
  std::vector<uint8_t> fromFile(2048), fromRows(2048);
  std::vector<uint8_t> rows = asStored(files[0]);
  int len = 0;
  // The file call and the raw rows, both 320 x 240, must give byte-equal 1116-byte
  // characteristics.
  ASSERT_EQ(NQ_VeinBmpGetChara(files[0].c_str(), fromFile.data(), 320, 240), 1116);
  ASSERT_EQ(NQ_ImgVeinChara(lib, rows.data(), 320, 240, fromRows.data(), &len, nullptr), 0);
  ASSERT_EQ(len, 1116);
  EXPECT_EQ(fromFile, fromRows);

  // Captures 0 to 2 are enrolled for user 1 from raw containers. Capture 3, read from its file, is
  // the probe.
  for (uint32_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> c(32, 0), px = asStored(files[k]);
    const uint32_t magic = KESTRUM_IMG_RAW_MAGIC;
    std::memcpy(c.data(), &magic, 4);  // little-endian host
    // Width 320 = 0x140 goes little-endian into bytes 12 and 13 (0x40, 0x01). Height 240 fits in
    // byte 14, and byte 15 stays 0. The pixels follow the 32-byte header, 76832 bytes in all.
    c[12] = 320 & 0xFF, c[13] = 320 >> 8, c[14] = 240;
    c.insert(c.end(), px.begin(), px.end());
    ASSERT_EQ(NQ_Enroll(lib, 1, c.data(), static_cast<int>(c.size()), 1, nullptr), 0) << k;
  }
  ASSERT_EQ(NQ_SaveEnrollData(lib, 1, 0, nullptr, 0), 0);
  std::vector<uint8_t> probe(2048);
  ASSERT_EQ(NQ_VeinBmpGetChara(files[3].c_str(), probe.data(), 320, 240), 1116);
  // Starts at 0; the verify is expected to report the matching user, 1, through id.
  int id = 0;
  EXPECT_EQ(NQ_Verify(lib, &id, probe.data(), 1116, 0, nullptr), 0);
  EXPECT_EQ(id, 1);
  NQ_DestroyVein(lib);
}

}  // namespace
