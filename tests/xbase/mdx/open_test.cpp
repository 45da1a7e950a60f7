#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::CharKey;
using testing_support::MdxItem;
using testing_support::MdxNode;
using testing_support::MdxRow;
using testing_support::MdxTagSpec;
using testing_support::MdxWriter;
using testing_support::PackedTree;
using testing_support::PutLE16;
using testing_support::PutLE32;
using testing_support::RecordsOf;
using testing_support::RowItems;
using testing_support::RowKey;

namespace fs = std::filesystem;

const std::string kForeign = KESTRANE_TEST_DATA "/foreign/";

std::vector<MdxRow> SixRows() {
  return {{"delta", 4, "20240104"}, {"alpha", 1.5, "20240101"}, {"echo", -2, "20240105"},
          {"bravo", 12.25, "20240102"}, {"alpha", 7, "20240103"}, {"charlie", 0, "20231231"}};
}

class MdxOpenTest : public testing_support::MdxTest {
 protected:
  // T.DBF with the rows and T.MDX with a NAME, a NUM and a DAY tag.
  void MakeIndexed(const std::vector<MdxRow>& rows, std::size_t perLeaf = 2) {
    ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), rows));
    MdxWriter writer("T");
    writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(RowItems(rows, RowKey::Name), perLeaf, 3)});
    writer.AddTag({"BYNUM", "NUM", 'N', 12, "", false, false, PackedTree(RowItems(rows, RowKey::Num), perLeaf, 3)});
    writer.AddTag({"BYDAY", "DAY", 'D', 8, "", false, false, PackedTree(RowItems(rows, RowKey::Day), perLeaf, 3)});
    mdx = writer.Bytes();
    layout = std::make_unique<MdxWriter>(writer);
    dir.write("T.MDX", mdx);
  }
  // Opens T.DBF shared and its production index; whether the open worked,
  // with what it raised.
  bool OpenShared(std::string* raised = nullptr) {
    UseTable(dir.file("T.DBF"));
    EXPECT_EQ(EngineError.number, 0);
    try {
      return SetIndexTo("");
    } catch (const EXbError& e) {
      if (raised != nullptr) *raised = e.what();
      return false;
    }
  }
  // Nothing of an index is left in the current area.
  void ExpectNothingOpen(const std::string& mdxPath) {
    for (int slot = 1; slot <= kOrderSlots; ++slot) EXPECT_EQ(CurrentTag(slot), nullptr) << slot;
    if (MdxBlock* block = CurrentMdxBlock()) {
      EXPECT_FALSE(block->file.IsOpen());
      EXPECT_FALSE(block->header);
    }
    EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);
    // Nobody holds the file: it can be erased.
    EXPECT_EQ(platform::EraseUnused(mdxPath), 0);
  }

  std::string mdx;
  std::unique_ptr<MdxWriter> layout;
};

TEST_F(MdxOpenTest, IndexFileNames) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("general.dbf"), {}));
  UseTable(dir.file("general.dbf"));
  EXPECT_EQ(IndexFileFor(""), dir.file("general.MDX"));
  EXPECT_EQ(IndexFileFor("  TEMP "), dir.file("TEMP.MDX"));
  EXPECT_EQ(IndexFileFor("/x/TEMP"), "/x/TEMP.MDX");
  EXPECT_EQ(IndexFileFor("other.idx"), dir.file("other.idx"));
  EXPECT_EQ(SemaphoreFileName(), dir.file("general.@S@"));
  // Only the table's own extension is replaced.
  fs::create_directory(dir.file("my.folder"));
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("my.folder/a.b.dbf"), {}));
  UseTable(dir.file("my.folder/a.b.dbf"));
  EXPECT_EQ(IndexFileFor(""), dir.file("my.folder/a.b.MDX"));
  EXPECT_EQ(IndexFileFor("TEMP"), dir.file("my.folder/TEMP.MDX"));
  EXPECT_EQ(SemaphoreFileName(), dir.file("my.folder/a.b.@S@"));
}

TEST_F(MdxOpenTest, MissingFileIsStoredAndLeavesNothing) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), SixRows()));
  UseTable(dir.file("T.DBF"));
  EXPECT_FALSE(SetIndexTo("NONE"));
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(GetErrorMessage(), "SetIndexTo(" + dir.file("NONE.MDX") + ")");
  EXPECT_EQ(CurrentTag(1), nullptr);
  EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);

  CloseAll();
  EXPECT_FALSE(SetIndexTo(""));
  EXPECT_EQ(EngineError.number, 215);
}

