#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::CharKey;
using testing_support::MdxItem;
using testing_support::MdxNode;
using testing_support::MdxRow;
using testing_support::MdxTagSpec;
using testing_support::MdxWriter;
using testing_support::NumKey;
using testing_support::PackedTree;
using testing_support::PutLE32;
using testing_support::RecordsOf;
using testing_support::RowItems;
using testing_support::RowKey;

// n rows named N000, N001, ... stored in a shuffled record order.
std::vector<MdxRow> ShuffledRows(int n, unsigned seed) {
  std::vector<int> names(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) names[static_cast<std::size_t>(i)] = i;
  std::shuffle(names.begin(), names.end(), std::mt19937(seed));
  std::vector<MdxRow> rows;
  for (int i : names) {
    char name[8];
    std::snprintf(name, sizeof name, "N%03d", i);
    rows.push_back({name, i * 0.5, "20240101"});
  }
  return rows;
}

class MdxPagesTest : public testing_support::MdxTest {
 protected:
  // `table`.DBF with the rows and its production index with one tag.
  void Make(const std::string& table, const std::vector<MdxRow>& rows, const MdxTagSpec& tag) {
    ASSERT_TRUE(testing_support::MakeRowTable(dir.file(table + ".DBF"), rows));
    MdxWriter writer(table);
    writer.AddTag(tag);
    dir.write(table + ".MDX", writer.Bytes());
    layout = std::make_unique<MdxWriter>(writer);
  }
  void Open(const std::string& table) {
    UseTable(dir.file(table + ".DBF"));
    ASSERT_TRUE(SetIndexTo(""));
  }
  static TTagContext& Tag() { return *CurrentTag(1); }
  static std::vector<uint32_t> PathBlocks() {
    std::vector<uint32_t> blocks;
    for (const PathEntry& e : Tag().path) blocks.push_back(e.block);
    return blocks;
  }

  std::unique_ptr<MdxWriter> layout;
};

TEST_F(MdxPagesTest, ADeepTreeWalksInKeyOrderAlongItsPath) {
  const std::vector<MdxRow> rows = ShuffledRows(200, 7);
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(items, 3, 3)});
  Open("T");
  ASSERT_EQ(GoFirstKey(), static_cast<int32_t>(items.front().record));
  // 67 leaves, then 23, 8 and 3 branches under the root: five levels.
  ASSERT_EQ(Tag().path.size(), 5u);
  EXPECT_EQ(Tag().path.front().block, layout->RootBlock(1));
  std::vector<int32_t> walked{static_cast<int32_t>(Tag().CurrentNumber())};
  while (true) {
    const int32_t r = _FindNextRec();
    ASSERT_EQ(Tag().path.back().block, Tag().currentBlock);
    ASSERT_TRUE(IsLeafNode(Tag()));
    if (Tag().atEnd) {
      EXPECT_EQ(r, walked.back());  // the end repeats the last key's record
      break;
    }
    walked.push_back(r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Tag().keyBuffer.data())),
              items[walked.size() - 1].key);
  }
  EXPECT_EQ(walked, RecordsOf(items));
  // Another step at the end stays there.
  EXPECT_EQ(_FindNextRec(), walked.back());
  EXPECT_TRUE(Tag().atEnd);
  EXPECT_EQ(GoLastKey(), walked.back());
  EXPECT_EQ(Tag().path.size(), 5u);
}

// A spine of ten branches, each with a leaf on its left: eleven levels.
MdxNode Spine(const std::vector<MdxItem>& items, std::size_t from) {
  const MdxNode leaf = MdxNode::Leaf({items[from], items[from + 1]});
  if (from + 2 >= items.size() - 2) return MdxNode::Branch({leaf, MdxNode::Leaf({items[from + 2], items[from + 3]})});
  return MdxNode::Branch({leaf, Spine(items, from + 2)});
}

TEST_F(MdxPagesTest, ElevenLevelsPushAndPop) {
  const std::vector<MdxRow> rows = ShuffledRows(22, 3);
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, Spine(items, 0)});
  Open("T");
  EXPECT_EQ(WalkForward(), RecordsOf(items));
  GoLastKey();
  ASSERT_EQ(Tag().path.size(), 11u);
  const std::vector<uint32_t> path = PathBlocks();
  for (std::size_t depth = 10; depth >= 1; --depth) EXPECT_EQ(PopPath(1), path[depth - 1]);
  EXPECT_EQ(PopPath(1), 0u);  // the root has nothing above it and stays
  EXPECT_EQ(PathBlocks(), std::vector<uint32_t>{layout->RootBlock(1)});
  ResetPath(CurrentArea, 1, false);
  EXPECT_TRUE(Tag().path.empty());
  EXPECT_EQ(PopPath(1), 0u);
}

