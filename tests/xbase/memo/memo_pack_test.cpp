// Packing memo files of each layout (texts kept, dead space gone, a failure
// at any step leaving every memo readable) and copying memos between
// layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/strings.h"
#include "xbase/memo/memo_pack.h"

namespace xbase {
namespace {

using memo_testing::BlockField;
using memo_testing::MakeMemoTable;
using memo_testing::ReadMemo;
using memo_testing::WriteMemo;
using testing_support::Bytes;

class MemoPackTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    MemoPackFailAt = PackStep::None;
    CloseAll();
    EngineTest::TearDown();
  }
  // A table of four records: memos rewritten once (the first versions stay
  // behind as dead space), one binary memo, one record without a memo.
  std::string MakeTable(uint8_t version) {
    memo_ = MakeMemoTable(dir.file("t.dbf"), version, {"a", "b", "c", "d"});
    UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    for (int32_t record = 1; record <= 3; ++record) {
      std::string first = "first version of " + std::to_string(record) + std::string(600, 'x');
      AddMemo(first);
      std::string text = "memo of record " + std::to_string(record) + "\r\nsecond line";
      int32_t block = 0;
      if (record == 2) {
        text = std::string("binary\0data", 11);
        block = WriteMemo(text);
      } else {
        block = AddMemo(text);
      }
      EXPECT_NE(block, 0);
      Poke(BlockField(block), 2, record);
    }
    return memo_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (int32_t record = 1; record <= 4; ++record) {
      const int32_t block = IntValue(Peek(2, record));
      texts.push_back(block == 0 ? "" : ReadMemo(block));
    }
    return texts;
  }
  uint64_t MemoSize() const { return std::filesystem::file_size(memo_); }

  testing_support::TempDir dir;
  std::string memo_;
};

TEST_F(MemoPackTest, PackKeepsEveryTextAndDropsDeadSpace) {
  for (const uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(version);
    MakeTable(version);
    const std::vector<std::string> before = Texts();
    ASSERT_EQ(before[1], std::string("binary\0data", 11));
    const uint64_t sizeBefore = MemoSize();
    ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
    EXPECT_LT(MemoSize(), sizeBefore);
    EXPECT_EQ(Texts(), before);
    // The first memo follows the header block at once.
    EXPECT_EQ(std::abs(IntValue(Peek(2, 1))), 512 / CurrentDbfArea()->Memo->blockSize);
    EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$$")));
    EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$B")));
    CloseAll();
    UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
    EXPECT_EQ(Texts(), before);
    CloseAll();
  }
}

TEST_F(MemoPackTest, DbaseThreeMemosThatCannotBeTextKeepTheirBlockHeader) {
  memo_ = MakeMemoTable(dir.file("t.dbf"), 0x83, {"a", "b", "c"});
  UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  const std::string texts[] = {"plain text", std::string("nul\0inside", 11), "end\x1A" "byte inside"};
  for (int32_t record = 1; record <= 3; ++record) {
    const int32_t block = WriteMemo(texts[record - 1]);  // all with a block header
    ASSERT_LT(block, 0);
    Poke(BlockField(block), 2, record);
  }
  ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
  // Only the plain text becomes a text memo; the others stay negated.
  EXPECT_GT(IntValue(Peek(2, 1)), 0);
  EXPECT_LT(IntValue(Peek(2, 2)), 0);
  EXPECT_LT(IntValue(Peek(2, 3)), 0);
  for (int32_t record = 1; record <= 3; ++record) {
    SCOPED_TRACE(record);
    EXPECT_EQ(ReadMemo(IntValue(Peek(2, record))), texts[record - 1]);
  }
}