// The production index that another dBASE program wrote: two tags, one on
// a lower-case expression, leftover bytes in areas the engine never reads.
TEST_F(MdxOpenTest, ForeignIndexOpensWithItsTagsAndOrder) {
  fs::copy_file(kForeign + "jdbfdriver/index/TEST.DBF", dir.file("TEST.DBF"));
  fs::copy_file(kForeign + "jdbfdriver/index/TEST.MDX", dir.file("TEST.MDX"));
  const std::string original = dir.read("TEST.MDX");
  UseTable(dir.file("TEST.DBF"));
  ASSERT_TRUE(OpenProductionIndex());
  EXPECT_NE(SemaphoreStateOf(CurrentArea), nullptr);  // a shared table logs in

  const MdxBlock& block = *CurrentMdxBlock();
  ASSERT_EQ(MdxTagCount(block), 2);
  struct Expect {
    const char* name;
    char type;
    uint16_t keyLength, itemLength, keysPerPage;
    const char* keyText;
  };
  const Expect tags[] = {{"TEST1", 'C', 50, 56, 18, "TEST1"}, {"TEST2", 'N', 12, 16, 63, "TEST2"}};
  for (int n = 1; n <= 2; ++n) {
    const Expect& e = tags[n - 1];
    const TTagContext& tag = *CurrentTag(n);
    EXPECT_EQ(TagNameOf(block, n), e.name);
    EXPECT_EQ(tag.tagNumber, n);
    EXPECT_EQ(tag.keyType, e.type);
    EXPECT_EQ(tag.KeyLength(), e.keyLength);
    EXPECT_EQ(tag.anchor.ItemLength(), e.itemLength);
    EXPECT_EQ(tag.anchor.KeysPerPage(), e.keysPerPage);
    EXPECT_EQ(tag.keyText, e.keyText);
    EXPECT_EQ(TagDescription(n), dir.file("TEST.MDX") + " [tag: " + e.name + "]");
  }
  // Tag 1 controls: the table stands on its first key, "0test3".
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(CurrentTagName(), "TEST1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CurrentTag(1)->keyBuffer.data())), CharKey("0test3", 50));
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{3, 1, 2}));
  Set_Order_To(2);
  EXPECT_EQ(WalkForward(), (std::vector<int32_t>{1, 3, 2}));
  // The numeric keys as stored: 10, 15 and 20 with ten digits.
  GoFirstKey();
  EXPECT_EQ(std::string(CurrentTag(1)->keyBuffer.begin(), CurrentTag(1)->keyBuffer.begin() + 4),
            testing_support::Bytes({0x36, 0x29, 0x10, 0}));

  std::vector<std::string> lines;
  ReadTagList(lines, "TEST");
  EXPECT_EQ(lines, (std::vector<std::string>{"TEST1,F,F,TEST1", "", "TEST2,F,F,test2", ""}));

  // A tag header written back keeps the bytes as they were read, the
  // lower-case expression and the leftovers included.
  CurrentTag(1)->anchorDirty = true;
  CurrentTag(2)->anchorDirty = true;
  CloseIndexes();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);
  EXPECT_TRUE(dir.read("TEST.MDX") == original);
}

TEST_F(MdxOpenTest, ForeignFilesThatAreNoIndexAreRefused) {
  struct Case {
    const char* table;
    const char* index;
  };
  for (const Case& c : {Case{"jdbfdriver/index/TEST.DBF", "jdbfdriver/TEST.MDX"},
                        Case{"xBaseJ/test.dbf", "xBaseJ/test.mdx"}}) {
    SCOPED_TRACE(c.index);
    fs::copy_file(kForeign + c.table, dir.file("T.DBF"), fs::copy_options::overwrite_existing);
    fs::copy_file(kForeign + c.index, dir.file("T.MDX"), fs::copy_options::overwrite_existing);
    std::string raised;
    EXPECT_FALSE(OpenShared(&raised));
    EXPECT_EQ(EngineError.number, 222);
    EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\nUnable to open index: " + dir.file("T.MDX") +
                          " [OpenIndex/Set_Index_To]");
    ExpectNothingOpen(dir.file("T.MDX"));
    CloseAll();
  }
}

