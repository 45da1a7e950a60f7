#include <gtest/gtest.h>

#include <random>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::BuildKey;
using testing_support::BuildRow;
using testing_support::EntryRecords;
using testing_support::ExpectedEntries;
using testing_support::Tag;

class MdxSearchTest : public testing_support::MdxTest {
 protected:
  void UseRows(const std::vector<BuildRow>& rows, const std::vector<TTagDef>& tags) {
    ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
    UseTable(dir.file("T.DBF"));
    ASSERT_TRUE(MakeAndSetIndex(tags, "")) << GetErrorMessage();
  }
  // Every record number of the controlling order, forward or backward,
  // walked by the table layer.
  static std::vector<uint32_t> Walk(bool forward) {
    std::vector<uint32_t> records;
    if (forward) {
      for (GoTop(); !dEOF() && records.size() <= 100000; SKIP(1)) records.push_back(static_cast<uint32_t>(RecNo()));
    } else {
      GoBottom();
      while (!dEOF() && records.size() <= 100000) {
        records.push_back(static_cast<uint32_t>(RecNo()));
        SKIP(-1);
        if (dBOF()) break;
      }
    }
    return records;
  }
};

std::vector<BuildRow> FindRows() {
  return {
      {"SMITH", 12.5, "20240103", "A"},   {"BROWN", -3, "20240101", "B"},   {"SMITHERS", 100, "20240105", "C"},
      {"ZULU", 7, "20240102", "D", true}, {"ADAMS", 12.5, "20240104", "E"}, {"CARTER", 50, "20240106", "F", true},
      {"CARTERS", 60, "20240107", "G"},   {"\xC4rger", 1, "20240108", "H"},
  };
}