TEST_F(MemoPackTest, AFailureAtEachStepLeavesEveryMemoReadable) {
  for (const uint8_t version : {0x83, 0x8B}) {
    for (const PackStep step :
         {PackStep::Copy, PackStep::Flush, PackStep::Journal, PackStep::Fields, PackStep::Swap}) {
      SCOPED_TRACE(std::to_string(version) + " step " + std::to_string(static_cast<int>(step)));
      std::filesystem::remove_all(dir.path());
      std::filesystem::create_directories(dir.path());
      MakeTable(version);
      const std::vector<std::string> before = Texts();
      MemoPackFailAt = step;
      EXPECT_FALSE(PackMemofile());
      EXPECT_NE(EngineError.number, 0);
      ClearError();
      MemoPackFailAt = PackStep::None;
      EXPECT_EQ(Texts(), before);
      EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$$")));
      EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$J")));
      CloseAll();
      UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
      EXPECT_EQ(Texts(), before);
      // A later pack works.
      EXPECT_TRUE(PackMemofile()) << GetErrorMessage();
      EXPECT_EQ(Texts(), before);
      CloseAll();
    }
  }
}

TEST_F(MemoPackTest, AJournalThatCannotBeErasedAfterThePackIsErasedByTheReopen) {
  MakeTable(0x83);
  const std::vector<std::string> before = Texts();
  const uint64_t sizeBefore = MemoSize();
  MemoPackFailAt = PackStep::Cleanup;
  EXPECT_TRUE(PackMemofile()) << GetErrorMessage();
  EXPECT_LT(MemoSize(), sizeBefore);
  EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$J")));
  EXPECT_EQ(Texts(), before);
}

TEST_F(MemoPackTest, RecordsThatCannotBePutBackAreGivenTheNewFileByTheReopen) {
  MakeTable(0xF5);
  const std::vector<std::string> before = Texts();
  const uint64_t sizeBefore = MemoSize();
  MemoPackFailAt = PackStep::Undo;
  EXPECT_FALSE(PackMemofile());
  EXPECT_EQ(EngineError.number, 101);
  ClearError();
  MemoPackFailAt = PackStep::None;
  // Half the records pointed into the new file: the pack was finished.
  EXPECT_LT(MemoSize(), sizeBefore);
  EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$$")));
  EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$J")));
  EXPECT_EQ(Texts(), before);
}

TEST_F(MemoPackTest, RecordsThatCannotBeWrittenPutTheOldFileBackAlsoWhenErrorsHalt) {
  MakeTable(0x8B);
  const std::vector<std::string> before = Texts();
  const std::string oldBytes = dir.read("t.dbt");
  CloseAll();
  // The table opens for reading only; the memo file is reopened for writing
  // by the pack itself.
  OpenModeOverride = kModeReadDenyNone;
  UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
  OpenModeOverride = kNoOpenModeOverride;
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  SetProcessImmediately(true);
  EXPECT_ANY_THROW(PackMemofile());
  SetProcessImmediately(false);
  EXPECT_EQ(EngineError.number, 101);
  ClearError();
  EXPECT_TRUE(dir.read("t.dbt") == oldBytes);
  EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$$")));
  EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$B")));
  EXPECT_EQ(Texts(), before);
}

TEST_F(MemoPackTest, PackRefusesSharedTables) {
  MakeTable(0x8B);
  CloseAll();
  NetworkMode = true;
  UseTable(dir.file("t.dbf"));
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_FALSE(PackMemofile());
  EXPECT_EQ(EngineError.number, 225);
}

TEST_F(MemoPackTest, PackWaitsUntilAMemoBeingWrittenIsDone) {
  MakeTable(0x8B);
  const std::vector<std::string> before = Texts();
  const int32_t block = OpenBlobStream(false, 0, kBlobWrite);
  ASSERT_GT(block, 0) << GetErrorMessage();
  ASSERT_EQ(WriteBlobStream("half", 4), 4);
  EXPECT_FALSE(PackMemofile());
  EXPECT_EQ(EngineError.number, 5);
  ClearError();
  ASSERT_EQ(WriteBlobStream(" done", 5), 5);
  ASSERT_TRUE(DestroyBlobDescriptor()) << GetErrorMessage();
  EXPECT_EQ(ReadMemo(block), "half done") << "the stream's memo is whole where its block says";
  EXPECT_EQ(Texts(), before);
  ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
  EXPECT_EQ(Texts(), before);
}