TEST_F(MdxPagesTest, BlockZeroIsNoPage) {
  const std::vector<MdxRow> rows = ShuffledRows(10, 1);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(RowItems(rows, RowKey::Name), 3, 3)});
  Open("T");
  const uint32_t block = Tag().currentBlock;
  const int32_t item = Tag().itemNumber;
  EXPECT_FALSE(GetNode(0, 1));
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Invalid Node Number (0) in DBF Area 1, Order 1 " + dir.file("T.MDX") +
                                   " [tag: BYNAME] [GetNode]");
  EXPECT_EQ(Tag().currentBlock, block);
  EXPECT_EQ(Tag().itemNumber, item);
}

TEST_F(MdxPagesTest, APageOnThePathIsReadFromItsCopy) {
  const std::vector<MdxRow> rows = ShuffledRows(30, 5);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(RowItems(rows, RowKey::Name), 3, 3)});
  Open("T");
  GoFirstKey();
  const uint32_t leaf = Tag().currentBlock;
  mdx::IndexNode page = Tag().page;
  page.bytes[2] = page.bytes[3] = 0x7F;  // the upper half of the count is written as 0
  page.bytes[12] = 'M';                  // the first key changes
  ASSERT_TRUE(SeekAndWrite(CurrentArea, 1, leaf, page));
  std::string file = dir.read("T.MDX");
  const std::size_t at = 512 * std::size_t{leaf};
  EXPECT_EQ(file.substr(at, 4), std::string({static_cast<char>(page.bytes[0]), static_cast<char>(page.bytes[1]), 0, 0}));
  EXPECT_EQ(file[at + 12], 'M');
  ASSERT_NE(FindPathPage(leaf, CurrentArea, 1), nullptr);
  EXPECT_EQ(FindPathPage(leaf, CurrentArea, 1)->bytes[12], 'M');

  // Changed in the file behind the tag's back, the page still reads as the
  // copy on the path; a page off the path is read from the file.
  file[at + 12] = 'Z';
  const uint32_t other = layout->PageBlocks(1).at(1);
  ASSERT_EQ(FindPathPage(other, CurrentArea, 1), nullptr);
  file[512 * std::size_t{other} + 12] = 'Q';
  dir.write("T.MDX", file);
  mdx::IndexNode read;
  ASSERT_TRUE(SeekAndRead(CurrentArea, 1, leaf, read));
  EXPECT_EQ(read.bytes[12], 'M');
  ASSERT_TRUE(SeekAndRead(CurrentArea, 1, other, read));
  EXPECT_EQ(read.bytes[12], 'Q');

  // The file header is no place for a page.
  EXPECT_FALSE(SeekAndWrite(CurrentArea, 1, 2, page));
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_TRUE(dir.read("T.MDX") == file);
}

TEST_F(MdxPagesTest, PagesThatLoopAreRefusedWithoutEndlessDescent) {
  // root -> [A, B, G]; B -> [C, D]; D -> [E, F]; D's page is damaged to
  // point back at B, which lies on neither the first nor the last key's
  // way, so the index opens and the loop is met by walking.
  const std::vector<MdxRow> rows = ShuffledRows(10, 2);
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  const MdxNode tree = MdxNode::Branch(
      {MdxNode::Leaf({items[0], items[1]}),
       MdxNode::Branch({MdxNode::Leaf({items[2], items[3]}),
                        MdxNode::Branch({MdxNode::Leaf({items[4], items[5]}), MdxNode::Leaf({items[6], items[7]})})}),
       MdxNode::Leaf({items[8], items[9]})});
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, tree});
  // Pages in file order: A, C, E, F, D, B, G, root.
  const std::vector<uint32_t> pages = layout->PageBlocks(1);
  ASSERT_EQ(pages.size(), 8u);
  std::string file = dir.read("T.MDX");
  const uint32_t d = pages[4], b = pages[5];
  PutLE32(file, 512 * std::size_t{d} + 8 + 16, b);  // D's rightmost child becomes B
  dir.write("T.MDX", file);
  Open("T");  // the first and the last key's ways are sound

  EXPECT_FALSE(DescendLast(1, b, false));
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_NE(GetErrorMessage().find("[tag: BYNAME]"), std::string::npos) << GetErrorMessage();
  ClearError();
  // Walking forward climbs into the loop, and stops.
  GoFirstKey();
  std::vector<int32_t> walked;
  for (int i = 0; i < 20; ++i) {
    const int32_t r = _FindNextRec();
    if (r == 0 || Tag().atEnd) break;
    walked.push_back(r);
  }
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_LT(walked.size(), 10u);
}

