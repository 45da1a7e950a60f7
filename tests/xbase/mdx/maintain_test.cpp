#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <random>

#include "platform/os/recording_ui.h"
#include "tests/support/other_process.h"
#include "xbase/engine/crash_points.h"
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

uint32_t LE32(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A page (or tag header) of an index file's bytes.
std::string PageAt(const std::string& file, uint32_t block) { return file.substr(uint64_t{block} * 512, 1024); }

// The tag header block of a tag.
uint32_t TagHeaderBlock(const std::string& file, const std::string& name) {
  for (int n = 1; n <= static_cast<uint8_t>(file[28]); ++n)
    if (std::string(file.c_str() + 512 + 32 * n + 4) == name) return LE32(file, 512 + 32 * static_cast<std::size_t>(n));
  return 0;
}

// Item i of a page: its number and its key.
uint32_t ItemNumber(const std::string& page, int i, std::size_t itemLength) { return LE32(page, 8 + i * itemLength); }
std::string ItemKey(const std::string& page, int i, std::size_t itemLength, std::size_t keyLength) {
  return page.substr(8 + i * itemLength + 4, keyLength);
}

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
  // The record numbers of the controlling order, walked by the table layer.
  static std::vector<uint32_t> Walk() {
    std::vector<uint32_t> records;
    for (GoTop(); !dEOF() && records.size() <= 100000; SKIP(1)) records.push_back(static_cast<uint32_t>(RecNo()));
    return records;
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


// The table layer's own moves and changes on a shared table go through the
// index driver: GoTop, SKIP, GO and GoBottom follow the controlling tag,
// A unique tag keeps a key for the record that brought it in first; once
// that record's key moves on, the other records with the key are left out,
// as a FOR tag leaves out the records its condition refuses.  Standing on
// such a record is no failure: with immediate error handling on, the order
// changes to either tag without a halt, and the unique order goes on from
// the record to the keys around its own.
TEST_F(MdxMaintainTest, ARecordATagLeavesOutTakesAnOrderChangeWithoutFailure) {
  ASSERT_TRUE(testing_support::MakeBuildTable(
      dir.file("T.DBF"), {{"b", 1, "20240101", "A"}, {"a", -1, "20240101", "A"}, {"c", 5, "20240101", "B"},
                          {"d", -2, "20240101", "0"}}));
  UseTable(dir.file("T.DBF"), UseOptions().Exclusive());
  ASSERT_TRUE(MakeAndSetIndex({Tag("BYNAME", "NAME"), Tag("BYCODE", "CODE", "", false, true),
                               Tag("POSAMT", "NAME", "AMT > 0")},
                              ""))
      << GetErrorMessage();
  ReplaceRow(1, {"b", 1, "20240101", "C"});  // record 2 keeps the key A, which BYCODE no longer holds
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ASSERT_TRUE(ValidateTag(mdx(), "BYCODE", {{testing_support::CharKey("0", 6), 4}, {testing_support::CharKey("B", 6), 3},
                                             {testing_support::CharKey("C", 6), 1}})
                  .Sound());

  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  SetProcessImmediately(true);
  struct Deferred {
    ~Deferred() { SetProcessImmediately(false); }
  } deferred;
  for (const char* tag : {"BYCODE", "POSAMT"}) {
    SCOPED_TRACE(tag);
    ASSERT_TRUE(SetOrderToTag("BYNAME"));
    GO(2);
    EXPECT_NO_THROW(SetOrderToTag(tag));
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(CurrentTagName(), tag);
  }
  // In the unique order record 2 (key A) stands between keys 0 and B.
  ASSERT_TRUE(SetOrderToTag("BYCODE"));
  GO(2);
  EXPECT_EQ(RecNo(), 2);
  SKIP(1);
  EXPECT_EQ(RecNo(), 3);
  GO(2);
  SKIP(-1);
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_TRUE(ui.boxes.empty());
}

// Append and Replace keep every tag current, deleted records are passed
// over when hidden, and closing the table closes the index.
TEST_F(MdxMaintainTest, TheTableLayerDrivesTheIndex) {
  std::mt19937 random(41);
  std::vector<BuildRow> rows;
  for (int i = 0; i < 300; ++i) rows.push_back(testing_support::RandomBuildRow(random));
  ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
  UseTable(dir.file("T.DBF"));
  ASSERT_FALSE(CurrentDbfArea()->Exclusive);
  ASSERT_TRUE(MakeAndSetIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")}, "")) << GetErrorMessage();
  auto names = [&] { return EntryRecords(ExpectedEntries(rows, BuildKey::Name, 'C')); };
  EXPECT_EQ(Walk(), names());

  // Appended: the table stands on the new record, the order goes on from it.
  BuildRow first{"AAAA", 1.5, "20240101", "X"};
  ASSERT_TRUE(ALock());
  AppendRow(first);
  Unlock();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  rows.push_back(first);
  EXPECT_EQ(RecNo(), 301);
  SKIP(1);
  EXPECT_EQ(static_cast<uint32_t>(RecNo()), names()[1]);
  GoTop();
  EXPECT_EQ(RecNo(), 301);

  // Replaced: record 5 moves on in the name order.
  const std::string oldName = rows[4].name;
  BuildRow last = rows[4];
  last.name = "ZZZZ";
  GO(5);
  ASSERT_TRUE(RLock());
  Fill(last);
  Replace();
  Unlock();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  rows[4] = last;
  GoBottom();
  EXPECT_EQ(static_cast<uint32_t>(RecNo()), names().back());
  SetExactOn();
  EXPECT_TRUE(Find("ZZZZ"));
  EXPECT_EQ(RecNo(), 5);
  EXPECT_TRUE(!Find(oldName) || RecNo() != 5);
  SetExactOff();
  EXPECT_EQ(Walk(), names());

  // Deleted and hidden: the walk and both ends pass it.
  GO(static_cast<int32_t>(names().front()));
  ASSERT_TRUE(RLock());
  DeleteRec();
  Unlock();
  SetIgnoreDel(true);
  std::vector<uint32_t> visible = names();
  visible.erase(visible.begin());
  EXPECT_EQ(Walk(), visible);
  GoBottom();
  EXPECT_EQ(static_cast<uint32_t>(RecNo()), visible.back());
  SetIgnoreDel(false);

  // The other tag, and natural order.
  SetOrderToTag("BYAMT");
  EXPECT_EQ(Walk(), EntryRecords(ExpectedEntries(rows, BuildKey::Amt, 'N')));
  Set_Order_To(0);
  std::vector<uint32_t> natural(rows.size());
  std::iota(natural.begin(), natural.end(), 1u);
  EXPECT_EQ(Walk(), natural);

  for (const auto& [tag, key, type] : {std::tuple{"BYNAME", BuildKey::Name, 'C'}, std::tuple{"BYAMT", BuildKey::Amt, 'N'}}) {
    const TagReport report = ValidateTag(mdx(), tag, ExpectedEntries(rows, key, type));
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
  }
  CloseArea();
  EXPECT_EQ(platform::EraseUnused(mdx()), 0);  // nobody holds the index file any more
  EXPECT_EQ(TagAt(1, 1), nullptr);
}

// Keys of 100 characters: 9 to a page.
class MdxWideKeyTest : public MdxMaintainTest {
 protected:
  static std::string Name(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "K%03d", i);
    return text;
  }
  static std::string Key(int i) { return testing_support::CharKey(Name(i), 100); }
  // W.DBF: NAME C100, AMT N5; row i named K<i> with the amount given.
  void UseWide(int rows, const std::function<int(int)>& amount, const std::vector<TTagDef>& tags) {
    std::vector<std::string> texts;
    for (int i = 1; i <= rows; ++i) {
      std::string name = Name(i);
      name.resize(100, ' ');
      char amt[8];
      std::snprintf(amt, sizeof amt, "%5d", amount(i));
      texts.push_back(name + amt);
    }
    ASSERT_TRUE(testing_support::MakeTable(dir.file("W.DBF"), {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, texts));
    UseTable(dir.file("W.DBF"));
    ASSERT_TRUE(MakeAndSetIndex(tags, "")) << GetErrorMessage();
  }
  void SetAmount(int32_t r, int amount) {
    GO(r);
    ASSERT_TRUE(RLock());
    Image().SetNumber(1, amount);
    Replace();
    UnlockRec(r);
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  }
  void AppendName(int i) {
    ASSERT_TRUE(ALock());
    ClearRecord();
    Image().SetText(0, Name(i));
    Image().SetNumber(1, 1);
    Append();
    Unlock();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  }
  std::vector<TagEntry> Entries(const std::vector<int>& records, const std::function<int(int)>& keyOf) {
    std::vector<TagEntry> entries;
    for (int r : records) entries.push_back({Key(keyOf(r)), static_cast<uint32_t>(r)});
    return entries;
  }
  std::string wide() const { return dir.file("W.MDX"); }
};

// A full root leaf splits: the lower n - n div 2 keys stay in its block,
// the upper n div 2 go to a new page at the end of the file with the new
// key, and a new root with one key over both follows it.
TEST_F(MdxWideKeyTest, AFullRootLeafSplitsUnderANewRoot) {
  UseWide(9, [](int) { return 1; }, {Tag("BYNAME", "NAME")});
  const std::string before = dir.read("W.MDX");
  const uint32_t header = TagHeaderBlock(before, "BYNAME");
  const uint32_t oldRoot = LE32(PageAt(before, header), 0);
  const uint32_t end = static_cast<uint32_t>(before.size() / 512);
  AppendName(10);
  const std::string after = dir.read("W.MDX");
  ASSERT_EQ(after.size(), before.size() + 2048);
  const std::string root = PageAt(after, end + 2);
  EXPECT_EQ(LE32(PageAt(after, header), 0), end + 2);  // the tag header names the new root
  EXPECT_EQ(LE32(after, 32), end + 4);                 // the file header's block marker: its length in blocks
  EXPECT_EQ(LE32(root, 0), 1u);
  EXPECT_EQ(ItemNumber(root, 0, 104), oldRoot);
  EXPECT_EQ(ItemKey(root, 0, 104, 100), Key(5));
  EXPECT_EQ(ItemNumber(root, 1, 104), end);
  const std::string left = PageAt(after, oldRoot), right = PageAt(after, end);
  EXPECT_EQ(LE32(left, 0), 5u);
  EXPECT_EQ(ItemKey(left, 4, 104, 100), Key(5));
  EXPECT_EQ(LE32(right, 0), 5u);
  EXPECT_EQ(ItemKey(right, 0, 104, 100), Key(6));
  EXPECT_EQ(ItemKey(right, 4, 104, 100), Key(10));
  const TagReport report = ValidateTag(wide(), "BYNAME", Entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, [](int r) { return r; }));
  EXPECT_TRUE(report.Sound()) << report.Problems();
}

// Removals: an emptied leaf is zeroed and leaves its parent, a branch left
// with one child is bypassed, a root left with one child gives way to it,
// and a leaf's greatest key going lowers the separator above it.
TEST_F(MdxWideKeyTest, RemovalsEmptyLeavesBypassBranchesAndCollapseTheRoot) {
  // 64 keys: built leaves of 7 (room for 2 more each), eight under the first
  // branch, the second holding the 9th leaf (keys 57 to 63) and the 10th
  // (key 64).
  UseWide(64, [](int) { return 1; }, {Tag("PLUS", "NAME", "AMT > 0")});
  std::string file = dir.read("W.MDX");
  const uint32_t header = TagHeaderBlock(file, "PLUS");
  const std::string root = PageAt(file, LE32(PageAt(file, header), 0));
  ASSERT_EQ(LE32(root, 0), 1u);
  const uint32_t first = ItemNumber(root, 0, 104), second = ItemNumber(root, 1, 104);
  const std::string branch = PageAt(file, second);
  ASSERT_EQ(LE32(branch, 0), 1u);
  const uint32_t leaf9 = ItemNumber(branch, 0, 104), leaf10 = ItemNumber(branch, 1, 104);
  std::vector<int> held;
  for (int i = 1; i <= 64; ++i) held.push_back(i);
  auto same = [](int r) { return r; };

  SetAmount(64, -1);  // the 10th leaf empties; its branch has one child left
  held.pop_back();
  file = dir.read("W.MDX");
  EXPECT_EQ(PageAt(file, leaf10), std::string(1024, '\0'));
  EXPECT_EQ(ItemNumber(PageAt(file, LE32(PageAt(file, header), 0)), 1, 104), leaf9);  // the branch bypassed
  TagReport report = ValidateTag(wide(), "PLUS", Entries(held, same));
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.depth, 3u);  // leaves at two depths now

  for (int r = 57; r <= 63; ++r) {
    SetAmount(r, -1);
    held.pop_back();
  }
  file = dir.read("W.MDX");
  EXPECT_EQ(LE32(PageAt(file, header), 0), first);  // the root gave way to its one child
  report = ValidateTag(wide(), "PLUS", Entries(held, same));
  EXPECT_TRUE(report.Sound()) << report.Problems();

  SetAmount(7, -1);  // the greatest key of the first leaf
  held.erase(std::find(held.begin(), held.end(), 7));
  file = dir.read("W.MDX");
  EXPECT_EQ(ItemKey(PageAt(file, first), 0, 104, 100), Key(6));
  report = ValidateTag(wide(), "PLUS", Entries(held, same));
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(Walk(), std::vector<uint32_t>(held.begin(), held.end()));
  SKIP_WITHOUT_INDEX_DUMP();
  EXPECT_EQ(testing_support::DumpedRecords(wide(), "PLUS"), std::vector<uint32_t>(held.begin(), held.end()));
}

// A FOR tag that loses its last key reads as empty (its has-keys byte
// cleared); the first key back sets the byte again.
TEST_F(MdxWideKeyTest, AForTagEmptiedAndFilledAgain) {
  UseWide(2, [](int) { return 1; }, {Tag("BYNAME", "NAME"), Tag("PLUS", "NAME", "AMT > 0")});
  const uint32_t header = TagHeaderBlock(dir.read("W.MDX"), "PLUS");
  auto hasKeys = [&] { return PageAt(dir.read("W.MDX"), header)[246]; };
  EXPECT_EQ(hasKeys(), 1);
  SetAmount(1, 0);
  SetAmount(2, -5);
  EXPECT_EQ(hasKeys(), 0);
  SetOrderToTag("PLUS");
  GoTop();
  EXPECT_TRUE(dEOF());
  SetOrderToTag("BYNAME");
  SetAmount(2, 5);
  EXPECT_EQ(hasKeys(), 1);
  SetOrderToTag("PLUS");
  GoTop();
  EXPECT_EQ(RecNo(), 2);
}

// A record whose key stays but whose FOR condition comes to hold joins the
// tag; one whose condition stops holding leaves it.
TEST_F(MdxWideKeyTest, AnUnchangedKeyFollowsItsForCondition) {
  UseWide(5, [](int i) { return i % 2 == 0 ? 1 : -1; }, {Tag("BYNAME", "NAME"), Tag("PLUS", "NAME", "AMT > 0")});
  SetAmount(3, 7);
  SetAmount(4, -7);
  const TagReport report = ValidateTag(wide(), "PLUS", Entries({2, 3}, [](int r) { return r; }));
  EXPECT_TRUE(report.Sound()) << report.Problems();
}

// Entries with equal keys stand by record number, as a build leaves them.
TEST_F(MdxWideKeyTest, EqualKeysStandInRecordOrder) {
  UseWide(3, [](int) { return 1; }, {Tag("BYNAME", "NAME"), Tag("ONCE", "NAME", "", false, true)});
  for (int i = 0; i < 12; ++i) AppendName(2);  // records 4 to 15 all K002
  std::vector<TagEntry> expected{{Key(1), 1}, {Key(2), 2}};
  for (uint32_t r = 4; r <= 15; ++r) expected.push_back({Key(2), r});
  expected.push_back({Key(3), 3});
  TagReport report = ValidateTag(wide(), "BYNAME", expected);
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.entries, expected);
  // The unique tag refused every second K002 without a word.
  report = ValidateTag(wide(), "ONCE", Entries({1, 2, 3}, [](int r) { return r; }));
  EXPECT_TRUE(report.Sound()) << report.Problems();
}