TEST_F(MemoPackTest, ACopyLeftBehindIsErasedUnlessSomebodyHoldsIt) {
  MakeTable(0x8B);
  const std::vector<std::string> before = Texts();
  const std::string copy = ForceExtension(memo_, "$$$");
  // Left by a pack that died while copying: the next pack replaces it.
  dir.write("t.$$$", "a dead copy");
  ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(Texts(), before);
  // The open erases one too.
  CloseAll();
  dir.write("t.$$$", "a dead copy");
  UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_FALSE(std::filesystem::exists(copy));

  // One that somebody has open is nobody's leftover: the pack stops.
  dir.write("t.$$$", "somebody's file");
  platform::File held;
  ASSERT_EQ(platform::File::Open(copy, platform::OpenAccess::Read, platform::ShareMode::DenyNone, held), 0);
  EXPECT_FALSE(PackMemofile());
  EXPECT_EQ(EngineError.number, 32);
  ClearError();
  EXPECT_EQ(dir.read("t.$$$"), "somebody's file");
  EXPECT_EQ(Texts(), before);
}

TEST_F(MemoPackTest, TheCurrentRecordTakesItsNewBlocks) {
  MakeTable(0xF5);
  GO(2);
  const int32_t old = CurrentDbfArea()->Converted->MemoBlock(1);
  ASSERT_EQ(old, IntValue(Peek(2, 2)));
  ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
  const int32_t packed = IntValue(Peek(2, 2));
  ASSERT_NE(packed, old);
  EXPECT_EQ(CurrentDbfArea()->Converted->MemoBlock(1), packed);
  // Writing the record back keeps its memo.
  CurrentDbfArea()->Converted->SetText(0, "changed");
  Replace();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(IntValue(Peek(2, 2)), packed);
  EXPECT_EQ(ReadMemo(packed), std::string("binary\0data", 11));
}

// A memo the pack cannot read whole (a field past the end of the file, or
// one cross-linked into the middle of another memo) stops the pack before
// any record changed: every record keeps the memo it had.
TEST_F(MemoPackTest, AnUnreadableMemoStopsThePackAndEveryRecordKeepsItsMemo) {
  const struct {
    const char* what;
    int32_t block;  // for record 4; 0: one block into record 1's memo
  } cases[] = {{"past the end", 5000}, {"cross-linked", 0}};
  for (const auto& [what, block] : cases) {
    SCOPED_TRACE(what);
    MakeTable(0x8B);
    Poke(BlockField(block != 0 ? block : IntValue(Peek(2, 1)) - 1), 2, 4);
    std::vector<std::string> fields;
    for (int32_t record = 1; record <= 4; ++record) fields.push_back(Peek(2, record));
    const std::vector<std::string> before = Texts();
    const std::string memoBytes = dir.read("t.dbt");
    EXPECT_FALSE(PackMemofile());
    EXPECT_EQ(EngineError.number, 1003);
    ClearError();
    for (int32_t record = 1; record <= 4; ++record) EXPECT_EQ(Peek(2, record), fields[record - 1]) << record;
    EXPECT_EQ(Texts(), before);
    EXPECT_EQ(dir.read("t.dbt"), memoBytes);
    EXPECT_FALSE(std::filesystem::exists(ForceExtension(memo_, "$$$")));
    CloseAll();
  }
}

