// Enrolment from generated finger images, 1:1 verification, 1:N identification, the
// forms NQ_Verify takes, the accept mode of level 0 and learning after a match.
#include <chrono>
#include <ctime>
#include <thread>

#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

// NQ_Verify learns with the clock's seconds as the tick, and a tick whose low byte is 0xFF keeps
// the learned template in the context instead of the store: the call is kept out of such a
// second (and the one before it), so that what a test expects to learn is learned.
int Verify(VeinLibHandle* h, int* id, Bytes probe, unsigned short* range = nullptr, uint8_t group = 0) {
  while ((std::time(nullptr) & 0xFF) >= 0xFE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return NQ_Verify(h, id, probe.data(), static_cast<int>(probe.size()), group, range);
}

// Three users enrolled from three captures each: fingers 1, 2 and 3 as users 1, 2 and 3.
class Enrolled : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int u = 1; u <= 3; ++u) ASSERT_EQ(EnrolFinger(lib.h, u, u), 0) << u;
  }
  Lib lib{10};
};

TEST_F(Enrolled, IdentifiesAndVerifiesGeneratedFingers) {
  int users = 0, templates = 0;
  EXPECT_EQ(NQ_GetEnrollNum(lib.h, nullptr, nullptr, &users, &templates), 0);
  EXPECT_EQ(users, 3);
  EXPECT_EQ(templates, 9);
  for (int u = 1; u <= 3; ++u) {
    int id = 0;
    EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(u, 4))), 0) << u;
    EXPECT_EQ(id, u);
    id = u;
    EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(u, 7))), 0) << u;
    EXPECT_EQ(id, u);
    // Claimed as the next user: refused.
    id = u % 3 + 1;
    EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(u, 7))), NQ_ERR_FAIL) << u;
    EXPECT_EQ(id, 0);
  }
  int id = 0;
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(9, 0))), NQ_ERR_FAIL);
  EXPECT_EQ(id, 0);
}

TEST_F(Enrolled, EveryInputFormGivesTheSameDecision) {
  Lib side(1);
  for (uint32_t finger : {2u, 9u}) {
    const veingen::GreyImage img = Finger(finger, 5);
    const Bytes chara = Chara(side.h, img);
    ASSERT_EQ(chara.size(), 1116u);
    const std::string hex = Hex(chara), b64 = Base64(chara);
    const std::vector<std::pair<const char*, Bytes>> forms = {
        {"raw container", RawContainer(img)},
        {"plain container", PackedImage(img, 0)},
        {"AES container", PackedImage(img, 1)},
        {"LZMA container", PackedImage(img, 2)},
        {"LZMA+AES container", PackedImage(img, 3)},
        {"binary characteristic", chara},
        {"hex characteristic", Bytes(hex.begin(), hex.end())},
        {"Base64 characteristic", Bytes(b64.begin(), b64.end())},
    };
    const int want = finger == 2 ? 2 : 0;
    for (const auto& f : forms) {
      for (int claimed : {0, 2}) {
        int id = claimed;
        EXPECT_EQ(Verify(lib.h, &id, f.second), want ? 0 : NQ_ERR_FAIL) << f.first << " claimed " << claimed;
        EXPECT_EQ(id, want) << f.first << " claimed " << claimed;
      }
    }
  }
}

TEST_F(Enrolled, RangeAndCardSelector) {
  unsigned short range = 2;  // ids 2 and 3
  int id = 2;
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(3, 4)), &range), 0);
  EXPECT_EQ(id, 3);
  id = 2;
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(1, 4)), &range), NQ_ERR_FAIL);
  EXPECT_EQ(id, 0);

  int card = 0x1234567;
  ASSERT_EQ(NQ_SetUserInfo(lib.h, 2, nullptr, nullptr, &card, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  uint32_t value = 0x1234567;
  id = static_cast<int>(kVeinCardSelector);
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(2, 4)), reinterpret_cast<unsigned short*>(&value)), 0);
  EXPECT_EQ(id, 2);
  value = 0x7654321;  // nobody's card
  id = static_cast<int>(kVeinCardSelector);
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(2, 4)), reinterpret_cast<unsigned short*>(&value)), NQ_ERR_FAIL);
  // A selector without its value is a missing argument.
  id = static_cast<int>(kVeinPasswordSelector);
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(2, 4))), NQ_ERR_PARAM);
  EXPECT_EQ(id, static_cast<int>(kVeinPasswordSelector));
}