// Damage of every kind an index file can carry from outside, in the first
// tag or a later one, at its root or on the way to its first or last key:
// each is refused with 222 naming the index file and, for a tag's damage,
// the tag, and leaves nothing open (run under the sanitizers, no access
// strays outside a buffer and no descent loops).
TEST_F(MdxOpenTest, DamagedIndexesAreRefusedWith222) {
  std::vector<MdxRow> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({"N" + std::to_string(100 + (i * 17) % 30), i * 1.5, "20240101"});
  MakeIndexed(rows, 3);
  const MdxWriter& w = *layout;
  const std::size_t tag1 = 512 * w.HeaderBlock(1), tag2 = 512 * w.HeaderBlock(2), tag3 = 512 * w.HeaderBlock(3);
  const std::size_t root1 = 512 * w.RootBlock(1), root2 = 512 * w.RootBlock(2);
  const uint32_t past = static_cast<uint32_t>(mdx.size() / 512 + 2);
  const std::size_t item1 = w.ItemLength(1), item2 = w.ItemLength(2);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(mdx.data());
  ASSERT_GT(ReadLE32(bytes + root1 + 8 + ReadLE16(bytes + root1) * item1), 0u) << "tag 1's root is a branch";
  ASSERT_GT(ReadLE32(bytes + root2 + 8 + ReadLE16(bytes + root2) * item2), 0u) << "tag 2's root is a branch";
  // The offset of the number after a branch's last item (its rightmost
  // child), and the last leaf of a tag, found through rightmost children.
  auto rightmost = [&](std::size_t page, std::size_t item) { return page + 8 + ReadLE16(bytes + page) * item; };
  auto lastLeaf = [&](int tag) {
    std::size_t page = 512 * w.RootBlock(tag);
    while (const uint32_t child = ReadLE32(bytes + rightmost(page, w.ItemLength(tag)))) page = 512 * std::size_t{child};
    return page;
  };
  const std::size_t firstLeaf2 = 512 * w.PageBlocks(2).front(), firstLeaf3 = 512 * w.PageBlocks(3).front();

  const std::string unable = "Unable to open index: ";
  const std::string invalid = "Invalid dBASE key expression or corrupted index file ";
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const std::string& message;
    std::string tag;  // the tag named; none for the file's own damage
  };
  const Case cases[] = {
      {"shorter than a header and a tag", [](std::string& f) { f.resize(3071); }, unable, ""},
      {"48 tags", [](std::string& f) { f[28] = 48; }, unable, ""},
      {"255 tags", [](std::string& f) { f[28] = static_cast<char>(255); }, unable, ""},
      {"tag header past the end", [&](std::string& f) { PutLE32(f, 512 + 32 * 2, past); }, invalid, "BYNUM"},
      {"key length 0", [&](std::string& f) { PutLE16(f, tag1 + 12, 0); }, invalid, "BYNAME"},
      {"key length 101", [&](std::string& f) { PutLE16(f, tag1 + 12, 101); }, invalid, "BYNAME"},
      {"item shorter than its key", [&](std::string& f) { PutLE16(f, tag1 + 18, 12); }, invalid, "BYNAME"},
      {"item longer than a page", [&](std::string& f) { PutLE16(f, tag1 + 18, 2000); }, invalid, "BYNAME"},
      {"no keys per page", [&](std::string& f) { PutLE16(f, tag1 + 14, 0); }, invalid, "BYNAME"},
      {"more keys per page than fit", [&](std::string& f) { PutLE16(f, tag1 + 14, 64); }, invalid, "BYNAME"},
      {"numeric key of 10 bytes", [&](std::string& f) { PutLE16(f, tag2 + 12, 10); }, invalid, "BYNUM"},
      {"key text without end", [&](std::string& f) { f.replace(tag1 + 24, 221, std::string(221, 'N')); }, invalid,
       "BYNAME"},
      {"FOR text without end",
       [&](std::string& f) {
         f[tag2 + 245] = 1;
         f.replace(tag2 + 762, 221, std::string(221, 'X'));
       },
       invalid, "BYNUM"},
      {"FOR condition not logical",
       [&](std::string& f) {
         f[tag2 + 245] = 1;
         f.replace(tag2 + 762, 4, "NAME");
       },
       invalid, "BYNUM"},
      {"key expression that does not compile", [&](std::string& f) { f.replace(tag1 + 24, 6, "NAME +"); }, invalid,
       "BYNAME"},
      {"root past the end", [&](std::string& f) { PutLE32(f, tag1, past); }, invalid, "BYNAME"},
      {"root of a later tag past the end", [&](std::string& f) { PutLE32(f, tag2, past); }, invalid, "BYNUM"},
      {"odd root (half a page)", [&](std::string& f) { PutLE32(f, tag1, w.RootBlock(1) + 1); }, invalid, "BYNAME"},
      {"odd root of a later tag", [&](std::string& f) { PutLE32(f, tag2, w.RootBlock(2) + 1); }, invalid, "BYNUM"},
      {"odd root of the last tag", [&](std::string& f) { PutLE32(f, tag3, w.RootBlock(3) - 1); }, invalid, "BYDAY"},
      {"root of 0xFFFFFFFF in a later tag", [&](std::string& f) { PutLE32(f, tag2, 0xFFFFFFFF); }, invalid, "BYNUM"},
      {"root with more keys than a page holds", [&](std::string& f) { PutLE32(f, root2, 64); }, invalid, "BYNUM"},
      {"root with 65535 keys", [&](std::string& f) { PutLE16(f, root1, 0xFFFF); }, invalid, "BYNAME"},
      {"child past the end", [&](std::string& f) { PutLE32(f, root1 + 8, past); }, invalid, "BYNAME"},
      {"child block 0", [&](std::string& f) { PutLE32(f, root1 + 8, 0); }, invalid, "BYNAME"},
      {"child that is the root itself", [&](std::string& f) { PutLE32(f, root1 + 8, w.RootBlock(1)); }, invalid,
       "BYNAME"},
      {"child that is the file header", [&](std::string& f) { PutLE32(f, root1 + 8, 2); }, invalid, "BYNAME"},
      {"child of 0xFFFFFFFF", [&](std::string& f) { PutLE32(f, root1 + 8, 0xFFFFFFFF); }, invalid, "BYNAME"},
      {"child of 0xFFFFFFFF in a later tag", [&](std::string& f) { PutLE32(f, root2 + 8, 0xFFFFFFFF); }, invalid,
       "BYNUM"},
      {"rightmost child of 0xFFFFFFFF in a later tag",
       [&](std::string& f) { PutLE32(f, rightmost(root2, item2), 0xFFFFFFFF); }, invalid, "BYNUM"},
      {"odd child in a later tag", [&](std::string& f) { PutLE32(f, root2 + 8, ReadLE32(bytes + root2 + 8) + 1); },
       invalid, "BYNUM"},
      {"first leaf of a later tag with more keys than a page holds", [&](std::string& f) { PutLE16(f, firstLeaf2, 64); },
       invalid, "BYNUM"},
      {"last leaf of a later tag with more keys than a page holds",
       [&](std::string& f) { PutLE16(f, lastLeaf(3), 85); }, invalid, "BYDAY"},
      {"record number 0 in the first leaf of a later tag", [&](std::string& f) { PutLE32(f, firstLeaf3 + 8, 0); },
       invalid, "BYDAY"},
      {"record number 0 in the last leaf of a later tag",
       [&](std::string& f) { PutLE32(f, lastLeaf(2) + 8 + item2, 0); }, invalid, "BYNUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = mdx;
    c.damage(damaged);
    dir.write("T.MDX", damaged);
    std::string raised;
    EXPECT_FALSE(OpenShared(&raised));
    EXPECT_EQ(EngineError.number, 222);
    const std::string tag = c.tag.empty() ? "" : " [tag: " + c.tag + "]";
    EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\n" + c.message + dir.file("T.MDX") + tag +
                          " [OpenIndex/Set_Index_To]");
    EXPECT_TRUE(dir.read("T.MDX") == damaged) << "a refused index was written";
    ExpectNothingOpen(dir.file("T.MDX"));
    CloseAll();
  }
  // The undamaged file opens.
  dir.write("T.MDX", mdx);
  EXPECT_TRUE(OpenShared());
}

