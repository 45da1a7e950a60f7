// The memo text-file device: lines written and read back in each layout,
// appending, the one-file-at-a-time rule, failed closes that keep the old
// memo, and the memo search that reads through the device.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/engine/fields.h"
#include "xbase/memo/memo_device.h"
#include "xbase/memo/memo_lines.h"
#include "xbase/memo/memo_write.h"

namespace xbase {
namespace {

using memo_testing::ReadMemo;
using memo_testing::WriteMemo;

class MemoDeviceTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartMemo();
  }
  void TearDown() override {
    CloseAll();
    MemoMaxLines = 1024;
    MemoWrap = false;
    EngineTest::TearDown();
  }
  std::string Open(uint8_t version) { return memo_testing::OpenMemoTable(dir, version); }
  static std::vector<std::string> ReadAll(int32_t block) {
    std::vector<std::string> lines;
    auto file = MemoTextFile::Assign(block);
    if (!file || file->Reset() != kMemoDeviceOk) return {"<open failed>"};
    for (std::string line; file->ReadLine(line);) lines.push_back(line);
    EXPECT_TRUE(file->Eof());
    EXPECT_EQ(file->Close(), kMemoDeviceOk);
    return lines;
  }

  testing_support::TempDir dir;
};

TEST_F(MemoDeviceTest, WrittenLinesReadBackInEachLayout) {
  for (const uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(version);
    const std::string memo = Open(version);
    int32_t block = 0;
    {
      auto file = MemoTextFile::Assign(block);
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
      EXPECT_EQ(file->WriteLine("first"), kMemoDeviceOk);
      EXPECT_EQ(file->Write("sec"), kMemoDeviceOk);
      // Several line ends in one piece make several lines.
      EXPECT_EQ(file->Write("ond\r\nthird\r\n\r\nfifth"), kMemoDeviceOk);
      EXPECT_EQ(block, 0);  // only the close stores the new block
      ASSERT_EQ(file->Close(), kMemoDeviceOk);
    }
    ASSERT_NE(block, 0);
    EXPECT_EQ(ReadAll(block), (std::vector<std::string>{"first", "second", "third", "", "fifth"}));
    const std::string bytes = dir.read(memo.substr(dir.path().size() + 1));
    const std::string text = "first\r\nsecond\r\nthird\r\n\r\nfifth";
    const std::size_t at = static_cast<std::size_t>(std::abs(block)) * 512 + (version == 0x83 ? 0 : 8);
    // The last line's text ends the memo: no line end, no filler bytes.
    if (version == 0x83) {
      EXPECT_EQ(bytes.substr(at, text.size() + 1), text + "\x1A");
    } else {
      EXPECT_EQ(bytes.substr(at), text);
      EXPECT_EQ(ReadMemo(block), text);
    }
    CloseAll();
  }
}

TEST_F(MemoDeviceTest, ALongWriteAcrossTheBufferKeepsItsLines) {
  Open(0x8B);
  std::string written;
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back("line number " + std::to_string(i));
    written += expected.back() + "\r\n";
  }
  int32_t block = 0;
  auto file = MemoTextFile::Assign(block);
  ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
  ASSERT_EQ(file->Write(written), kMemoDeviceOk);
  ASSERT_EQ(file->Close(), kMemoDeviceOk);
  EXPECT_EQ(ReadMemo(block), written);
  EXPECT_EQ(ReadAll(block), expected);
}

TEST_F(MemoDeviceTest, AppendStartsAfterTheLastLine) {
  Open(0x8B);
  struct Case {
    std::string before;  // "" for block 0
    std::string after;
  };
  for (const Case& c : {Case{"one\r\n", "one\r\ntwo\r\n"}, Case{"one", "one\r\ntwo\r\n"},
                        Case{"", "two\r\n"}}) {
    SCOPED_TRACE(c.before);
    int32_t block = c.before.empty() ? 0 : WriteMemo(c.before);
    const int32_t old = block;
    auto file = MemoTextFile::Assign(block);
    ASSERT_EQ(file->Append(), kMemoDeviceOk);
    EXPECT_EQ(file->WriteLine("two"), kMemoDeviceOk);
    ASSERT_EQ(file->Close(), kMemoDeviceOk);
    EXPECT_NE(block, old);
    EXPECT_EQ(ReadMemo(block), c.after);
    if (old != 0) {
      EXPECT_EQ(ReadMemo(old), c.before);  // the old memo stays as it was
    }
  }
}

// A memo whose one line wraps across the reader's refills reads back whole
// through the device in every layout, and appending to it loses none of its
// text (its wrapped pieces come back as lines of their own).
TEST_F(MemoDeviceTest, ALongLineKeepsItsTextThroughReadingAndAppending) {
  const std::string text = std::string(300, 'a') + " " + std::string(300, 'b');
  struct Case {
    const char* name;
    uint8_t version;
    uint16_t blockSize;
    bool header;  // written by a byte stream, with a block header
  };
  for (const Case& c : {Case{"dBASE III text", 0x83, 512, false}, Case{"dBASE III with header", 0x83, 512, true},
                        Case{"dBASE IV", 0x8B, 64, true}, Case{"FoxPro", 0xF5, 64, true}}) {
    SCOPED_TRACE(c.name);
    MemoBlockSize = c.blockSize;
    Open(c.version);
    std::string copy = text;
    int32_t block = c.header ? WriteMemo(text) : AddMemo(copy);
    ASSERT_NE(block, 0) << GetErrorMessage();
    EXPECT_EQ(ReadAll(block), std::vector<std::string>{text});
    {
      auto file = MemoTextFile::Assign(block);
      ASSERT_EQ(file->Append(), kMemoDeviceOk);
      EXPECT_EQ(file->WriteLine("more"), kMemoDeviceOk);
      ASSERT_EQ(file->Close(), kMemoDeviceOk);
    }
    std::string written = ReadMemo(block);
    EXPECT_EQ(written, std::string(253, 'a') + "\r\n" + std::string(47, 'a') + " \r\n" + std::string(253, 'b') +
                           "\r\n" + std::string(47, 'b') + "\r\nmore\r\n");
    CloseAll();
  }
}

