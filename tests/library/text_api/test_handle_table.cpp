// The handle table: numbers, kinds, double registration, stale handles and a full table.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "library/text_api/text_api.h"

namespace {

TEST(FvHandleTable, RegisterFindUnregister) {
  auto t = std::make_unique<FvHandleTable>();
  int dev = 0, lib = 0;
  int hd = t->Register(&dev, FvRecordKind::Device);
  int hl = t->Register(&lib, FvRecordKind::VeinLib);
  ASSERT_GT(hd, 0);
  ASSERT_GT(hl, 0);
  EXPECT_NE(hd, hl);
  EXPECT_EQ(t->Find(hd, FvRecordKind::Device), &dev);
  EXPECT_EQ(t->Find(hl, FvRecordKind::VeinLib), &lib);
  // A handle of the other kind is unknown to a call of this kind.
  EXPECT_EQ(t->Find(hd, FvRecordKind::VeinLib), nullptr);
  EXPECT_EQ(t->Find(hl, FvRecordKind::Device), nullptr);
  EXPECT_EQ(t->KindOf(hl), FvRecordKind::VeinLib);

  struct Case {
    const char* what;
    int result;
    int expected;
  } cases[] = {
      {"null record", t->Register(nullptr, FvRecordKind::Device), 0},
      {"same record again", t->Register(&dev, FvRecordKind::Device), -2},
      {"same record as the other kind", t->Register(&dev, FvRecordKind::VeinLib), -2},
      {"unregister 0", t->Unregister(0), 0},
      {"unregister a number never handed out", t->Unregister(hd + 3 * FvHandleTable::kSlots), -1},
      {"unregister a negative number", t->Unregister(-hd), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(t->Find(0, FvRecordKind::Device), nullptr);
  EXPECT_EQ(t->Find(-1, FvRecordKind::Device), nullptr);

  EXPECT_EQ(t->Unregister(hd), 0);
  EXPECT_EQ(t->Find(hd, FvRecordKind::Device), nullptr);
  EXPECT_EQ(t->Unregister(hd), -1);
  EXPECT_EQ(dev, 0);  // the record itself is not touched
  EXPECT_EQ(t->Count(), 1);
}

TEST(FvHandleTable, StaleHandleStaysUnknownWhenItsSlotIsTakenAgain) {
  auto t = std::make_unique<FvHandleTable>();
  int a = 0, b = 0;
  int ha = t->Register(&a, FvRecordKind::Device);
  ASSERT_EQ(t->Unregister(ha), 0);
  int hb = t->Register(&b, FvRecordKind::Device);  // the same, first free slot
  ASSERT_GT(hb, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(t->Find(ha, FvRecordKind::Device), nullptr);
  EXPECT_EQ(t->Unregister(ha), -1);
  EXPECT_EQ(t->Find(hb, FvRecordKind::Device), &b);
  // The same record may come back after it left: it gets a new number.
  ASSERT_EQ(t->Unregister(hb), 0);
  int ha2 = t->Register(&a, FvRecordKind::Device);
  EXPECT_GT(ha2, 0);
  EXPECT_NE(ha2, ha);
}

TEST(FvHandleTable, FullTableRefusesTheNextRecord) {
  auto t = std::make_unique<FvHandleTable>();
  std::vector<char> records(FvHandleTable::kSlots + 1);
  std::set<int> numbers;
  for (int i = 0; i < FvHandleTable::kSlots; ++i) {
    int h = t->Register(&records[i], FvRecordKind::Device);
    ASSERT_GT(h, 0) << i;
    numbers.insert(h);
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(FvHandleTable::kSlots));  // all different
  EXPECT_EQ(t->Register(&records[FvHandleTable::kSlots], FvRecordKind::Device), -1);
  // A record already in a full table is still reported as registered.
  EXPECT_EQ(t->Register(&records[0], FvRecordKind::Device), -2);
  // One slot freed makes room for exactly one more.
  ASSERT_EQ(t->Unregister(*numbers.begin()), 0);
  EXPECT_GT(t->Register(&records[FvHandleTable::kSlots], FvRecordKind::Device), 0);
  for (int h : numbers) {
    bool freed = h == *numbers.begin();
    EXPECT_EQ(t->Find(h, FvRecordKind::Device) == nullptr, freed) << h;
  }
}

}  // namespace