// Damage beyond the way to a tag's first and last keys opens, and is met
// where a walk, a seek or an append reaches it: each stops there with 222
// naming the index file and the tag (never the table), and a walk hands out
// only the rows before the damage, in their order.
TEST_F(MdxOpenTest, DamageMetLaterStopsWithTheIndexAndTagNamed) {
  std::vector<MdxRow> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({"N" + std::to_string(100 + (i * 17) % 30), i * 1.5, "20240101"});
  MakeIndexed(rows, 3);
  // BYNUM holds records 1 to 30 in order, three to a leaf under branches of
  // three: pages in file order L0 L1 L2 B0 L3 L4 L5 B1 ...
  const std::size_t middleLeaf = 512 * layout->PageBlocks(2)[4], middleBranch = 512 * layout->PageBlocks(2)[7];
  const std::size_t item = layout->ItemLength(2);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"record number 0", [&](std::string& f) { PutLE32(f, middleLeaf + 8 + item, 0); }},
      {"child of 0xFFFFFFFF", [&](std::string& f) { PutLE32(f, middleBranch + 8 + item, 0xFFFFFFFF); }},
      {"odd child", [&](std::string& f) { PutLE32(f, middleBranch + 8, ReadLE32(reinterpret_cast<const uint8_t*>(f.data()) + middleBranch + 8) + 1); }},
      {"leaf with more keys than a page holds", [&](std::string& f) { PutLE16(f, middleLeaf, 64); }},
  };
  auto expectTagNamed = [&] {
    EXPECT_EQ(EngineError.number, 222);
    EXPECT_NE(GetErrorMessage().find(dir.file("T.MDX") + " [tag: BYNUM]"), std::string::npos) << GetErrorMessage();
    EXPECT_EQ(GetErrorMessage().find("T.DBF"), std::string::npos) << GetErrorMessage();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = mdx;
    c.damage(damaged);
    dir.write("T.MDX", damaged);
    ASSERT_TRUE(OpenShared());
    ASSERT_TRUE(SetOrderToTag("BYNUM"));
    std::vector<int32_t> forward;
    for (GoTop(); !dEOF() && EngineError.number == 0 && forward.size() <= 30; SKIP(1)) forward.push_back(RecNo());
    expectTagNamed();
    ASSERT_LT(forward.size(), 30u);
    for (std::size_t k = 0; k < forward.size(); ++k) EXPECT_EQ(forward[k], static_cast<int32_t>(k + 1));
    std::vector<int32_t> backward;
    for (GoBottom(); !dBOF() && EngineError.number == 0 && backward.size() <= 30; SKIP(-1)) backward.push_back(RecNo());
    expectTagNamed();
    ASSERT_LT(backward.size(), 30u);
    for (std::size_t k = 0; k < backward.size(); ++k) EXPECT_EQ(backward[k], static_cast<int32_t>(30 - k));
    // A seek into the damaged pages, and an append whose key belongs there.
    ClearError();
    EXPECT_FALSE(Find("15"));
    expectTagNamed();
    ClearError();
    ASSERT_TRUE(ALock());
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "NEW");
    CurrentDbfArea()->Converted->SetNumber(1, 16);
    Append();
    EXPECT_NE(EngineError.number, 0);
    EXPECT_NE(GetErrorMessage().find(dir.file("T.MDX") + " [tag: BYNUM]"), std::string::npos) << GetErrorMessage();
    CloseAll();
    dir.write("T.DBF", "");
    ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), rows));
  }
}

