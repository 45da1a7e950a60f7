// Memos written beside an open write stream.  The stream holds the memo
// file's append lock from its start to its end, so that no workstation
// appends where it goes on writing: neither a failure of another memo write
// of the table nor another memo write itself lets that lock go under it.
// This program puts its own fdatasync() in front of the C library's, so
// that the memo file's syncs fail.
#include <gtest/gtest.h>

#include <errno.h>

#include <functional>
#include <string>

#include "tests/support/failing_syncs.h"
#include "tests/xbase/memo/memo_test_support.h"

namespace xbase {
namespace {

using memo_testing::kOtherWorkstationsMemo;
using memo_testing::MakeMemoTable;
using memo_testing::MemoAppendOfAnotherWorkstation;
using memo_testing::ReadMemo;
using memo_testing::StreamOverAReplacedMemo;

class MemoStreamLockTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    testing_support::FailSyncs({}, 0);
    CloseAll();
    MemoAppendLockWaitMs = 1000;
    EngineTest::TearDown();
  }

  testing_support::TempDir dir;
};

// A record write frees the old run of a memo it replaced while the table's
// write stream is open, and the memo file's sync then fails: the failure is
// reported, and the lock stays the stream's.  Another workstation cannot
// append until the stream has ended, so the stream writing on overwrites
// nothing; in raise mode as well.
TEST_F(MemoStreamLockTest, AFailedSyncWhileAReplacedMemoIsFreedLeavesTheStreamItsLock) {
  const std::string table = dir.file("t.dbf");
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raise" : "stored");
    int32_t streamed = 0, replacement = 0;
    ASSERT_NO_FATAL_FAILURE(StreamOverAReplacedMemo(dir, streamed, replacement));
    testing_support::FailSyncs("/t.dbt", EIO);
    const bool raised = SetRaiseMode(raise);
    const bool immediate = SetProcessImmediately(raise);
    std::string report;
    try {
      Replace();  // the row now holds the replacement: the old memo's blocks are freed
      report = GetErrorMessage();
    } catch (const EXbError& e) {
      report = e.what();
    }
    SetProcessImmediately(immediate);
    SetRaiseMode(raised);
    testing_support::FailSyncs({}, 0);
    EXPECT_EQ(EngineError.number, 31);
    EXPECT_NE(report.find("t.dbt"), std::string::npos) << report;
    ClearError();

    int32_t other = 0;
    EXPECT_EQ(MemoAppendOfAnotherWorkstation(table, &other), 17) << "0: the stream's lock was let go while it wrote";
    const std::string more(1500, 'x');
    ASSERT_EQ(WriteBlobStream(more.data(), static_cast<int32_t>(more.size())), 1500);
    ASSERT_TRUE(DestroyBlobDescriptor()) << GetErrorMessage();
    EXPECT_EQ(ReadMemo(streamed), "held" + more);
    EXPECT_EQ(ReadMemo(replacement), "the memo that replaces it");
    if (other > 0) {
      EXPECT_EQ(ReadMemo(other), kOtherWorkstationsMemo) << "the stream wrote over it";
    }
    // Ended, the stream let its lock go.
    EXPECT_EQ(MemoAppendOfAnotherWorkstation(table, &other), 0);
    EXPECT_EQ(ReadMemo(other), kOtherWorkstationsMemo);
    Unlock();
    CloseAll();
  }
}

// A memo added while the table's write stream is open ends the stream first,
// as opening another stream does: the stream's memo is complete, the new
// memo goes after it, the stream's later writes write nothing, and no lock
// is left held.  Every memo reads back as written, also another
// workstation's appended in between.
TEST_F(MemoStreamLockTest, AMemoWrittenBesideAnOpenStreamEndsTheStreamFirst) {
  struct Case {
    const char* writer;
    uint8_t version;
    std::function<int32_t(std::string)> write;
  };
  const auto add = [](std::string text) { return AddMemo(text); };
  const auto rewrite = [](std::string text) { return RewriteMemoText(text, 0, "EditMemo/CloseMemo"); };
  const Case cases[] = {{"AddMemo", 0x83, add}, {"AddMemo", 0x8B, add}, {"AddMemo", 0xF5, add},
                        {"RewriteMemoText", 0x8B, rewrite}};
  const std::string table = dir.file("t.dbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(int{c.version}));
    MakeMemoTable(table, c.version, {"a"});
    NetworkMode = true;
    UseTable(table);
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    const int32_t streamed = OpenBlobStream(false, 0, kBlobWrite);
    ASSERT_NE(streamed, 0);
    ASSERT_EQ(WriteBlobStream("held", 4), 4);
    const std::string text = "written beside the stream";
    const int32_t added = c.write(text);
    ASSERT_GT(added, 0) << GetErrorMessage();
    int32_t other = 0;
    EXPECT_EQ(MemoAppendOfAnotherWorkstation(table, &other), 0) << "17: a lock was left held";
    const std::string more(1500, 'x');
    EXPECT_EQ(WriteBlobStream(more.data(), static_cast<int32_t>(more.size())), 0);
    EXPECT_TRUE(DestroyBlobDescriptor());
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(ReadMemo(streamed), "held");
    EXPECT_EQ(ReadMemo(added), text);
    if (other > 0) {
      EXPECT_EQ(ReadMemo(other), kOtherWorkstationsMemo);
    }
    CloseAll();
  }
}

// Opening a stream while another is open finishes the open one first.
// When that memo cannot be finished (the memo file's sync fails), the new
// stream is not opened: the caller sees the failure it is told of, not a
// block number beside it.
TEST_F(MemoStreamLockTest, AStreamOpenedWhileTheOpenOneCannotBeFinishedIsRefused) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  UseTable(dir.file("t.dbf"));
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ASSERT_NE(OpenBlobStream(false, 0, kBlobWrite), 0);
  ASSERT_EQ(WriteBlobStream("held", 4), 4);
  testing_support::FailSyncs("/t.dbt", EIO);
  const bool immediate = SetProcessImmediately(false);
  EXPECT_EQ(OpenBlobStream(false, 0, kBlobWrite), 0);
  SetProcessImmediately(immediate);
  testing_support::FailSyncs({}, 0);
  EXPECT_EQ(EngineError.number, 31) << GetErrorMessage();
  ClearError();
  // Nothing is left holding the append lock.
  EXPECT_EQ(MemoAppendOfAnotherWorkstation(dir.file("t.dbf")), 0);
}

}  // namespace
}  // namespace xbase