// Each tag keeps its own path: two tags whose pages have the same block
// numbers, stepped in turn in two areas, never read each other's pages.
TEST_F(MdxPagesTest, TwoAreasSteppedInTurnKeepTheirOwnPages) {
  const std::vector<MdxRow> first = ShuffledRows(40, 11), second = ShuffledRows(40, 12);
  std::vector<MdxRow> renamed = second;
  for (MdxRow& row : renamed) row.name[0] = 'M';
  const std::vector<MdxItem> a = RowItems(first, RowKey::Name), b = RowItems(renamed, RowKey::Name);
  Make("A", first, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(a, 3, 3)});
  const std::vector<uint32_t> blocksA = layout->PageBlocks(1);
  Make("B", renamed, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(b, 3, 3)});
  ASSERT_EQ(layout->PageBlocks(1), blocksA);
  Select(1);
  Open("A");
  Select(2);
  Open("B");

  std::vector<int32_t> walkA, walkB;
  Select(1);
  walkA.push_back(GoFirstKey());
  Select(2);
  walkB.push_back(GoFirstKey());
  for (int i = 0; i < 60; ++i) {
    Select(1);
    if (!Tag().atEnd && (_FindNextRec(), !Tag().atEnd)) walkA.push_back(static_cast<int32_t>(Tag().CurrentNumber()));
    Select(2);
    if (!Tag().atEnd && (_FindNextRec(), !Tag().atEnd)) walkB.push_back(static_cast<int32_t>(Tag().CurrentNumber()));
  }
  EXPECT_EQ(walkA, RecordsOf(a));
  EXPECT_EQ(walkB, RecordsOf(b));
}

TEST_F(MdxPagesTest, SearchWithinAPageAndAcrossLeaves) {
  const std::vector<MdxRow> rows = {{"A", 1}, {"B", 2}, {"B", 3}, {"B", 4}, {"C", 5}, {"E", 6}, {"F", 7}};
  // Two leaves, [A B B B C] and [E F]; the separator above the first is
  // "D", above its greatest key (as removals can leave it).
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false,
                   MdxNode::Branch({MdxNode::Leaf({items.begin(), items.begin() + 5}),
                                    MdxNode::Leaf({items.begin() + 5, items.end()})})});
  std::string file = dir.read("T.MDX");
  file[512 * std::size_t{layout->RootBlock(1)} + 12] = 'D';
  dir.write("T.MDX", file);
  Open("T");

  struct Case {
    const char* key;
    int position;  // BinarySearchPage in the first leaf
    int item;
  };
  GoFirstKey();
  for (const Case& c : {Case{"B", 1, 1}, Case{"BB", 4, 4}, Case{"0", kBeforeFirstItem, 0},
                        Case{"A", 0, 0}, Case{"D", kAfterLastItem, 5}}) {
    const std::string key = CharKey(c.key, 10);
    EXPECT_EQ(BinarySearchPage(Tag(), reinterpret_cast<const uint8_t*>(key.data())), c.position) << c.key;
    EXPECT_EQ(Tag().itemNumber, c.item) << c.key;
  }

  struct Seek {
    const char* key;
    bool found;
    uint32_t record;
    bool atEnd;
  };
  for (const Seek& s : {Seek{"B", true, 2, false}, Seek{"BB", false, 5, false}, Seek{"D", false, 6, false},
                        Seek{"E", true, 6, false}, Seek{"G", false, 7, true}}) {
    std::string key = CharKey(s.key, 10) + '\0';
    SeekInTag(reinterpret_cast<uint8_t*>(key.data()));
    EXPECT_EQ(IndexModule.found, s.found) << s.key;
    EXPECT_EQ(Tag().atEnd, s.atEnd) << s.key;
    if (!s.atEnd) {
      EXPECT_EQ(Tag().CurrentNumber(), s.record) << s.key;
    }
  }
}

TEST_F(MdxPagesTest, NumericSeekTakesTheStoredKey) {
  const std::vector<MdxRow> rows = {{"a", 3}, {"b", 12.5}, {"c", -4}};
  Make("T", rows, {"BYNUM", "NUM", 'N', 12, "", false, false, MdxNode::Leaf(RowItems(rows, RowKey::Num))});
  Open("T");
  BcdKey key;
  BcdFromText(key, "12.50", 0);
  const std::string stored = NumKey(12.5, 2);
  ASSERT_NE(std::string(key.begin(), key.end()), stored);
  SeekInTag(key.data());
  EXPECT_TRUE(IndexModule.found);
  EXPECT_EQ(Tag().CurrentNumber(), 2u);
  EXPECT_EQ(std::string(key.begin(), key.end()), stored);
}