// A leaf that holds a record number past the table's last record stops a
// walk with 212 naming the index file and the tag (not the table), after
// the rows before it, in both directions.
TEST_F(MdxOpenTest, ALeafRecordPastTheTableStopsAWalkNamingTheIndexAndTag) {
  std::vector<MdxRow> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({"N" + std::to_string(100 + (i * 17) % 30), i * 1.5, "20240101"});
  MakeIndexed(rows, 3);
  // BYNUM's fifth page in file order is its leaf of records 10 to 12.
  const std::size_t middleLeaf = 512 * layout->PageBlocks(2)[4];
  const std::size_t item = layout->ItemLength(2);
  for (const uint32_t record : {31u, 9999u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(record);
    std::string damaged = mdx;
    PutLE32(damaged, middleLeaf + 8 + item, record);
    dir.write("T.MDX", damaged);
    ASSERT_TRUE(OpenShared());
    ASSERT_TRUE(SetOrderToTag("BYNUM"));
    auto expectIndexNamed = [&] {
      EXPECT_EQ(EngineError.number, 212);
      const std::string message = GetErrorMessage();
      EXPECT_EQ(message, "Record number " + std::to_string(record) + " in a leaf of " + dir.file("T.MDX") +
                             " [tag: BYNUM] is beyond the table's 30 records [" +
                             (message.find("Prior") != std::string::npos ? "FindPriorRec]" : "FindNextRec]"));
    };
    std::vector<int32_t> forward;
    for (GoTop(); !dEOF() && EngineError.number == 0 && forward.size() <= 30; SKIP(1)) forward.push_back(RecNo());
    expectIndexNamed();
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    std::vector<int32_t> backward;
    for (GoBottom(); !dBOF() && EngineError.number == 0 && backward.size() <= 30; SKIP(-1)) backward.push_back(RecNo());
    expectIndexNamed();
    ASSERT_FALSE(backward.empty());
    EXPECT_EQ(backward.back(), 12);
    CloseAll();
  }
}

// A header that counts more tags than it lists names what is wrong, not an
// empty tag.
TEST_F(MdxOpenTest, ATagCountBeyondTheTagsIsNamed) {
  MakeIndexed(SixRows());
  for (const int count : {4, 47}) {
    SCOPED_TRACE(count);
    std::string damaged = mdx;
    damaged[28] = static_cast<char>(count);
    dir.write("T.MDX", damaged);
    std::string raised;
    EXPECT_FALSE(OpenShared(&raised));
    EXPECT_EQ(EngineError.number, 222);
    EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\nIndex file " + dir.file("T.MDX") + " counts " +
                          std::to_string(count) + " tags, but tag entry 4 is empty [OpenIndex/Set_Index_To]");
    ExpectNothingOpen(dir.file("T.MDX"));
    CloseAll();
  }
}

