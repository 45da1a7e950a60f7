#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::BuildKey;
using testing_support::BuildKeyOf;
using testing_support::BuildRow;
using testing_support::EntryRecords;
using testing_support::ExpectedEntries;
using testing_support::FiveTags;
using testing_support::Tag;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

// A count of the model test, smaller under the sanitizers.
int Scaled(const char* variable, int normal) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : normal;
}

class MdxMaintainTest : public testing_support::MdxTest {
 protected:
  ConvertedRecord& Image() { return *CurrentDbfArea()->Converted; }
  // The row's values into the current record image (fields NAME, AMT, DAY,
  // CODE of the build tests).
  void Fill(const BuildRow& row) {
    Image().SetText(0, row.name);
    Image().SetNumber(1, row.amt);
    Image().SetText(2, DateText(std::stoi(row.day.substr(0, 4)), std::stoi(row.day.substr(4, 2)),
                                std::stoi(row.day.substr(6, 2))));
    Image().SetText(3, row.code);
  }
  void AppendRow(const BuildRow& row) {
    ClearRecord();
    Fill(row);
    Append();
  }
  void ReplaceRow(int32_t r, const BuildRow& row) {
    GO(r);
    Fill(row);
    Replace();
  }
  std::string mdx() const { return dir.file("T.MDX"); }
};

// The unique tag as key maintenance keeps it: each key held by the record
// that brought it in first; a record whose key moves away takes its entry
// along, and nobody else's record takes its place.
struct UniqueModel {
  std::map<std::string, uint32_t> holder;
  void Add(const std::string& key, uint32_t record) { holder.emplace(key, record); }
  void Move(const std::string& from, const std::string& to, uint32_t record) {
    if (from == to) return;
    if (auto it = holder.find(from); it != holder.end() && it->second == record) holder.erase(it);
    Add(to, record);
  }
  std::vector<TagEntry> Entries() const {
    std::vector<TagEntry> entries;
    for (const auto& [key, record] : holder) entries.push_back({key, record});
    return entries;
  }
};

// Appends and key changes at random through the table layer: after every
// batch each tag is sound and holds exactly the entries of the rows, and at
// the end each tag walks as a fresh build of the same rows does.
TEST_F(MdxMaintainTest, RandomAppendsAndChangesKeepEveryTagSound) {
  const int operations = Scaled("KESTRANE_MDX_MODEL_OPS", 5000);
  const int batch = std::max(operations / 10, 1);
  std::mt19937 random(29);
  std::vector<BuildRow> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back(testing_support::RandomBuildRow(random));
  ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
  UseTable(dir.file("T.DBF"), UseOptions().Exclusive());
  ASSERT_TRUE(MakeAndSetIndex(FiveTags(), "")) << GetErrorMessage();
  UniqueModel unique;
  for (const TagEntry& e : ExpectedEntries(rows, BuildKey::Code, 'C', false, true)) unique.Add(e.key, e.record);
  const auto positive = [](const BuildRow& r) { return r.amt > 0; };
  auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    const struct {
      const char* tag;
      std::vector<TagEntry> expected;
    } cases[] = {
        {"BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C')},
        {"BYAMT", ExpectedEntries(rows, BuildKey::Amt, 'N')},
        {"BYDAY", ExpectedEntries(rows, BuildKey::Day, 'D', true)},
        {"BYCODE", unique.Entries()},
        {"POSNAME", ExpectedEntries(rows, BuildKey::Name, 'C', false, false, positive)},
    };
    for (const auto& c : cases) {
      const TagReport report = ValidateTag(mdx(), c.tag, c.expected);
      ASSERT_TRUE(report.Sound()) << c.tag << "\n" << report.Problems();
      if (std::string(c.tag) != "BYCODE") {
        ASSERT_EQ(report.entries, c.expected) << c.tag;
      }
    }
  };
  for (int op = 1; op <= operations; ++op) {
    const int choice = static_cast<int>(random() % 10);
    if (choice < 4) {
      const BuildRow row = testing_support::RandomBuildRow(random);
      AppendRow(row);
      rows.push_back(row);
      unique.Add(BuildKeyOf(row, BuildKey::Code), static_cast<uint32_t>(rows.size()));
    } else {
      const int32_t r = static_cast<int32_t>(random() % rows.size()) + 1;
      BuildRow row = rows[static_cast<std::size_t>(r - 1)];
      const BuildRow fresh = testing_support::RandomBuildRow(random);
      switch (choice) {
        case 4: row.name = fresh.name; break;
        case 5: row.amt = -row.amt; break;  // in or out of the FOR tag, its key the same
        case 6: row.day = fresh.day; break;
        case 7: row.code = fresh.code; break;
        case 8: break;  // nothing a key depends on
        default: row = fresh; break;
      }
      unique.Move(BuildKeyOf(rows[static_cast<std::size_t>(r - 1)], BuildKey::Code), BuildKeyOf(row, BuildKey::Code),
                  static_cast<uint32_t>(r));
      ReplaceRow(r, row);
      rows[static_cast<std::size_t>(r - 1)] = row;
    }
    ASSERT_EQ(EngineError.number, 0) << "operation " << op << ": " << GetErrorMessage();
    if (op % batch == 0) {
      check("after operation " + std::to_string(op));
      if (HasFatalFailure()) return;
    }
  }
  // The FOR tag drained (its pages emptied, branches bypassed, the root
  // collapsing to an empty leaf) and filled again.
  EXPECT_GE(ValidateTag(mdx(), "POSNAME").depth, 2u);
  for (bool drain : {true, false}) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if ((rows[i].amt > 0) != drain || rows[i].amt == 0) continue;
      BuildRow row = rows[i];
      row.amt = -row.amt;
      ReplaceRow(static_cast<int32_t>(i + 1), row);
      rows[i] = row;
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      if (i % 500 == 0) {
        check(std::string(drain ? "draining" : "filling") + " at record " + std::to_string(i + 1));
        if (HasFatalFailure()) return;
      }
    }
    check(drain ? "drained" : "filled");
    if (HasFatalFailure()) return;
    if (drain) {
      EXPECT_EQ(ValidateTag(mdx(), "POSNAME").depth, 1u);
      SetOrderToTag("POSNAME");
      GoTop();
      EXPECT_TRUE(dEOF());  // an empty FOR tag
      SetOrderToTag("BYNAME");
    }
  }
  EXPECT_GE(ValidateTag(mdx(), "POSNAME").depth, 2u);

  // A fresh build of the same rows: the tags walk alike, entry for entry.
  const std::vector<TagEntry> keptCodes = ValidateTag(mdx(), "BYCODE").entries;
  ASSERT_TRUE(MakeIndex(FiveTags(), "FRESH")) << GetErrorMessage();
  for (const char* tag : {"BYNAME", "BYAMT", "BYDAY", "POSNAME"})
    EXPECT_EQ(ValidateTag(mdx(), tag).entries, ValidateTag(dir.file("FRESH.MDX"), tag).entries) << tag;
  // The unique tag keeps one entry per key it holds, each a key its record has.
  for (const TagEntry& e : keptCodes)
    EXPECT_EQ(BuildKeyOf(rows[e.record - 1], BuildKey::Code), e.key) << e.record;
  EXPECT_EQ(ValidateTag(dir.file("FRESH.MDX"), "BYCODE").entries,
            ExpectedEntries(rows, BuildKey::Code, 'C', false, true));
}

}  // namespace
}  // namespace xbase