TEST_F(Enrolled, LearningAfterAMatchAddsTheProbe) {
  int n = 0;
  ASSERT_EQ(NQ_GetUserTempNum(lib.h, 2, &n), 0);
  EXPECT_EQ(n, 3);
  int id = 2;
  ASSERT_EQ(Verify(lib.h, &id, RawContainer(Finger(2, 8))), 0);
  ASSERT_EQ(NQ_GetUserTempNum(lib.h, 2, &n), 0);
  EXPECT_EQ(n, 4);
  // A refused probe learns nothing.
  id = 2;
  ASSERT_EQ(Verify(lib.h, &id, RawContainer(Finger(1, 8))), NQ_ERR_FAIL);
  ASSERT_EQ(NQ_GetUserTempNum(lib.h, 2, &n), 0);
  EXPECT_EQ(n, 4);
}

// Level 0 accepts the claimed user without comparing, and the probe becomes one of that
// user's templates.
TEST_F(Enrolled, LevelZeroAcceptsTheClaimedUser) {
  ASSERT_EQ(NQ_SetThScore(lib.h, 60, 0), 0);
  int id = 1;
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(9, 0))), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(lib.h->SearchRecord.Mode, 0xDA);
  EXPECT_EQ(lib.h->SearchRecord.CustomScore, 0xEE);
  EXPECT_EQ(lib.h->SearchRecord.CustomOverlap, 75);
  int n = 0;
  ASSERT_EQ(NQ_GetUserTempNum(lib.h, 1, &n), 0);
  EXPECT_EQ(n, 4);
  // The learned finger 9 now verifies as user 1 at the default level.
  ASSERT_EQ(NQ_SetThScore(lib.h, 100, 100), 0);
  id = 1;
  EXPECT_EQ(Verify(lib.h, &id, RawContainer(Finger(9, 3))), 0);
  EXPECT_EQ(id, 1);
}

TEST_F(Enrolled, BadInputLeavesIdAndStore) {
  const Bytes before = StoreBytes(lib.h);
  Bytes good = PackedImage(Finger(2, 3), 3);
  Bytes badSum = good;
  badSum[40] ^= 0x01;
  Bytes chara;
  {
    Lib side(1);
    chara = Chara(side.h, Finger(2, 3));
  }
  Bytes badChara = chara;
  badChara[200] ^= 0x10;  // AES checksum
  Bytes wide = RawContainer(veingen::RenderFinger(2, 3, 641, 240));
  Bytes truncated(good.begin(), good.end() - 10);
  const struct {
    const char* name;
    Bytes input;
    int result;
  } cases[] = {
      {"container checksum", badSum, NQ_ERR_DATA},
      {"truncated container", truncated, NQ_ERR_DATA},
      {"characteristic checksum", badChara, NQ_ERR_DATA},
      {"raw container 641 wide", wide, NQ_ERR_DATA},
      {"empty groove", RawContainer(veingen::RenderEmpty()), NQ_ERR_IMAGE},
  };
  for (const auto& k : cases) {
    int id = 2;
    EXPECT_EQ(Verify(lib.h, &id, k.input), k.result) << k.name;
    EXPECT_EQ(id, 2) << k.name;
  }
  int id = 2;
  EXPECT_EQ(NQ_Verify(lib.h, nullptr, good.data(), 10, 0, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_Verify(lib.h, &id, nullptr, 10, 0, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(NQ_Verify(lib.h, &id, chara.data(), 40961, 0, nullptr), NQ_ERR_PARAM);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(StoreBytes(lib.h), before);
  // A raw container wider than 640 is still an enrolment capture.
  EXPECT_EQ(NQ_Enroll(lib.h, 5, wide.data(), static_cast<int>(wide.size()), 0, nullptr), 0);
}

}  // namespace