// A program that ends without stopping the engine while an index is open
// ends cleanly: the static teardown that closes its tables frees nothing the
// engine released before.
TEST_F(MdxOpenTest, AProgramEndingWithAnIndexOpenEndsCleanly) {
  MakeIndexed(SixRows());
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool opened = false;
    try {
      opened = OpenShared() && CurrentTag(3) != nullptr;
    } catch (...) {
    }
    std::exit(opened ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the program died at its end, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(MdxOpenTest, KeyExpressionOfAFieldThatIsGone) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), SixRows()));
  MdxWriter writer("T");
  writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false, PackedTree(RowItems(SixRows(), RowKey::Name), 3, 3)});
  writer.AddTag({"OLD", "REMOVED", 'C', 10, "", false, false, MdxNode::Leaf({})});
  dir.write("T.MDX", writer.Bytes());
  std::string raised;
  EXPECT_FALSE(OpenShared(&raised));
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\nInvalid dBASE key expression or corrupted index file " +
                        dir.file("T.MDX") + " [tag: OLD] [OpenIndex/Set_Index_To]");
  ExpectNothingOpen(dir.file("T.MDX"));
}

TEST_F(MdxOpenTest, CharacterKeyLongerThanTheTagsIs266) {
  // Built on a 10-character NAME; the field has since been widened to 12.
  ASSERT_TRUE(testing_support::MakeTable(dir.file("T.DBF"), {{"NAME", 'C', 12}}, {"alpha", "bravo"}));
  MdxWriter writer("T");
  writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false,
                 MdxNode::Leaf({{1, CharKey("alpha", 10)}, {2, CharKey("bravo", 10)}})});
  dir.write("T.MDX", writer.Bytes());
  std::string raised;
  EXPECT_FALSE(OpenShared(&raised));
  EXPECT_EQ(EngineError.number, 266);
  EXPECT_EQ(raised, "Error # 266 (Invalid size)\r\nIncorrect key length: Must be 1 to 100. " + dir.file("T.MDX") +
                        " [tag: BYNAME] [OpenIndex/Set_Index_To]");
  ExpectNothingOpen(dir.file("T.MDX"));
}

TEST_F(MdxOpenTest, IndexOnAnEmptyTable) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), {}));
  MdxWriter writer("T");
  writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false, MdxNode::Leaf({})});
  writer.AddTag({"BYNUM", "NUM", 'N', 12, "", false, false, MdxNode::Leaf({})});
  dir.write("T.MDX", writer.Bytes());
  ASSERT_TRUE(OpenShared());
  for (int slot = 1; slot <= 2; ++slot) {
    const TTagContext& tag = *CurrentTag(slot);
    EXPECT_TRUE(tag.atBeginning);
    EXPECT_TRUE(tag.atEnd);
    EXPECT_EQ(tag.currentBlock, 1u);
    EXPECT_EQ(tag.page.Count(), 0);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CurrentTag(1)->keyBuffer.data())), std::string(10, ' '));
  EXPECT_EQ(std::string(CurrentTag(2)->keyBuffer.begin(), CurrentTag(2)->keyBuffer.begin() + 12), std::string(12, '\0'));
  EXPECT_TRUE(WalkForward().empty());
  EXPECT_EQ(GoFirstKey(), 1);  // the record count + 1
  EXPECT_TRUE(CurrentTag(1)->atEnd);
}

TEST_F(MdxOpenTest, OpeningStandsOnTheFirstVisibleRecord) {
  // In NAME order: alpha (2, deleted), alpha (5, deleted), bravo (4), ...
  std::vector<MdxRow> rows = SixRows();
  rows[1].deleted = rows[4].deleted = true;
  MakeIndexed(rows);
  UseTable(dir.file("T.DBF"));
  SetIgnoreDel(true);
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(RecNo(), 4);
  EXPECT_FALSE(CurrentTag(1)->atEnd);
  EXPECT_EQ(CurrentTag(1)->CurrentNumber(), 4u);
  CloseIndexes();

  // Nothing visible: the table stands at its end.
  Set_Filter_ToCB([] { return false; });
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(RecNo(), 7);
  EXPECT_TRUE(dEOF());
  EXPECT_TRUE(CurrentTag(1)->atEnd);
}

TEST_F(MdxOpenTest, ExpressionsCompileFromTheirStoredText) {
  const std::vector<MdxRow> rows = SixRows();
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), rows));
  UseTable(dir.file("T.DBF"));
  const std::string condition = "num > 1 .and. num < 5";
  // Normalised, the condition reads "NUM>1.AND.NUM<5": no longer a condition.
  {
    DeferErrors deferred;
    TExprRecord* normalised = AssignExpr(NormalizeExprText(condition));
    EXPECT_TRUE(normalised == nullptr || normalised->resultType != 'L');
    FreeExpr(normalised);
    ClearError();
  }
  std::vector<MdxItem> selected;
  for (const MdxItem& item : RowItems(rows, RowKey::Name))
    if (rows[item.record - 1].num > 1 && rows[item.record - 1].num < 5) selected.push_back(item);
  MdxWriter writer("T");
  writer.AddTag({"SOME", "dtos(day) + name", 'C', 18, "", false, false, MdxNode::Leaf({})});
  writer.AddTag({"QUOTED", "name + 'a b'", 'C', 13, condition, false, false, MdxNode::Leaf({})});
  writer.AddTag({"FEW", "name", 'C', 10, condition, false, false, MdxNode::Leaf(selected)});
  dir.write("T.MDX", writer.Bytes());
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(CurrentTag(1)->keyText, "DTOS(DAY)+NAME");
  EXPECT_EQ(CurrentTag(2)->keyText, "NAME+\"a b\"");
  EXPECT_EQ(CurrentTag(3)->forText, "NUM>1.AND.NUM<5");
  Set_Order_To(3);
  EXPECT_EQ(WalkForward(), RecordsOf(selected));
}

