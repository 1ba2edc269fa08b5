// The open enrolment through the exported calls: a commit stores only captures made for
// its user since the last commit, nothing called between two captures loses or thins
// them, and a capture refused as another finger starts the enrolment again from nothing.
#include <functional>

#include "tests/library/veinlib/veinlib_fixture.h"

namespace {

using namespace vlib;

constexpr size_t kBlobRoom = 32 * 1024;
constexpr uint32_t kFingerA = 31, kFingerB = 32, kFingerC = 33, kFingerNew = 35;
constexpr uint32_t kFingerNotA = 5;  // the same-finger check tells it from finger A

int Capture(VeinLibHandle* h, int id, uint32_t finger, uint32_t capture, unsigned char check = 1) {
  Bytes c = RawContainer(Finger(finger, capture));
  return NQ_Enroll(h, id, c.data(), static_cast<int>(c.size()), check, nullptr);
}

int NoFeatureCapture(VeinLibHandle* h, int id) {
  Bytes c = RawContainer(veingen::RenderEmpty());
  return NQ_Enroll(h, id, c.data(), static_cast<int>(c.size()), 1, nullptr);
}

int Commit(VeinLibHandle* h, int id) { return NQ_SaveEnrollData(h, id, 0, nullptr, 0); }

// The id NQ_Verify gives for a capture: claimed 0 identifies 1:N, another claim checks 1:1.
int VerifyAs(VeinLibHandle* h, int claimed, uint32_t finger, uint32_t capture) {
  Bytes c = RawContainer(Finger(finger, capture));
  int id = claimed;
  if (NQ_Verify(h, &id, c.data(), static_cast<int>(c.size()), 0, nullptr) != 0) return 0;
  return id;
}

Bytes Export(VeinLibHandle* h, int id) {
  Bytes out(kBlobRoom);
  int len = 0;
  if (NQ_GetEnrollData(h, id, out.data(), &len) != 0) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

// The characteristics a user's enrol blob holds, one after another.
Bytes Charas(VeinLibHandle* h, int id) {
  Bytes blob = Export(h, id);
  if (blob.empty()) return {};
  Bytes out(6 * KESTRUM_CHARA_PLAIN_SIZE);
  int len = 0;
  if (NQ_ExportCharaData(h, blob.data(), static_cast<unsigned short>(blob.size()), out.data(), &len) != 0) return {};
  out.resize(static_cast<size_t>(blob[21]) * static_cast<size_t>(len));
  return out;
}

int TempNum(VeinLibHandle* h, int id) {
  int n = -1;
  NQ_GetUserTempNum(h, id, &n);
  return n;
}

// Finger A enrolled and committed as user 1: what the open enrolment last held.
class CommitAfterEnrolment : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(EnrolFinger(lib.h, 1, kFingerA), 0); }
  Lib lib{8};
};

