#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::Bytes;
using testing_support::CharKey;
using testing_support::MakeTable;
using testing_support::MdxItem;
using testing_support::MdxNode;
using testing_support::MdxWriter;
using testing_support::NumKey;
using testing_support::PackedTree;

class MdxFormatTest : public testing_support::MdxTest {
 protected:
  // Opens an empty table of that name and answers its index block.
  MdxBlock& BlockOn(const std::string& table) {
    EXPECT_TRUE(MakeTable(dir.file(table), {{"NAME", 'C', 10}}, {}));
    UseTable(dir.file(table));
    return *CurrentMdxBlock(true);
  }
  static std::string Entry(MdxBlock& block, int n) {
    const uint8_t* e = TagEntryAddress(block, n);
    return std::string(e, e + 32);
  }
  // A tag table entry as the format lays it out.
  static std::string EntryBytes(uint32_t headerBlock, const std::string& name, int left, int right, int parent,
                                char type) {
    std::string e(32, '\0');
    testing_support::PutLE32(e, 0, headerBlock);
    e.replace(4, name.size(), name);
    e[16] = static_cast<char>(left);
    e[17] = static_cast<char>(right);
    e[18] = static_cast<char>(parent);
    e[19] = 2;
    e[20] = type;
    return e;
  }
};