TEST_F(MdxOpenTest, AFailedOpenReleasesEverythingItTook) {
  MakeIndexed(SixRows());
  // Tag 3 fails after tags 1 and 2 were opened.
  std::string damaged = mdx;
  PutLE16(damaged, 512 * layout->HeaderBlock(3) + 12, 0);
  dir.write("T.MDX", damaged);
  std::string raised;
  ASSERT_FALSE(OpenShared(&raised));
  EXPECT_FALSE(raised.empty());
  ExpectNothingOpen(dir.file("T.MDX"));
  // With the file mended the same area opens it.
  dir.write("T.MDX", mdx);
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_NE(SemaphoreStateOf(CurrentArea), nullptr);
  EXPECT_EQ(WalkForward(), RecordsOf(RowItems(SixRows(), RowKey::Name)));
}

TEST_F(MdxOpenTest, AnOpenModeWithoutSharingLogsNobodyIn) {
  MakeIndexed(SixRows());
  OpenModeOverride = kModeReadWriteExclusive;
  ASSERT_TRUE(OpenShared());
  EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);
  CloseAll();
  OpenModeOverride = kModeReadWriteDenyNone;
  ASSERT_TRUE(OpenShared());
  EXPECT_NE(SemaphoreStateOf(CurrentArea), nullptr);
}

TEST_F(MdxOpenTest, ATagHeaderThatCannotBeWrittenIsReportedAndTheTagReleased) {
  MakeIndexed(SixRows());
  OpenModeOverride = kModeReadDenyNone;  // the table and its index read-only
  ASSERT_TRUE(OpenShared());
  OpenModeOverride = kNoOpenModeOverride;
  CurrentTag(2)->anchorDirty = true;
  CloseIndexes();
  EXPECT_NE(EngineError.number, 0);
  EXPECT_EQ(GetErrorMessage(),
            "Error writing index file:  " + dir.file("T.MDX") + " [tag: BYNUM] [WriteAnchor]");
  EXPECT_TRUE(dir.read("T.MDX") == mdx);
  ExpectNothingOpen(dir.file("T.MDX"));
}

TEST_F(MdxOpenTest, AChangedTagHeaderIsWrittenWhenTheTagCloses) {
  MakeIndexed(SixRows());
  ASSERT_TRUE(OpenShared());
  CurrentTag(3)->anchor.bytes[mdx::kAncForHasKeys] = 1;
  CurrentTag(3)->anchorDirty = true;
  CloseTag(3);
  EXPECT_EQ(CurrentTag(3), nullptr);
  EXPECT_NE(CurrentTag(1), nullptr);
  std::string expected = mdx;
  expected[512 * layout->HeaderBlock(3) + mdx::kAncForHasKeys] = 1;
  EXPECT_TRUE(dir.read("T.MDX") == expected);
  EXPECT_TRUE(CurrentMdxBlock()->file.IsOpen());
  // The last tag closes the file and logs out.
  CloseTag(2);
  CloseTag(1);
  EXPECT_FALSE(CurrentMdxBlock()->file.IsOpen());
  EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);
}

TEST_F(MdxOpenTest, TagListLines) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), SixRows()));
  MdxWriter writer("T");
  writer.AddTag({"MYKEY", "  MATTER ", 'C', 10, "", false, true, MdxNode::Leaf({})});
  writer.AddTag({"DOWN", "NAME", 'C', 10, " NUM > 3 ", true, false, MdxNode::Leaf({})});
  writer.AddTag({"", "NAME", 'C', 10, "", false, false, MdxNode::Leaf({})});  // no name: no lines
  dir.write("LIST.MDX", writer.Bytes());
  UseTable(dir.file("T.DBF"));
  std::vector<std::string> lines{"old"};
  ReadTagList(lines, "list");
  EXPECT_EQ(lines, (std::vector<std::string>{"MYKEY,F,T,MATTER", "", "DOWN,T,F,NAME", "NUM > 3"}));
  ReadTagList(lines, "  ");
  EXPECT_TRUE(lines.empty());
  ReadTagList(lines, "MISSING");
  EXPECT_TRUE(lines.empty());

  // The list is read beside an open index, which stays as it was.
  CloseAll();
  MakeIndexed(SixRows());
  UseTable(dir.file("T.DBF"));
  ASSERT_TRUE(SetIndexTo(""));
  ReadTagList(lines, dir.file("LIST.MDX"));
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_TRUE(CurrentMdxBlock()->file.IsOpen());
  EXPECT_EQ(MdxTagCount(*CurrentMdxBlock()), 3);
  EXPECT_EQ(WalkForward(), RecordsOf(RowItems(SixRows(), RowKey::Name)));
}