// Each way the open enrolment can hold nothing new for user 2: the commit for user 2
// gives 7, stores nothing, and finger A is never user 2.
TEST_F(CommitAfterEnrolment, NothingNewForTheUserIsRefusedAndStoresNothing) {
  const struct {
    const char* name;
    std::function<void(VeinLibHandle*)> before;
    int user2Templates;  // what user 2 holds before the commit
  } cases[] = {
      {"every capture for user 2 refused",
       [](VeinLibHandle* h) {
         for (int k = 0; k < 3; ++k) EXPECT_EQ(NoFeatureCapture(h, 2), NQ_ERR_FAIL);
       },
       0},
      {"no capture at all", [](VeinLibHandle*) {}, 0},
      {"captures made for another id",
       [](VeinLibHandle* h) {
         EXPECT_EQ(Capture(h, 3, kFingerB, 0), 0);
         EXPECT_EQ(Capture(h, 3, kFingerB, 1), 0);
       },
       0},
      {"an import", [](VeinLibHandle* h) {
         Bytes blob = Export(h, 1);
         EXPECT_EQ(NQ_SaveEnrollData(h, 4, 0, blob.data(), static_cast<unsigned short>(blob.size())), 0);
       },
       0},
      {"a commit for user 2 already made", [](VeinLibHandle* h) {
         EXPECT_EQ(Capture(h, 2, kFingerC, 0), 0);
         EXPECT_EQ(Commit(h, 2), 0);
       },
       1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Lib fresh(8);
    ASSERT_EQ(EnrolFinger(fresh.h, 1, kFingerA), 0);
    k.before(fresh.h);
    const Bytes store = StoreBytes(fresh.h);
    EXPECT_EQ(Commit(fresh.h, 2), NQ_ERR_NO_TEMPLATE);
    EXPECT_EQ(StoreBytes(fresh.h), store);
    EXPECT_EQ(TempNum(fresh.h, 2), k.user2Templates);
    EXPECT_NE(VerifyAs(fresh.h, 2, kFingerA, 5), 2);
  }
}

TEST_F(CommitAfterEnrolment, TheSameUsersSecondCommitAndAOneUserLibrary) {
  EXPECT_EQ(Commit(lib.h, 1), NQ_ERR_NO_TEMPLATE);  // the first commit emptied the open enrolment
  EXPECT_EQ(TempNum(lib.h, 1), 3);
  Lib one(1);
  ASSERT_EQ(EnrolFinger(one.h, 1, kFingerA), 0);
  EXPECT_EQ(Commit(one.h, 1), NQ_ERR_NO_TEMPLATE);
  EXPECT_EQ(TempNum(one.h, 1), 3);
  EXPECT_EQ(VerifyAs(one.h, 1, kFingerA, 5), 1);
}

// Captures taken for one user stay through captures of another only until that other
// user's first capture; then they belong to it.
TEST_F(CommitAfterEnrolment, CapturesBelongToTheUserTheyWereMadeFor) {
  ASSERT_EQ(Capture(lib.h, 3, kFingerB, 0), 0);
  ASSERT_EQ(Capture(lib.h, 3, kFingerB, 1), 0);
  EXPECT_EQ(Commit(lib.h, 2), NQ_ERR_NO_TEMPLATE);
  ASSERT_EQ(Commit(lib.h, 3), 0);
  EXPECT_EQ(TempNum(lib.h, 3), 2);
  EXPECT_EQ(VerifyAs(lib.h, 3, kFingerB, 5), 3);
}

// Users 1 and 3 enrolled; user 5 is being enrolled when each call below comes between
// its captures. After every one of them the commit succeeds with all three captures,
// exactly as without the calls.
TEST(OpenEnrolment, NoCallBetweenCapturesLosesOrThinsThem) {
  Lib plain(8);
  for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(Capture(plain.h, 5, kFingerNew, k), 0);
  ASSERT_EQ(Commit(plain.h, 5), 0);
  const Bytes expected = Charas(plain.h, 5);
  ASSERT_EQ(expected.size(), 3u * KESTRUM_CHARA_PLAIN_SIZE);

  Bytes garbage(200, 0x5A);
  const struct {
    const char* name;
    std::function<void(VeinLibHandle*)> call;
  } calls[] = {
      {"NQ_GetEnrollNum",
       [](VeinLibHandle* h) {
         int cap = 0, reg = 0, users = 0, templates = 0;
         EXPECT_EQ(NQ_GetEnrollNum(h, &cap, &reg, &users, &templates), 0);
       }},
      {"NQ_GetEnptyID",
       [](VeinLibHandle* h) {
         int id = 0;
         EXPECT_EQ(NQ_GetEnptyID(h, &id, 0, 0), 0);
       }},
      {"NQ_GetUserTempNum of the user being enrolled", [](VeinLibHandle* h) { EXPECT_EQ(TempNum(h, 5), 0); }},
      {"NQ_GetUserTempNum of an id not enrolled", [](VeinLibHandle* h) { EXPECT_EQ(TempNum(h, 7), 0); }},
      {"NQ_GetUserTempNum of an enrolled user", [](VeinLibHandle* h) { EXPECT_EQ(TempNum(h, 1), 3); }},
      {"NQ_GetUserInfo of the user being enrolled",
       [](VeinLibHandle* h) {
         EXPECT_EQ(NQ_GetUserInfo(h, 5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                   NQ_ERR_DATA);
       }},
      {"NQ_GetUserInfo of an enrolled user",
       [](VeinLibHandle* h) {
         EXPECT_EQ(NQ_GetUserInfo(h, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
       }},
      {"NQ_SetUserInfo of another user",
       [](VeinLibHandle* h) {
         int card = 77;
         EXPECT_EQ(NQ_SetUserInfo(h, 1, nullptr, nullptr, &card, nullptr, nullptr, "Ann", nullptr, nullptr), 0);
       }},
      {"NQ_SetUserInfo that fails",
       [](VeinLibHandle* h) {
         EXPECT_EQ(NQ_SetUserInfo(h, 7, nullptr, nullptr, nullptr, nullptr, nullptr, "Bo", nullptr, nullptr),
                   NQ_ERR_DATA);
       }},
      {"deleting another user", [](VeinLibHandle* h) { EXPECT_EQ(NQ_DelEnrollData(h, 3), 0); }},
      {"deleting an id not enrolled", [](VeinLibHandle* h) { EXPECT_EQ(NQ_DelEnrollData(h, 7), 0); }},
      {"NQ_GetEnrollData of another user", [](VeinLibHandle* h) { EXPECT_FALSE(Export(h, 1).empty()); }},
      {"NQ_GetEnrollData that fails", [](VeinLibHandle* h) { EXPECT_TRUE(Export(h, 7).empty()); }},
      {"an import as another user",
       [](VeinLibHandle* h) {
         Bytes blob = Export(h, 1);
         EXPECT_EQ(NQ_SaveEnrollData(h, 6, 0, blob.data(), static_cast<unsigned short>(blob.size())), 0);
       }},
      {"an import that fails",
       [&garbage](VeinLibHandle* h) {
         Bytes g = garbage;
         EXPECT_NE(NQ_SaveEnrollData(h, 6, 0, g.data(), static_cast<unsigned short>(g.size())), 0);
       }},
      {"NQ_ExportCharaData", [](VeinLibHandle* h) { EXPECT_FALSE(Charas(h, 3).empty()); }},
      {"a 1:1 match of another user, which learns", [](VeinLibHandle* h) { EXPECT_EQ(VerifyAs(h, 1, kFingerA, 6), 1); }},
      {"a 1:N match, which learns", [](VeinLibHandle* h) { EXPECT_EQ(VerifyAs(h, 0, kFingerB, 6), 3); }},
      {"a match that fails", [](VeinLibHandle* h) { EXPECT_NE(VerifyAs(h, 1, kFingerB, 7), 1); }},
      {"NQ_CharaVerify on the library",
       [](VeinLibHandle* h) {
         Bytes a = Chara(h, Finger(kFingerA, 0)), b = Chara(h, Finger(kFingerA, 1));
         EXPECT_NE(NQ_CharaVerify(h, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())),
                   nullptr);
       }},
      {"a capture of the user that is refused",
       [](VeinLibHandle* h) { EXPECT_EQ(NoFeatureCapture(h, 5), NQ_ERR_FAIL); }},
      {"a commit of another user that is refused", [](VeinLibHandle* h) { EXPECT_EQ(Commit(h, 3), NQ_ERR_NO_TEMPLATE); }},
  };
  for (const auto& k : calls) {
    SCOPED_TRACE(k.name);
    Lib lib(8);
    ASSERT_EQ(EnrolFinger(lib.h, 1, kFingerA), 0);
    ASSERT_EQ(EnrolFinger(lib.h, 3, kFingerB), 0);
    for (uint32_t c = 0; c < 3; ++c) {
      ASSERT_EQ(Capture(lib.h, 5, kFingerNew, c), 0) << "capture " << c;
      k.call(lib.h);
    }
    EXPECT_EQ(Commit(lib.h, 5), 0);
    EXPECT_EQ(TempNum(lib.h, 5), 3);
    EXPECT_EQ(Charas(lib.h, 5), expected);
    EXPECT_EQ(VerifyAs(lib.h, 5, kFingerNew, 5), 5);
  }
}

// A capture of another finger (9) starts the enrolment again: none of the earlier
// captures stays behind, neither in the count nor in the record's other slots.
// A library of one user keeps that user in the context: an import refused after it was
// taken apart (a record of no templates; an id beyond the capacity) leaves the user as it
// was, and so does deleting an id the library cannot hold.
TEST(OpenEnrolment, TheOneUserOfASmallLibraryOutlivesRefusedCalls) {
  Lib lib(1);
  ASSERT_EQ(EnrolFinger(lib.h, 1, kFingerA), 0);
  const Bytes blob = Export(lib.h, 1);
  ASSERT_FALSE(blob.empty());
  Bytes empty(64 + 6 * 1340, 0);
  empty[0] = 0x64, empty[1] = 0xDD, empty[3] = 2, empty[4] = 64, empty[5] = 6;  // enrol tag, count 0
  Bytes copy = blob;
  EXPECT_EQ(NQ_SaveEnrollData(lib.h, 1, 0, empty.data(), static_cast<unsigned short>(empty.size())), NQ_ERR_DATA);
  EXPECT_EQ(NQ_SaveEnrollData(lib.h, 2, 0, copy.data(), static_cast<unsigned short>(copy.size())), NQ_ERR_INVALID_ID);
  EXPECT_EQ(NQ_DelEnrollData(lib.h, 2), 0);
  EXPECT_EQ(TempNum(lib.h, 1), 3);
  EXPECT_EQ(Export(lib.h, 1), blob);
  EXPECT_EQ(VerifyAs(lib.h, 1, kFingerA, 5), 1);
}

// Both matchers are asked: the one of 1:1 at level 80, the search at the defaults.
TEST(OpenEnrolment, ARestartLeavesNoEarlierCaptureBehind) {
  const struct {
    unsigned users;
    int score, level;
  } libs[] = {{8, 60, 80}, {8, 100, 100}, {1, 60, 80}, {1, 100, 100}};
  for (const auto& l : libs) {
    SCOPED_TRACE(testing::Message() << l.users << " users, level " << l.level);
    Lib lib(l.users);
    NQ_SetThScore(lib.h, l.score, l.level);
    const int id = l.users == 1 ? 1 : 2;
    ASSERT_EQ(Capture(lib.h, id, kFingerA, 0), 0);
    ASSERT_EQ(Capture(lib.h, id, kFingerA, 1), 0);
    ASSERT_EQ(Capture(lib.h, id, kFingerNotA, 0), NQ_ERR_NOT_SAME_FINGER);
    ASSERT_EQ(Capture(lib.h, id, kFingerNotA, 1), 0);
    ASSERT_EQ(Commit(lib.h, id), 0);
    EXPECT_EQ(TempNum(lib.h, id), 1);
    for (uint32_t c : {0u, 1u, 5u}) {
      EXPECT_NE(VerifyAs(lib.h, id, kFingerA, c), id) << "1:1, capture " << c;
      EXPECT_NE(VerifyAs(lib.h, 0, kFingerA, c), id) << "1:N, capture " << c;
    }
    EXPECT_EQ(VerifyAs(lib.h, id, kFingerNotA, 5), id);
  }
}

}  // namespace