TEST_F(MdxFormatTest, NewHeaderIsLaidOutByteForByte) {
  uint16_t year, month, day, weekday;
  GetDate(year, month, day, weekday);
  const std::string date = Bytes({year - 1900, month, day});

  // A base name of 16 characters fills bytes 4 to 19 with no end byte.
  MdxBlock& block = BlockOn("ABCDEFGHIJKLMNOP.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("ABCDEFGHIJKLMNOP.MDX")), 0);
  std::string expected = Bytes({2}) + date + "ABCDEFGHIJKLMNOP" + Bytes({2, 0, 0, 4, 1, 48, 32, 0, 0, 0, 0, 0}) +
                         std::string(12, '\0') + date;
  expected.resize(2048, '\0');
  EXPECT_EQ(dir.read("ABCDEFGHIJKLMNOP.MDX"), expected);
  EXPECT_EQ(std::string(block.header->begin(), block.header->end()), expected);
  EXPECT_EQ(MdxTagCount(block), 0);
  CloseMdxFile(block);
  EXPECT_FALSE(block.header);

  // A shorter name is padded with zeros.
  MdxBlock& other = BlockOn("T.dbf");
  ASSERT_EQ(CreateMdxHeader(other, dir.file("T.MDX")), 0);
  EXPECT_EQ(dir.read("T.MDX").substr(4, 16), "T" + std::string(15, '\0'));
  CloseMdxFile(other);
}

TEST_F(MdxFormatTest, ExistingHeaderIsTakenAsItIsAndWrittenBackOnlyWhenDirty) {
  std::filesystem::copy_file(KESTRANE_TEST_DATA "/foreign/jdbfdriver/index/TEST.MDX", dir.file("X.MDX"));
  const std::string original = dir.read("X.MDX");
  MdxBlock& block = BlockOn("X.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("X.MDX")), 0);
  EXPECT_EQ(std::string(block.header->begin(), block.header->end()), original.substr(0, 2048));
  EXPECT_EQ(MdxTagCount(block), 2);
  EXPECT_EQ(TagNameOf(block, 1), "TEST1");
  EXPECT_EQ(TagNameOf(block, 2), "TEST2");
  EXPECT_EQ(TagNameOf(block, 3), "");
  EXPECT_EQ(TagNameOf(block, 0), "");
  FlushMdxHeader(block);  // not dirty: nothing written
  (*block.header)[100] = 0x55;
  FlushMdxHeader(block);
  EXPECT_EQ(dir.read("X.MDX"), original);
  block.headerDirty = true;
  CloseMdxFile(block);
  std::string changed = original;
  changed[100] = 0x55;
  EXPECT_EQ(dir.read("X.MDX"), changed);
}

TEST_F(MdxFormatTest, TagEntriesAndTheirNameTree) {
  MdxBlock& block = BlockOn("T.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("T.MDX")), 0);
  ASSERT_TRUE(AddTagEntry(block, "b", 4, 'C'));
  ASSERT_TRUE(AddTagEntry(block, "A", 6, 'N'));
  ASSERT_TRUE(AddTagEntry(block, "C", 8, 'D'));
  EXPECT_EQ(MdxTagCount(block), 3);
  EXPECT_EQ(Entry(block, 0), std::string(32, '\0'));
  EXPECT_EQ(Entry(block, 1), EntryBytes(4, "B", 2, 3, 0, 'C'));
  EXPECT_EQ(Entry(block, 2), EntryBytes(6, "A", 0, 0, 1, 'N'));
  EXPECT_EQ(Entry(block, 3), EntryBytes(8, "C", 0, 0, 1, 'D'));

  // Removing tag 1 gives its number to the last tag; the old last entry
  // stays beyond the count.
  ASSERT_TRUE(RemoveTagEntry(block, "B"));
  EXPECT_EQ(MdxTagCount(block), 2);
  EXPECT_EQ(Entry(block, 0), std::string(32, '\0'));
  EXPECT_EQ(Entry(block, 1), EntryBytes(8, "C", 2, 0, 0, 'D'));
  EXPECT_EQ(Entry(block, 2), EntryBytes(6, "A", 0, 0, 1, 'N'));
  EXPECT_EQ(Entry(block, 3), EntryBytes(8, "C", 0, 0, 1, 'D'));

  block.headerDirty = true;
  FlushMdxHeader(block);
  const std::string file = dir.read("T.MDX");
  EXPECT_EQ(file[28], 2);
  EXPECT_EQ(file.substr(512, 128), Entry(block, 0) + Entry(block, 1) + Entry(block, 2) + Entry(block, 3));
}

TEST_F(MdxFormatTest, AddingAnExistingNameReplacesItsEntry) {
  MdxBlock& block = BlockOn("T.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("T.MDX")), 0);
  AddTagEntry(block, "B", 4, 'C');
  AddTagEntry(block, "A", 6, 'C');
  AddTagEntry(block, "C", 8, 'C');
  ASSERT_TRUE(AddTagEntry(block, "a", 10, 'N'));
  EXPECT_EQ(MdxTagCount(block), 3);
  EXPECT_EQ(Entry(block, 1), EntryBytes(4, "B", 3, 2, 0, 'C'));
  EXPECT_EQ(Entry(block, 2), EntryBytes(8, "C", 0, 0, 1, 'C'));
  EXPECT_EQ(Entry(block, 3), EntryBytes(10, "A", 0, 0, 1, 'N'));
}

TEST_F(MdxFormatTest, NamesMatchExactlyAndOnlyOverTheUsedEntries) {
  MdxBlock& block = BlockOn("T.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("T.MDX")), 0);
  AddTagEntry(block, "ABC", 4, 'C');
  // "AB" is a tag of its own, not a prefix of "ABC".
  AddTagEntry(block, "AB", 6, 'C');
  EXPECT_EQ(MdxTagCount(block), 2);
  EXPECT_FALSE(RemoveTagEntry(block, "ABCD"));
  EXPECT_FALSE(RemoveTagEntry(block, "A"));
  ASSERT_TRUE(RemoveTagEntry(block, "ab"));
  EXPECT_EQ(MdxTagCount(block), 1);
  EXPECT_EQ(TagNameOf(block, 1), "ABC");
  // Entry 2 still holds "AB" beyond the count; it is no tag.
  EXPECT_EQ(Entry(block, 2).substr(4, 3), std::string("AB\0", 3));
  EXPECT_FALSE(RemoveTagEntry(block, "AB"));
  EXPECT_EQ(MdxTagCount(block), 1);
  // Names keep at most 10 characters.
  AddTagEntry(block, "ABCDEFGHIJKL", 8, 'C');
  EXPECT_EQ(TagNameOf(block, 2), "ABCDEFGHIJ");
  EXPECT_TRUE(RemoveTagEntry(block, "abcdefghijkl"));
}

TEST_F(MdxFormatTest, TheTableHoldsAtMost47Tags) {
  MdxBlock& block = BlockOn("T.dbf");
  ASSERT_EQ(CreateMdxHeader(block, dir.file("T.MDX")), 0);
  for (int t = 1; t <= 47; ++t) ASSERT_TRUE(AddTagEntry(block, "T" + std::to_string(t), 4 + 2 * t, 'C'));
  EXPECT_FALSE(AddTagEntry(block, "T48", 200, 'C'));
  EXPECT_EQ(MdxTagCount(block), 47);
  EXPECT_EQ(TagNameOf(block, 47), "T47");
  // A name already there is replaced, so the count stays 47.
  EXPECT_TRUE(AddTagEntry(block, "T1", 300, 'N'));
  EXPECT_EQ(TagNameOf(block, 47), "T1");
  EXPECT_EQ(ReadLE32(TagEntryAddress(block, 47)), 300u);
}

// The header's block marker (offset 32) is the file's length in blocks
// after a build and after every page split, as other writers keep it: other
// software takes it as the next free block and appends its pages there.
TEST_F(MdxFormatTest, TheBlockMarkerIsTheFilesLengthInBlocks) {
  std::mt19937 random(34);
  std::vector<testing_support::BuildRow> rows;
  for (int i = 0; i < 60; ++i) rows.push_back(testing_support::RandomBuildRow(random));
  ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
  UseTable(dir.file("T.DBF"), UseOptions().Exclusive());
  ASSERT_TRUE(MakeAndSetIndex(testing_support::FiveTags(), "")) << GetErrorMessage();
  auto marker = [&] {
    const std::string file = dir.read("T.MDX");
    EXPECT_EQ(file.size() % 1024, 0u);
    return std::pair<uint32_t, uint32_t>{ReadLE32(reinterpret_cast<const uint8_t*>(file.data()) + 32),
                                         static_cast<uint32_t>(file.size() / 512)};
  };
  const auto built = marker();
  EXPECT_EQ(built.first, built.second);
  uint32_t splits = 0, blocks = built.second;
  for (int i = 0; i < 150; ++i) {
    testing_support::AppendBuildRow(testing_support::RandomBuildRow(random));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    const auto now = marker();
    EXPECT_EQ(now.first, now.second) << "after append " << i;
    if (now.second > blocks) ++splits;
    blocks = now.second;
  }
  EXPECT_GT(splits, 3u);  // pages split, at the end of the file
}

TEST(MdxDerivedSizes, ItemLengthAndKeysPerPage) {
  struct Case {
    const char* tag;
    uint16_t keyLength, itemLength, keysPerPage;
  };
  for (const Case& c : {Case{"C10", 10, 16, 63}, Case{"C50", 50, 56, 18}, Case{"C100", 100, 104, 9},
                        Case{"N", 12, 16, 63}, Case{"D", 8, 12, 84}, Case{"C1", 1, 8, 126}, Case{"C3", 3, 8, 126}}) {
    EXPECT_EQ(mdx::ItemLengthFor(c.keyLength), c.itemLength) << c.tag;
    EXPECT_EQ(mdx::KeysPerPageFor(c.itemLength), c.keysPerPage) << c.tag;
    EXPECT_TRUE((mdx::PageGeometry{c.keyLength, c.itemLength, c.keysPerPage}.Valid())) << c.tag;
  }
}

TEST(MdxPage, ItemsAndTheLeafTest) {
  const mdx::PageGeometry g{10, 16, 63};
  mdx::IndexNode page;
  page.SetCount(3);
  for (int i = 0; i < 3; ++i) {
    page.SetNumber(g, i, static_cast<uint32_t>(10 + i));
    std::memcpy(page.MutableKey(g, i), CharKey(std::string(1, static_cast<char>('A' + i)), 10).data(), 10);
  }
  EXPECT_EQ(mdx::IndexNode::ItemOffset(g, 0), 8u);
  EXPECT_EQ(mdx::IndexNode::ItemOffset(g, 1), 24u);
  EXPECT_EQ(ReadLE32(page.bytes.data() + 24), 11u);
  EXPECT_EQ(page.bytes[28], 'B');
  EXPECT_EQ(std::string(page.bytes.begin() + 56, page.bytes.begin() + 60), std::string(4, '\0'));
  EXPECT_TRUE(page.IsLeaf(g));
  EXPECT_TRUE(page.Fits(g));
  // A leaf entry of record 0 is damage.
  page.SetNumber(g, 1, 0);
  EXPECT_FALSE(page.Fits(g));
  page.SetNumber(g, 1, 11);
  // A number after the last item makes it a branch, whose children must
  // all be pages: even blocks after the file header.  Record numbers of
  // the leaf (10, 11, 12) are no such blocks.
  page.SetNumber(g, 3, 40);
  EXPECT_FALSE(page.IsLeaf(g));
  EXPECT_FALSE(page.Fits(g));
  for (int i = 0; i < 3; ++i) page.SetNumber(g, i, static_cast<uint32_t>(4 + 2 * i));
  EXPECT_TRUE(page.Fits(g));
  struct Child {
    const char* what;
    uint32_t block;
  };
  for (const Child c : {Child{"block 0", 0}, Child{"half a page", 7}, Child{"the file header", 2},
                        Child{"the end position", 0xFFFFFFFF}}) {
    page.SetNumber(g, 1, c.block);
    EXPECT_FALSE(page.Fits(g)) << c.what;
    page.SetNumber(g, 1, 6);
    if (c.block == 0) continue;  // a rightmost 0 makes a leaf
    page.SetNumber(g, 3, c.block);  // the rightmost child too
    EXPECT_FALSE(page.Fits(g)) << c.what << " (rightmost)";
    page.SetNumber(g, 3, 40);
  }
  EXPECT_TRUE(page.Fits(g));
  // Only the low 16 bits count; more keys than a page holds do not fit.
  mdx::IndexNode leaf;
  WriteLE32(leaf.bytes.data(), 0x00050002);
  EXPECT_EQ(leaf.Count(), 2);
  leaf.SetCount(64);
  EXPECT_FALSE(leaf.Fits(g));
  EXPECT_EQ(leaf.Number(g, 200), 0u);  // outside the page: nothing is read
}

// The hand-made files read alike in other software: the writer lays out
// pages, branches and tag headers as dBASE readers expect them.
TEST_F(MdxFormatTest, HandMadeFileReadsInOtherSoftware) {
  SKIP_WITHOUT_INDEX_DUMP();
  std::vector<MdxItem> names, numbers;
  std::vector<uint32_t> nameOrder, numberOrder;
  for (int i = 0; i < 40; ++i) {
    const int record = (i * 7) % 40 + 1;
    names.push_back({static_cast<uint32_t>(record), CharKey("K" + std::to_string(100 + i), 20)});
    nameOrder.push_back(record);
    numbers.push_back({static_cast<uint32_t>(41 - record), NumKey(i * 2.5 - 30, 1)});
    numberOrder.push_back(41 - record);
  }
  MdxWriter writer("T");
  writer.AddTag({"NAMES", "NAME", 'C', 20, "", false, false, PackedTree(names, 3, 3)});
  writer.AddTag({"NUMBERS", "NUM", 'N', 12, "", false, false, PackedTree(numbers, 4, 3)});
  dir.write("T.MDX", writer.Bytes());
  EXPECT_EQ(testing_support::DumpedRecords(dir.file("T.MDX"), "NAMES"), nameOrder);
  EXPECT_EQ(testing_support::DumpedRecords(dir.file("T.MDX"), "NUMBERS"), numberOrder);
}

}  // namespace
}  // namespace xbase