TEST_F(MemoDeviceTest, ReadingJoinsSoftReturnsAndEmptyMemosEndAtOnce) {
  Open(0x8B);
  EXPECT_EQ(ReadAll(WriteMemo("ab\x8D\ncd\r\nef")), (std::vector<std::string>{"abcd", "ef"}));
  EXPECT_EQ(ReadAll(0), std::vector<std::string>{});
  // Writing nothing stores block 0.
  int32_t block = WriteMemo("old");
  auto file = MemoTextFile::Assign(block);
  ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
  EXPECT_EQ(file->Close(), kMemoDeviceOk);
  EXPECT_EQ(block, 0);
}

TEST_F(MemoDeviceTest, OnlyOneFileAtATime) {
  Open(0x8B);
  int32_t a = WriteMemo("a\r\n");
  int32_t b = WriteMemo("b\r\n");
  auto first = MemoTextFile::Assign(a);
  auto second = MemoTextFile::Assign(b);
  ASSERT_EQ(first->Reset(), kMemoDeviceOk);
  EXPECT_EQ(second->Reset(), kMemoDeviceAccessDenied);
  EXPECT_EQ(second->Rewrite(), kMemoDeviceAccessDenied);
  std::string line;
  ASSERT_TRUE(first->ReadLine(line));
  EXPECT_EQ(line, "a");  // the refused open left the first file's lines alone
  EXPECT_EQ(first->Close(), kMemoDeviceOk);
  ASSERT_EQ(second->Reset(), kMemoDeviceOk);
  ASSERT_TRUE(second->ReadLine(line));
  EXPECT_EQ(line, "b");
}

TEST_F(MemoDeviceTest, AFailedCloseKeepsTheOldMemo) {
  Open(0x8B);
  const int32_t old = WriteMemo("old text");
  {
    // More lines than the table holds.
    MemoMaxLines = 2;
    int32_t block = old;
    auto file = MemoTextFile::Assign(block);
    ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
    file->Write("1\r\n2\r\n3\r\n");
    EXPECT_EQ(file->Close(), kMemoDeviceWriteError);
    EXPECT_EQ(block, old);
    MemoMaxLines = 1024;
  }
  {
    // The table went away while the file was open.
    int32_t block = old;
    auto file = MemoTextFile::Assign(block);
    ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
    EXPECT_EQ(file->WriteLine("new"), kMemoDeviceOk);
    CloseAll();
    EXPECT_EQ(file->Write("more"), kMemoDeviceNotAssigned);
    EXPECT_EQ(file->Close(), kMemoDeviceNotAssigned);
    EXPECT_EQ(block, old);
  }
  Open(0x8B);  // a new table: no memo of the old one is read through it
  int32_t block = 0;
  EXPECT_EQ(MemoTextFile::Assign(block)->Reset(), kMemoDeviceOk);
}

TEST_F(MemoDeviceTest, AFileDroppedUnclosedKeepsWhatItsCloseFailsToItself) {
  // Another workstation holds the memo file's append lock, so the memo the
  // dropped file would write cannot be added.
  const std::string memo = Open(0x8B);
  const int32_t old = WriteMemo("old text");
  const std::string table = CurrentDbfName();
  testing_support::OtherProcess holder([&] {
    UseTable(table);
    return EngineError.number == 0 && OpenBlobStream(false, 0, kBlobWrite) > 0;
  });
  ASSERT_TRUE(holder.Ready());
  const int64_t wait = std::exchange(MemoAppendLockWaitMs, 50);
  SetProcessImmediately(true);
  SetRaiseMode(true);  // a reported failure would leave as EXbError
  int32_t block = old;
  {
    auto file = MemoTextFile::Assign(block);
    ASSERT_EQ(file->Rewrite(), kMemoDeviceOk);
    ASSERT_EQ(file->WriteLine("new text"), kMemoDeviceOk);
  }  // dropped without Close: nothing may leave the destructor
  SetRaiseMode(false);
  SetProcessImmediately(false);
  MemoAppendLockWaitMs = wait;
  EXPECT_EQ(EngineError.number, 1017) << "stored for the caller";
  EXPECT_EQ(block, old);
  holder.Release();
  EXPECT_EQ(ReadAll(old), std::vector<std::string>{"old text"});
}

TEST_F(MemoDeviceTest, MemoContainsReadsThroughTheDevice) {
  Open(0x8B);
  const std::string word = "abcdefghi ";
  std::string text;
  for (int i = 0; i < 7; ++i) text += word;
  text += "xyzNEEDLExyz\r\nsecond line";
  const int32_t block = WriteMemo(text);
  const std::string field = std::string(9, ' ') + std::to_string(block);
  EXPECT_TRUE(MemoContains("NEEDLE", field, false, false));
  EXPECT_TRUE(MemoContains("second", field, false, false));
  EXPECT_FALSE(MemoContains("absent", field, false, false));
  // Wrapped lines join again: the word broken by the wrap is still found.
  MemoWrap = true;
  EXPECT_TRUE(MemoContains("NEEDLE", field, false, false));
  EXPECT_TRUE(MemoContains("ghi xyz", field, false, false));
}

}  // namespace
}  // namespace xbase