TEST_F(MdxPagesTest, AStepFindsItsPlaceAgainAmongEqualKeys) {
  // Nine equal keys over four leaves, then "Z".
  std::vector<MdxRow> rows;
  for (int i = 0; i < 9; ++i) rows.push_back({"SAME", static_cast<double>(i)});
  rows.push_back({"Z", 9});
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  Make("T", rows, {"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(items, 3, 3)});
  Open("T");
  GoFirstKey();
  for (int i = 0; i < 5; ++i) _FindNextRec();
  ASSERT_EQ(Tag().CurrentNumber(), items[5].record);
  // The path no longer describes the tag's place (another tag took the
  // controlling slot, say): the step seeks the key and the record again.
  Tag().path.clear();
  Tag().pathValid = false;
  EXPECT_EQ(_FindNextRec(), static_cast<int32_t>(items[6].record));
  EXPECT_TRUE(Tag().pathValid);
  EXPECT_EQ(EngineError.number, 0);
  std::vector<int32_t> rest;
  while (_FindNextRec(), !Tag().atEnd) rest.push_back(static_cast<int32_t>(Tag().CurrentNumber()));
  EXPECT_EQ(rest, (std::vector<int32_t>{static_cast<int32_t>(items[7].record), static_cast<int32_t>(items[8].record),
                                        static_cast<int32_t>(items[9].record)}));
}

// Another workstation's update (the semaphore's update counter moved): the
// next step reads the tag headers again, once, and finds its place in the
// new tree.
TEST_F(MdxPagesTest, AnUpdateByOthersIsNoticedOnce) {
  const std::vector<MdxRow> rows = ShuffledRows(30, 9);
  const std::vector<MdxItem> items = RowItems(rows, RowKey::Name);
  const MdxTagSpec spec{"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(items, 2, 3)};
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), rows));
  MdxWriter writer("T");
  writer.AddTag(spec);
  const std::vector<uint32_t> oldPages = writer.PageBlocks(1);
  MdxTagSpec rebuilt = spec;
  rebuilt.root = PackedTree(items, 4, 4);
  const uint32_t newRoot = writer.AppendTree(rebuilt);
  std::string before = writer.Bytes();
  dir.write("T.MDX", before);
  Open("T");
  ASSERT_NE(SemaphoreStateOf(CurrentArea), nullptr);
  GoFirstKey();
  for (int i = 0; i < 3; ++i) _FindNextRec();
  ASSERT_EQ(Tag().CurrentNumber(), items[3].record);

  // The other workstation moves the tag to the new tree and empties the old
  // pages.
  std::string after = before;
  for (uint32_t block : oldPages) after.replace(512 * std::size_t{block}, 1024, std::string(1024, '\0'));
  PutLE32(after, 512 * std::size_t{writer.HeaderBlock(1)}, newRoot);
  dir.write("T.MDX", after);
  SemaphoreState& state = *SemaphoreStateOf(CurrentArea);
  state.record[2] = 1;  // the update counter
  IndexGo(static_cast<int32_t>(items[3].record));
  std::vector<int32_t> rest;
  while (_FindNextRec(), !Tag().atEnd) rest.push_back(static_cast<int32_t>(Tag().CurrentNumber()));
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Tag().anchor.Root(), newRoot);
  EXPECT_EQ(state.seenCounter, 1);
  const std::vector<int32_t> all = RecordsOf(items);
  EXPECT_EQ(rest, std::vector<int32_t>(all.begin() + 4, all.end()));

  // Seen once: a tag header changed without a new count is not read again.
  std::string later = after;
  PutLE32(later, 512 * std::size_t{writer.HeaderBlock(1)}, 7777);
  dir.write("T.MDX", later);
  GoFirstKey();
  EXPECT_EQ(Tag().anchor.Root(), newRoot);
  EXPECT_EQ(_FindNextRec(), all[1]);

  // An update that changed the tag's shape (its key length) cannot be taken
  // over: no page is read until the headers fit again.
  std::string reshaped = after;
  testing_support::PutLE16(reshaped, 512 * std::size_t{writer.HeaderBlock(1)} + 12, 11);
  dir.write("T.MDX", reshaped);
  state.record[2] = 2;
  EXPECT_EQ(_FindNextRec(), 0);
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_EQ(Tag().KeyLength(), 10);
  EXPECT_EQ(GoFirstKey(), 0);
  EXPECT_EQ(EngineError.number, 222);
  dir.write("T.MDX", after);
  ClearError();
  EXPECT_EQ(GoFirstKey(), all[0]);
  EXPECT_EQ(state.seenCounter, 2);
  EXPECT_EQ(_FindNextRec(), all[1]);
}

}  // namespace
}  // namespace xbase