TEST_F(MemoPackTest, CopyConvertsBetweenLayouts) {
  struct Case {
    const char* name;
    uint8_t from, to;
    std::string text;
    bool stream;        // written through a stream (else AddMemo)
    std::string bytes;  // at the copy's block
    bool negated;
  };
  const std::vector<Case> cases = {
      {"FoxPro text to dBASE III", 0xF5, 0x83, "text", true, "text\x1A", false},
      {"FoxPro with NUL to dBASE III", 0xF5, 0x83, std::string("a\0b", 3), true,
       Bytes({0xFF, 0xFF, 8, 0, 11, 0, 0, 0}) + std::string("a\0b", 3), true},
      {"dBASE III text to dBASE IV", 0x83, 0x8B, "hello", false, Bytes({0xFF, 0xFF, 8, 0, 13, 0, 0, 0}) + "hello", false},
      {"dBASE IV to FoxPro", 0x8B, 0xF5, "hello", true, Bytes({0, 0, 0, 1, 0, 0, 0, 5}) + "hello", false},
      {"dBASE III with header to dBASE III", 0x83, 0x83, "xyz", true, "xyz\x1A", false},
      // The end byte inside the data would cut the text short: the copy
      // keeps its block header.
      {"FoxPro with the end byte to dBASE III", 0xF5, 0x83, "a\x1A" "b", true,
       Bytes({0xFF, 0xFF, 8, 0, 11, 0, 0, 0}) + "a\x1A" "b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMemoTable(dir.file("src.dbf"), c.from, {"a"});
    const std::string dst = MakeMemoTable(dir.file("dst.dbf"), c.to, {"a"});
    Select(1);
    UseTable(dir.file("src.dbf"));
    std::string text = c.text;
    const int32_t source = c.stream ? WriteMemo(text) : AddMemo(text);
    ASSERT_NE(source, 0);
    Select(2);
    UseTable(dir.file("dst.dbf"));
    const int32_t copy = CopyMemo(1, source, false);
    ASSERT_NE(copy, 0) << GetErrorMessage();
    EXPECT_EQ(copy < 0, c.negated);
    const std::string bytes = dir.read(dst.substr(dir.path().size() + 1));
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(std::abs(copy)) * CurrentDbfArea()->Memo->blockSize, c.bytes.size()),
              c.bytes);
    EXPECT_EQ(ReadMemo(copy), c.text);
    CloseAll();
  }
}

TEST_F(MemoPackTest, CopyAndPackGoThroughTheTablesHooks) {
  // Ciphers whose key depends on the position inside each stretch, a
  // different one for each table; the line end at 15 is stored as the end
  // byte, which a dBASE III reader must not take for the end.
  auto cipher = [](int key) -> RecordHook {
    return [key](char* bytes, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(i % 251 + key));
    };
  };
  std::string text;
  for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "end";  // AddMemo would drop a trailing line end
  ASSERT_EQ((text[15] ^ 16), 0x1A);
  for (const uint8_t from : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int{from});
    MakeMemoTable(dir.file("src.dbf"), from, {"a", "b"});
    MakeMemoTable(dir.file("dst.dbf"), 0x8B, {"a"});
    Select(1);
    UseTable(dir.file("src.dbf"), UseOptions().Exclusive().Hooks(cipher(1), cipher(1)));
    // Record 1: text (dBASE III: a text memo); record 2: the same behind a
    // block header, with dead space before both.
    std::string dead(700, 'x'), copy = text;
    ASSERT_NE(AddMemo(dead), 0);
    const int32_t first = AddMemo(copy);
    const int32_t second = WriteMemo(text);
    ASSERT_NE(first, 0) << GetErrorMessage();
    ASSERT_NE(second, 0) << GetErrorMessage();
    ASSERT_EQ(ReadMemo(first), text);
    ASSERT_EQ(ReadMemo(second), text);
    for (const auto& [record, block] : {std::pair{1, first}, std::pair{2, second}}) {
      GO(record);
      CurrentDbfArea()->Converted->SetMemoBlock(1, block);
      Replace();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    }
    Select(2);
    UseTable(dir.file("dst.dbf"), UseOptions().Hooks(cipher(2), cipher(2)));
    for (const int32_t source : {first, second}) {
      const int32_t block = CopyMemo(1, source, false);
      ASSERT_NE(block, 0) << GetErrorMessage();
      EXPECT_EQ(ReadMemo(block), text);
    }
    Select(1);
    ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
    GO(1);
    EXPECT_EQ(std::abs(CurrentDbfArea()->Converted->MemoBlock(1)), 1);  // the dead memo is gone
    for (int32_t record = 1; record <= 2; ++record) {
      GO(record);
      EXPECT_EQ(ReadMemo(CurrentDbfArea()->Converted->MemoBlock(1)), text) << record;
    }
    CloseAll();
  }
}

