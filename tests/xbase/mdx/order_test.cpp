/*
 * Checks that choosing the controlling order, by number or by tag name, moves the chosen tag into
 * slot 1, keeps the table on its record and places every tag on that record. The fixture writes a
 * twelve-row table and an index with five tags, then opens both. Go moves the way the table layer
 * does, Slots reads the slot arrangement and RestOfWalk steps on to the end. Natural order, the
 * end position, refused numbers and names, and a closed index or table are covered, as well as a
 * tag missing a record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::CharKey;
using testing_support::MdxItem;
using testing_support::MdxRow;
using testing_support::MdxWriter;
using testing_support::PackedTree;
using testing_support::RecordsOf;
using testing_support::RowItems;
using testing_support::RowKey;

// Two rows share the name "alpha" (records 2 and 5), which gives equal keys. Records 2, 4 and 8
// have NUM at or below zero, so BYMATTER leaves them out. Record 3 holds the earliest DAY.
std::vector<MdxRow> TwelveRows() {
  return {{"kilo", 4, "20240110"},   {"alpha", -1.5, "20240103"}, {"golf", 12.25, "20231201"},
          {"echo", 0, "20240105"},   {"alpha", 7, "20240101"},    {"lima", 3, "20240102"},
          {"bravo", 2.5, "20240112"}, {"india", -8, "20240104"},  {"charlie", 30, "20240111"},
          {"hotel", 5, "20240106"},  {"delta", 9.75, "20240107"}, {"foxtrot", 1, "20240108"}};
}

// Tags: 1 BYNAME, 2 BYNUM, 3 BYDAY, 4 DOWN (NAME descending), 5 BYMATTER
// (NAME for NUM > 0).
class MdxOrderTest : public testing_support::MdxTest {
 protected:
  void SetUp() override {
    MdxTest::SetUp();
    rows = TwelveRows();
    ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), rows));
    // Filtered from the name order, so positive is already in BYMATTER key order. Its last item is
    // lima, record 6, the greatest positive name.
    for (const MdxItem& item : RowItems(rows, RowKey::Name))
      if (rows[item.record - 1].num > 0) positive.push_back(item);
    MdxWriter writer("T");
    writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(RowItems(rows, RowKey::Name), 2, 3)});
    writer.AddTag({"BYNUM", "NUM", 'N', 12, "", false, false, PackedTree(RowItems(rows, RowKey::Num), 3, 3)});
    writer.AddTag({"BYDAY", "DAY", 'D', 8, "", false, false, PackedTree(RowItems(rows, RowKey::Day), 2, 4)});
    // The extra true asks RowItems for descending name order, matching the tag's descending flag.
    writer.AddTag({"DOWN", "NAME", 'C', 10, "", true, false, PackedTree(RowItems(rows, RowKey::Name, true), 3, 3)});
    writer.AddTag({"BYMATTER", "NAME", 'C', 10, "NUM > 0", false, false, PackedTree(positive, 2, 3)});
    dir.write("T.MDX", writer.Bytes());
    UseTable(dir.file("T.DBF"));
    ASSERT_TRUE(SetIndexTo(""));
  }
  // The tag numbers in slots 1 to 5.
  static std::vector<int> Slots() {
    std::vector<int> numbers;
    // An empty slot is reported as 0.
    for (int slot = 1; slot <= 5; ++slot) numbers.push_back(CurrentTag(slot) ? CurrentTag(slot)->tagNumber : 0);
    return numbers;
  }
  // Every tag stands on the current record, except a tag whose condition
  // leaves the record out, which stands on its last key.
  void ExpectTagsOnCurrentRecord() {
    const int32_t r = RecNo();
    for (int slot = 1; slot <= 5; ++slot) {
      const TTagContext& tag = *CurrentTag(slot);
      // Only tag 5 has a condition, so only it can be excluded.
      const bool excluded = tag.tagNumber == 5 && rows[static_cast<std::size_t>(r - 1)].num <= 0;
      // For example, on record 4 (echo, NUM 0) BYMATTER is expected on record 6, lima.
      const uint32_t expected = excluded ? positive.back().record : static_cast<uint32_t>(r);
      EXPECT_EQ(tag.CurrentNumber(), expected) << "tag " << int{tag.tagNumber};
    }
  }
  // GO r as the table layer does it with an index: the record, then the
  // controlling tag placed on it.
  static void Go(int32_t r) {
    // The order matters: the record moves first, then the controlling tag is synced to it, then
    // its key buffer is refreshed from that place.
    IndexGo(r);
    SyncIndex(false);
    RefreshCurrentKey();
  }
  // Steps forward from the current position to the end.
  static std::vector<int32_t> RestOfWalk() {
    std::vector<int32_t> records;
    // The bound of 100 makes a walk that never reaches the end fail instead of hanging.
    for (int i = 0; i < 100; ++i) {
      const int32_t r = _FindNextRec();
      // At the end the step returns the last key's record again, so it is not pushed.
      if (CurrentTag(1)->atEnd || r == 0) break;
      records.push_back(r);
    }
    return records;
  }

  std::vector<MdxRow> rows;
  std::vector<MdxItem> positive;
};

TEST_F(MdxOrderTest, OrdersThreeFiveAndOne) {
  EXPECT_EQ(CurrentOrder(), 1);
  EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(WalkForward(), RecordsOf(RowItems(rows, RowKey::Name)));
  // Stand on "golf" (record 3).
  Go(3);

  Set_Order_To(3);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(CurrentOrder(), 3);
  // Tag n takes slot 1 and tag 1 takes slot n, while the other tags keep their own numbers. From
  // {3,2,1,4,5}, order 5 therefore gives {5,2,3,4,1}, not a swap of the current slots.
  EXPECT_EQ(Slots(), (std::vector<int>{3, 2, 1, 4, 5}));
  EXPECT_EQ(RecNo(), 3);
  ExpectTagsOnCurrentRecord();
  // Record 3 has the first day: the rest of the day order follows.
  const std::vector<int32_t> days = RecordsOf(RowItems(rows, RowKey::Day));
  ASSERT_EQ(days.front(), 3);
  EXPECT_EQ(RestOfWalk(), std::vector<int32_t>(days.begin() + 1, days.end()));

  Go(9);  // charlie
  Set_Order_To(5);
  EXPECT_EQ(CurrentOrder(), 5);
  EXPECT_EQ(Slots(), (std::vector<int>{5, 2, 3, 4, 1}));
  EXPECT_EQ(CurrentTagName(), "BYMATTER");
  ExpectTagsOnCurrentRecord();
  // BYMATTER order is records 5, 7, 9, 11, 12, 3, 10, 1, 6.
  EXPECT_EQ(WalkForward(), RecordsOf(positive));

  Go(6);  // lima
  Set_Order_To(1);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(CurrentOrder(), 1);
  EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 3, 4, 5}));
  ExpectTagsOnCurrentRecord();
  // The controlling tag's key buffer holds the current record's key.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CurrentTag(1)->keyBuffer.data())), CharKey("lima", 10));
  const std::vector<int32_t> names = RecordsOf(RowItems(rows, RowKey::Name));
  const auto at = std::find(names.begin(), names.end(), 6);
  // Lima is the greatest name, so the rest of this walk is empty.
  EXPECT_EQ(RestOfWalk(), std::vector<int32_t>(at + 1, names.end()));

  // Echo's NUM is 0: BYMATTER leaves it out and stands on its last key.
  Go(4);
  Set_Order_To(1);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(RecNo(), 4);
  ExpectTagsOnCurrentRecord();
}

TEST_F(MdxOrderTest, DescendingTagWalksFromTheGreatestKey) {
  Set_Order_To(4);
  EXPECT_EQ(WalkForward(), RecordsOf(RowItems(rows, RowKey::Name, true)));
  EXPECT_TRUE(CurrentTag(1)->descending);
}

TEST_F(MdxOrderTest, NaturalOrderAndBack) {
  Go(6);
  // Order 0 is natural order: no tag name is reported, yet the index and its slots stay as they
  // are.
  Set_Order_To(0);
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_EQ(CurrentTagName(), "");
  ASSERT_NE(CurrentTag(1), nullptr);  // the index stays open
  EXPECT_EQ(Slots(), (std::vector<int>{1, 2, 3, 4, 5}));
  // In natural order, first and last are record numbers 1 and 12.
  EXPECT_EQ(GoFirstKey(), 1);
  EXPECT_EQ(GoLastKey(), 12);
  EXPECT_EQ(_FindNextRec(), 7);  // record order from record 6
  Go(12);
  // A step from the last record returns it again and sets Eof.
  EXPECT_EQ(_FindNextRec(), 12);
  EXPECT_TRUE(CurrentDbfArea()->Eof);

  Go(8);
  Set_Order_To(2);
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_EQ(Slots(), (std::vector<int>{2, 1, 3, 4, 5}));
  ExpectTagsOnCurrentRecord();
}

TEST_F(MdxOrderTest, TheSameOrderPlacesTheTagsAgainWithoutMovingThem) {
  std::vector<TTagContext*> before;
  for (int slot = 1; slot <= 5; ++slot) before.push_back(CurrentTag(slot));
  // IndexGo moves only the table; without SyncIndex the tags keep their old place.
  IndexGo(11);  // the table moves; the tags stay where they were
  EXPECT_NE(CurrentTag(1)->CurrentNumber(), 11u);
  // found is set so that the following check shows Set_Order_To leaves it alone.
  IndexModule.found = 1;
  Set_Order_To(1);
  // The same tag objects stay in the same slots.
  for (int slot = 1; slot <= 5; ++slot) EXPECT_EQ(CurrentTag(slot), before[static_cast<std::size_t>(slot - 1)]);
  EXPECT_EQ(RecNo(), 11);
  ExpectTagsOnCurrentRecord();
  EXPECT_EQ(IndexModule.found, 1);  // kept across the call
}

TEST_F(MdxOrderTest, AnOrderChangeAtTheEndStaysAtTheEnd) {
  GoIndexEnd();
  // 13 is one past the twelve records, the end position.
  EXPECT_EQ(RecNo(), 13);
  EXPECT_TRUE(CurrentTag(1)->atEnd);
  Set_Order_To(2);
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_EQ(RecNo(), 13);
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(CurrentTag(1)->atEnd);
  EXPECT_TRUE(CurrentTag(1)->onEndItem);
  // The next step stays at the end, on the last key's record.
  EXPECT_EQ(_FindNextRec(), RecordsOf(RowItems(rows, RowKey::Num)).back());
  EXPECT_TRUE(CurrentTag(1)->atEnd);
  Set_Order_To(1);
  EXPECT_EQ(RecNo(), 13);
  EXPECT_TRUE(CurrentTag(1)->atEnd);
}

TEST_F(MdxOrderTest, NumbersPastTheTagsAreRefused) {
  // 6 is one past the five tags, and -1 is below natural order 0. Each is refused with error 220,
  // and the order stays 1.
  for (int n : {6, 48, -1}) {
    try {
      Set_Order_To(n);
      FAIL() << n;
    } catch (const EXbError& e) {
      EXPECT_EQ(std::string(e.what()), "Error # 220 (Invalid parameter)\r\nInvalid Index Order Specified: SET_ORDER_TO. "
                                       "[Set_Order_To(" + std::to_string(n) + ")] (DBF=" + dir.file("T.DBF") + ")");
    }
    EXPECT_EQ(CurrentOrder(), 1);
  }
}

TEST_F(MdxOrderTest, TagsByName) {
  // Names are matched as a prefix, ignoring case and surrounding spaces. When several tags match,
  // the first in tag order wins.
  EXPECT_TRUE(SetOrderToTag(" bym "));
  EXPECT_EQ(CurrentOrder(), 5);
  EXPECT_TRUE(SetOrderToTag("byn"));  // BYNAME comes before BYNUM
  EXPECT_EQ(CurrentOrder(), 1);
  EXPECT_TRUE(SetOrderToTag("bynu"));
  EXPECT_EQ(CurrentOrder(), 2);
  EXPECT_TRUE(SetOrderToTag(""));
  EXPECT_EQ(CurrentOrder(), 0);
  for (const char* name : {"zzz", "BYNAMEXXXXXX"}) {
    try {
      SetOrderToTag(name);
      FAIL() << name;
    } catch (const EXbError& e) {
      // The message shows the name cut to 10 characters, for example "BYNAMEXXXX".
      const std::string cut = std::string(name).substr(0, 10);
      EXPECT_EQ(std::string(e.what()), "Error # 220 (Invalid parameter)\r\nInvalid Index Order Specified: SET_ORDER_TO. "
                                       "[SetOrderToTag(" + cut + ")] (DBF=" + dir.file("T.DBF") + ")");
    }
  }
  EXPECT_EQ(CurrentOrder(), 0);
}

TEST_F(MdxOrderTest, WithoutTableOrIndex) {
  // With the table open but no index, both calls raise error 221.
  CloseIndexes();
  struct Case {
    std::function<void()> call;
    const char* operation;
  };
  for (const Case& c : {Case{[] { Set_Order_To(1); }, "Set_Order_To(1)"},
                        Case{[] { SetOrderToTag("x"); }, "SetOrderToTag(x)"}}) {
    try {
      c.call();
      FAIL() << c.operation;
    } catch (const EXbError& e) {
      EXPECT_EQ(std::string(e.what()), "Error # 221 (Index file not open)\r\nIndex not open. (DBF=" +
                                           dir.file("T.DBF") + ") [" + c.operation + "]");
    }
  }
  EXPECT_EQ(CurrentOrder(), 0);

  // With no table in use, CurrentOrder returns 0 and records error 215 instead of raising it.
  CloseAll();
  EXPECT_EQ(CurrentOrder(), 0);
  EXPECT_EQ(EngineError.number, 215);
  EXPECT_EQ(GetErrorMessage(), "No database in use [CurrentOrder]  WorkArea = 1");
  Set_Order_To(1);  // stored, not raised
  EXPECT_EQ(EngineError.number, 215);
}

TEST_F(MdxOrderTest, ARecordMissingFromATagIs212) {
  CloseAll();
  // BYNAME without "charlie" (record 9), and with only one of the two
  // "alpha" entries (record 5's).
  std::vector<MdxItem> names;
  for (const MdxItem& item : RowItems(rows, RowKey::Name))
    if (item.record != 9 && item.record != 2) names.push_back(item);
  MdxWriter writer("T");
  // BYNUM comes first here, so BYNAME is tag 2.
  writer.AddTag({"BYNUM", "NUM", 'N', 12, "", false, false, PackedTree(RowItems(rows, RowKey::Num), 3, 3)});
  writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(names, 2, 3)});
  dir.write("T.MDX", writer.Bytes());
  UseTable(dir.file("T.DBF"));
  ASSERT_TRUE(SetIndexTo(""));
  const std::string tag = dir.file("T.MDX") + " [tag: BYNAME]";

  Go(9);
  // Syncing BYNAME on record 9 finds no "charlie" key at all, which is the SyncIndex-1 case.
  Set_Order_To(2);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Key: \"charlie\" not in index: " + tag + ". [SyncIndex-1] Record: 9");

  Go(2);
  // Switching to BYNUM and back makes BYNAME controlling again on record 2. The key "alpha" is
  // found, but only with record 5, which is the SyncIndex-2 case.
  Set_Order_To(1);
  Set_Order_To(2);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Record with key: \"alpha\" not in index: " + tag + ". [SyncIndex-2]");
}

}  // namespace
}  // namespace xbase