// A change of a field no key depends on leaves the index file as it was
// (once closed: meanwhile the update mark says the write is not synced).
TEST_F(MdxWideKeyTest, AChangeNoKeyDependsOnWritesNoPage) {
  UseWide(20, [](int) { return 1; }, {Tag("BYNAME", "NAME"), Tag("PLUS", "NAME", "AMT > 0")});
  const std::string before = dir.read("W.MDX");
  SetAmount(7, 3);
  CloseIndexes();
  EXPECT_EQ(dir.read("W.MDX"), before);
}

// Counts the tags a rebuild makes again.
int g_rebuiltTags = 0;
void CountRebuiltTags(std::string_view point) {
  if (point == "mdx-rebuilt-tag") ++g_rebuiltTags;
}

// A change the table refuses (a value its field cannot hold) writes no
// record: the tags still match the table, so the write neither rebuilds
// them nor leaves the index file other than it was.
TEST_F(MdxWideKeyTest, ARefusedChangeRebuildsNoTag) {
  UseWide(20, [](int) { return 1; }, {Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")});
  const std::string before = dir.read("W.MDX");
  g_rebuiltTags = 0;
  SetCrashPointHook(CountRebuiltTags);
  GO(7);
  ASSERT_TRUE(RLock());
  Image().SetNumber(1, 123456);  // N5
  Replace();
  SetCrashPointHook(nullptr);
  EXPECT_EQ(EngineError.number, 220);
  UnlockRec(7);
  EXPECT_EQ(g_rebuiltTags, 0);
  CloseIndexes();
  EXPECT_EQ(dir.read("W.MDX"), before);
}

// The first failing tag stops an append with 254 naming that tag.  The
// tags are rebuilt at once: the sound ones take the committed record; the
// damaged one cannot be, and the update mark stays for the next open.
TEST_F(MdxWideKeyTest, AnAppendStopsAtTheFirstFailingTag) {
  UseWide(1, [](int) { return 1; }, {Tag("FIRST", "NAME"), Tag("SECOND", "NAME"), Tag("THIRD", "NAME")});
  CloseIndexes();
  // The second tag claims pages of one key: its full root cannot split.
  std::string file = dir.read("W.MDX");
  const uint32_t header = TagHeaderBlock(file, "SECOND");
  file[uint64_t{header} * 512 + 14] = 1;
  file[uint64_t{header} * 512 + 15] = 0;
  dir.write("W.MDX", file);
  ASSERT_TRUE(SetIndexTo(""));
  ASSERT_TRUE(ALock());
  ClearRecord();
  Image().SetText(0, Name(2));
  Append();
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_NE(GetErrorMessage().find(wide() + " [tag: SECOND]"), std::string::npos) << GetErrorMessage();
  EXPECT_EQ(RecCount(), 2);
  for (const char* tag : {"FIRST", "THIRD"}) {
    const TagReport report = ValidateTag(wide(), tag, Entries({1, 2}, [](int r) { return r; }));
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
  }
  EXPECT_EQ(LE32(dir.read("W.MDX"), 48), mdx::kUpdateMarkSet);
  // Any further write is refused while a tag is known wrong.
  ClearError();
  EXPECT_THROW(Append(), EXbError);
  EXPECT_EQ(RecCount(), 2);
}

// The index file turns read-only once the update mark is written.
platform::File g_writableIndex;
void TurnIndexReadOnly(std::string_view point) {
  if (point != "mdx-update-marked" || g_writableIndex.IsOpen()) return;
  platform::File& file = MdxBlockOf(1)->file;
  g_writableIndex = std::move(file);
  platform::File::Open(g_writableIndex.Path(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, file);
}

// A split whose new pages cannot be written leaves the tag with the root
// the file holds: closing it writes no root that points nowhere.  The mark
// stays, and the next open rebuilds the tag with the committed record.
TEST_F(MdxWideKeyTest, AFailedSplitKeepsTheTagsRoot) {
  UseWide(9, [](int) { return 1; }, {Tag("BYNAME", "NAME")});
  SetCrashPointHook(TurnIndexReadOnly);
  ASSERT_TRUE(ALock());
  ClearRecord();
  Image().SetText(0, Name(10));
  Append();
  SetCrashPointHook(nullptr);
  ASSERT_TRUE(g_writableIndex.IsOpen());
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_NE(GetErrorMessage().find(wide() + " [tag: BYNAME]"), std::string::npos);
  MdxBlockOf(1)->file = std::move(g_writableIndex);
  CloseIndexes();
  const TagReport report = ValidateTag(wide(), "BYNAME", Entries({1, 2, 3, 4, 5, 6, 7, 8, 9}, [](int r) { return r; }));
  EXPECT_TRUE(report.Sound()) << report.Problems();
  ClearError();
  ASSERT_TRUE(SetIndexTo(""));
  const std::vector<TagEntry> all = Entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, [](int r) { return r; });
  EXPECT_EQ(ValidateTag(wide(), "BYNAME", all).problems, std::vector<std::string>{});
  EXPECT_EQ(LE32(dir.read("W.MDX"), 48), 0u);
}

// The index file turns read-only once the first tag took the new entry.
platform::File g_spareFile;
bool g_fileSwapped = false;
void SwapIndexFileAfterFirstPage(std::string_view point) {
  if (point != "mdx-change-page" || g_fileSwapped) return;
  std::swap(MdxBlockOf(1)->file, g_spareFile);
  g_fileSwapped = true;
}

// When a tag before the failing one cannot give the entry up again, the
// index is reported corrupted, naming that tag.
TEST_F(MdxWideKeyTest, AnUndoThatFailsReportsTheIndexCorrupted) {
  UseWide(3, [](int) { return 1; }, {Tag("FIRST", "NAME"), Tag("SECOND", "AMT")});
  ASSERT_EQ(platform::File::Open(wide(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, g_spareFile), 0);
  g_fileSwapped = false;
  SetCrashPointHook(SwapIndexFileAfterFirstPage);
  ASSERT_TRUE(ALock());
  ClearRecord();
  Image().SetText(0, Name(4));
  Append();
  SetCrashPointHook(nullptr);
  ASSERT_TRUE(g_fileSwapped);
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Index file corrupted. " + wide() + " [tag: FIRST] [AppendNewKey]");
  std::swap(MdxBlockOf(1)->file, g_spareFile);
  g_spareFile.Close();
  // The first tag kept the entry it could not give up.
  const TagReport report = ValidateTag(wide(), "FIRST", Entries({1, 2, 3, 4}, [](int r) { return r; }));
  EXPECT_TRUE(report.Sound()) << report.Problems();
}

// A workstation killed in the middle of a split loses none of the entries
// the tag held: before the new root is in place the old tree stands; after
// it, entries moved to the new page may be reachable twice until the old
// page is cut, but never not at all.
TEST_F(MdxWideKeyTest, AKilledSplitLosesNoEntry) {
  for (const char* point : {"mdx-change-new-pages", "mdx-change-anchor"}) {
    SCOPED_TRACE(point);
    UseWide(9, [](int) { return 1; }, {Tag("BYNAME", "NAME")});
    CloseAll();
    const auto outcome = testing_support::RunKilledAt(point, [&] {
      UseTable(dir.file("W.DBF"));
      SetIndexTo("");
      AppendName(10);
    });
    ASSERT_EQ(outcome, testing_support::KillOutcome::Killed);
    const TagReport report = ValidateTag(wide(), "BYNAME");
    for (uint32_t r = 1; r <= 9; ++r)
      EXPECT_NE(std::find(report.entries.begin(), report.entries.end(), TagEntry{Key(static_cast<int>(r)), r}),
                report.entries.end())
          << r;
  }
}
}  // namespace
}  // namespace xbase