// Seeks of every kind of tag: prefix and exact, numbers whatever their
// digits, dates in the engine's style, OEM text, descending order, keys only
// deleted records carry.  A failed seek leaves the table at its end.
TEST_F(MdxSearchTest, FindCases) {
  UseRows(FindRows(), {Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT"), Tag("BYDAY", "DAY"), Tag("DOWN", "NAME", "", true)});
  SetIgnoreDel(true);
  const int32_t end = 9;  // the phantom record
  const struct {
    const char* tag;
    bool exact;
    std::string text;
    bool found;
    int32_t record;
  } cases[] = {
      {"BYNAME", false, "SMI", true, 1},
      {"BYNAME", true, "SMI", false, end},
      {"BYNAME", true, "SMITH", true, 1},
      {"BYNAME", false, "SMITHE", true, 3},
      {"BYNAME", false, "ZULU", false, end},      // only a deleted record has it
      {"BYNAME", false, "CARTER", true, 7},       // the deleted CARTER passed, CARTERS has the prefix
      {"BYNAME", true, "CARTER", false, end},
      {"BYNAME", false, "AAA", false, end},
      {"BYNAME", false, "\xC4rg", true, 8},       // OEM text in the file
      {"BYNAME", false, std::string(120, 'S'), false, end},  // cut to 100
      {"BYAMT", false, "12.50", true, 1},         // 12.5 stored with two decimals
      {"BYAMT", false, "12.5", true, 1},
      {"BYAMT", false, "-3", true, 2},
      {"BYAMT", false, "13", false, end},
      {"BYDAY", false, DateText(2024, 1, 4), true, 5},
      {"BYDAY", false, DateText(2024, 1, 2), false, end},  // deleted
      {"DOWN", false, "SMI", true, 3},            // SMITHERS comes first going down
      {"DOWN", true, "SMITH", true, 1},
      {"DOWN", false, "B", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " '" + c.text + "'" + (c.exact ? " exact" : ""));
    SetOrderToTag(c.tag);
    GO(5);
    c.exact ? SetExactOn() : SetExactOff();
    EXPECT_EQ(Find(c.text), c.found);
    EXPECT_EQ(IndexModule.found, c.found ? 1 : 0);
    EXPECT_EQ(RecNo(), c.record);
    EXPECT_EQ(dEOF(), !c.found);
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    if (c.found) {
      SKIP(1);  // the order goes on from the record found
      EXPECT_FALSE(dEOF() && RecNo() == c.record);
    }
  }
  SetExactOff();
}

TEST_F(MdxSearchTest, FindInNaturalOrderOrWithoutTextDoesNotMove) {
  UseRows(FindRows(), {Tag("BYNAME", "NAME")});
  GO(3);
  EXPECT_FALSE(Find(""));
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(EngineError.number, 0);
  Set_Order_To(0);
  EXPECT_FALSE(Find("SMITH"));
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Cannot use Find() with index order 0 (natural order) [Find]");
  EXPECT_EQ(RecNo(), 3);
}

// Forward and backward walks over a tree of several levels, with deleted
// records hidden and shown, and single steps at both ends.
TEST_F(MdxSearchTest, FullWalksBothWays) {
  std::mt19937 random(5);
  std::vector<BuildRow> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back(testing_support::RandomBuildRow(random));
    rows.back().deleted = i % 7 == 3;
  }
  UseRows(rows, {Tag("BYNAME", "NAME"), Tag("BYDAY", "DAY", "", true)});
  for (const auto& [tag, key, descending] :
       {std::tuple{"BYNAME", BuildKey::Name, false}, std::tuple{"BYDAY", BuildKey::Day, true}}) {
    SCOPED_TRACE(tag);
    SetOrderToTag(tag);
    std::vector<uint32_t> expected = EntryRecords(ExpectedEntries(rows, key, key == BuildKey::Day ? 'D' : 'C', descending));
    SetIgnoreDel(false);
    EXPECT_EQ(Walk(true), expected);
    std::vector<uint32_t> backward = Walk(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    SetIgnoreDel(true);
    std::erase_if(expected, [&](uint32_t r) { return rows[r - 1].deleted; });
    EXPECT_EQ(Walk(true), expected);
    backward = Walk(false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    // At the ends: back from the first stays with BOF, on from the last
    // reaches the phantom record, and back from there is the last again.
    GoTop();
    SKIP(-1);
    EXPECT_TRUE(dBOF());
    EXPECT_EQ(static_cast<uint32_t>(RecNo()), expected.front());
    GoBottom();
    SKIP(1);
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(RecNo(), 3001);
    SKIP(-1);
    EXPECT_EQ(static_cast<uint32_t>(RecNo()), expected.back());
  }
}

// GO places the controlling tag on exactly that record among many with
// the same key: the next step goes on from there.
TEST_F(MdxSearchTest, GoPlacesTheTagOnTheRecordAmongEqualKeys) {
  std::vector<BuildRow> rows;
  for (int i = 0; i < 600; ++i) {
    BuildRow row;
    row.name = i % 200 == 7 ? "OTHER" : "SAME";
    row.amt = i % 3;
    rows.push_back(row);
  }
  UseRows(rows, {Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")});
  for (const auto& [tag, key, type] : {std::tuple{"BYNAME", BuildKey::Name, 'C'}, std::tuple{"BYAMT", BuildKey::Amt, 'N'}}) {
    SetOrderToTag(tag);
    const std::vector<uint32_t> order = EntryRecords(ExpectedEntries(rows, key, type));
    for (std::size_t i = 0; i + 1 < order.size(); i += 37) {
      GO(static_cast<int32_t>(order[i]));
      SKIP(1);
      EXPECT_EQ(static_cast<uint32_t>(RecNo()), order[i + 1]) << tag << " after record " << order[i];
      SKIP(-2);
      if (i > 0) {
        EXPECT_EQ(static_cast<uint32_t>(RecNo()), order[i - 1]) << tag << " before record " << order[i];
      }
    }
  }
}

}  // namespace
}  // namespace xbase