TEST_F(MemoPackTest, APackOfACipheredTableReadsAndWritesItsRecordsThroughTheHooks) {
  // The hooks cipher whole records, the memo fields' block numbers with
  // them, and the memo texts.
  const RecordHook cipher = [](char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(0x55 + i % 7));
  };
  for (const uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int{version});
    MakeMemoTable(dir.file("c.dbf"), version);
    UseTable(dir.file("c.dbf"), UseOptions().Exclusive().Hooks(cipher, cipher));
    std::string dead(900, 'x');
    ASSERT_NE(AddMemo(dead), 0);  // space the pack drops
    for (int32_t record = 1; record <= 3; ++record) {
      ClearRecord();
      CurrentDbfArea()->Converted->SetText(0, std::string(1, static_cast<char>('a' + record - 1)));
      CurrentDbfArea()->Converted->SetMemoBlock(1, WriteMemo("memo of record " + std::to_string(record)));
      Append();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    }
    const uint64_t before = std::filesystem::file_size(dir.file(version == 0xF5 ? "c.fpt" : "c.dbt"));
    ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
    EXPECT_LT(std::filesystem::file_size(dir.file(version == 0xF5 ? "c.fpt" : "c.dbt")), before);
    CloseAll();
    UseTable(dir.file("c.dbf"), UseOptions().Hooks(cipher, cipher));
    for (int32_t record = 1; record <= 3; ++record) {
      GO(record);
      EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), std::string(1, static_cast<char>('a' + record - 1)) + "         ")
          << "the other fields are kept";
      EXPECT_EQ(ReadMemo(CurrentDbfArea()->Converted->MemoBlock(1)), "memo of record " + std::to_string(record));
    }
    CloseAll();
  }
}

TEST_F(MemoPackTest, CopyFailures) {
  const std::string src = MakeMemoTable(dir.file("src.dbf"), 0x8B, {"a"});
  MakeMemoTable(dir.file("dst.dbf"), 0x8B, {"a"});
  Select(1);
  UseTable(dir.file("src.dbf"));
  const int32_t one = WriteMemo("one");
  const int32_t two = WriteMemo("two");
  Select(2);
  UseTable(dir.file("dst.dbf"));
  const int32_t existing = WriteMemo("existing");
  ASSERT_EQ(existing, 1);
  EXPECT_EQ(CopyMemo(1, 0, false), 0);
  EXPECT_EQ(EngineError.number, 0);
  // The same block would overwrite the memo at block 1: refused.
  EXPECT_EQ(CopyMemo(1, one, true), 0);
  EXPECT_EQ(EngineError.number, 1005);
  ClearError();
  EXPECT_EQ(ReadMemo(existing), "existing");
  EXPECT_EQ(CopyMemo(1, 5, true), 0);  // block 5 is not in the source
  EXPECT_EQ(EngineError.number, 1003);
  ClearError();
  ASSERT_EQ(two, 2);
  Select(1);
  const int32_t far = WriteMemo("far");
  Select(2);
  // Past the end of the file it lands at its block.
  EXPECT_EQ(CopyMemo(1, far, true), far);
  EXPECT_EQ(ReadMemo(far), "far");
  EXPECT_EQ(ReadMemo(existing), "existing");
  // The blocks between are zeros, and the header counts the copy's block.
  const std::string dst = dir.read("dst.dbt");
  ASSERT_EQ(dst.size(), static_cast<std::size_t>(far) * 512 + 8 + 3);
  EXPECT_EQ(dst.substr(512 + 16, static_cast<std::size_t>(far) * 512 - 512 - 16),
            std::string(static_cast<std::size_t>(far) * 512 - 512 - 16, '\0'));
  EXPECT_EQ(memo_testing::LE32(dst, 0), static_cast<uint32_t>(far) + 1);
  // A source block without its signature.
  CloseAll();
  std::string bytes = dir.read("src.dbt");
  bytes[512] = 'X';
  dir.write("src.dbt", bytes);
  Select(1);
  UseTable(dir.file("src.dbf"));
  Select(2);
  UseTable(dir.file("dst.dbf"));
  EXPECT_EQ(CopyMemo(1, one, false), 0);
  EXPECT_EQ(EngineError.number, 1003);
}

}  // namespace
}  // namespace xbase