TEST_F(MdxOpenTest, AnIndexClosesWithItsTable) {
  MakeIndexed(SixRows());
  ASSERT_TRUE(OpenShared());
  CloseArea();  // without the index driver nobody calls CloseIndexes
  for (int slot = 1; slot <= kOrderSlots; ++slot) EXPECT_EQ(CurrentTag(slot), nullptr);
  EXPECT_EQ(SemaphoreStateOf(CurrentArea), nullptr);
  EXPECT_EQ(platform::EraseUnused(dir.file("T.MDX")), 0);
}

// Tables store OEM text; keys are OEM text too, while the record the key
// expression reads is ANSI text.
TEST_F(MdxOpenTest, CharacterKeysAreOemText) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), {{"caf\x82"}, {"cafe"}, {"cafz"}}));
  MdxWriter writer("T");
  writer.AddTag({"BYNAME", "NAME", 'C', 10, "", false, false,
                 MdxNode::Leaf({{2, CharKey("cafe", 10)}, {3, CharKey("cafz", 10)}, {1, CharKey("caf\x82", 10)}})});
  dir.write("T.MDX", writer.Bytes());
  ASSERT_TRUE(OpenShared());
  EXPECT_EQ(RecNo(), 2);
  IndexGo(1);
  ASSERT_EQ(CurrentDbfArea()->Record[4], '\xE9');  // read as ANSI text
  SyncIndex(false);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(CurrentTag(1)->CurrentNumber(), 1u);
  RefreshCurrentKey();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CurrentTag(1)->keyBuffer.data())), CharKey("caf\x82", 10));
}

class MdxCommonTest : public testing_support::MdxTest {};

TEST_F(MdxCommonTest, LeavingTheReadLevelTooOftenIsStored) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), SixRows()));
  UseTable(dir.file("T.DBF"));
  {
    SemaphoreReadLevel reading;
    SetReadSemaphoreProc(true);
    SetReadSemaphoreProc(false);
  }
  EXPECT_EQ(EngineError.number, 0);
  SetReadSemaphoreProc(false);  // stored, not raised
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
  SetReadSemaphoreProc(true);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(GetErrorMessage(), "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
  SetLockSemaphoreProc(true);
}

TEST_F(MdxCommonTest, IndexFailureRaisesTheErrorText) {
  try {
    IndexFailure(222, "what failed [Op]");
    FAIL() << "IndexFailure returned";
  } catch (const EXbError& e) {
    EXPECT_STREQ(e.what(), "Error # 222 (Corrupted index file)\r\nwhat failed [Op]");
  }
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_EQ(EngineError.pending, 0);
}

TEST_F(MdxCommonTest, IndexNotOpenAndTagDescriptions) {
  ASSERT_TRUE(testing_support::MakeRowTable(dir.file("T.DBF"), SixRows()));
  UseTable(dir.file("T.DBF"));
  EXPECT_EQ(TagDescription(1), "");
  EXPECT_EQ(MdxFileName(), "");
  try {
    IndexNotOpen("Find");
    FAIL() << "no failure";
  } catch (const EXbError& e) {
    EXPECT_STREQ(e.what(),
                 ("Error # 221 (Index file not open)\r\nIndex not open. (DBF=" + dir.file("T.DBF") + ") [Find]").c_str());
  }
}

TEST(MdxTexts, NormalizeExprText) {
  EXPECT_EQ(NormalizeExprText("dtos(date) + name"), "DTOS(DATE)+NAME");
  EXPECT_EQ(NormalizeExprText("name+'a b'"), "NAME+\"a b\"");
  EXPECT_EQ(NormalizeExprText("\tx = \"it's\" .or. 'say \"hi\"'"), "X=\"it's\".OR.\"say \"hi\"\"");
  EXPECT_EQ(NormalizeExprText("'open"), "\"open");
  EXPECT_EQ(NormalizeExprText("  "), "");
}

TEST(MdxTexts, ComplementKey) {
  EXPECT_EQ(ComplementKey(std::string("A\x00\xFF", 3)), std::string("\xBE\xFF\x00", 3));
  EXPECT_EQ(ComplementKey(std::string(150, 'a')), std::string(100, static_cast<char>(255 - 'a')));
}

}  // namespace
}  // namespace xbase
