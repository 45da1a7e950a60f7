// A workstation that may only read the data folder shares its indexes with
// the workstations that write them: it is counted nowhere, yet sees every
// change they make, and never reads an index one of them left half-changed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::OtherProcess;

class ReadOnlyIndex : public testing_support::MdxTest {
 protected:
  std::string Table() const { return dir.file("K.DBF"); }
  static std::string Key(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "N%03d", i);
    return text;
  }

  void MakeKeyTable(int rows) {
    std::vector<std::string> texts;
    for (int i = 1; i <= rows; ++i) {
      std::string name = Key(i);
      name.resize(100, ' ');
      texts.push_back(name + "    1");
    }
    ASSERT_TRUE(testing_support::MakeTable(Table(), {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, texts));
    UseTable(Table(), UseOptions().Exclusive());
    ASSERT_TRUE(MakeIndex({testing_support::Tag("BYNAME", "NAME")}, "")) << GetErrorMessage();
    CloseAll();
  }

  void OpenReadOnly() {
    OpenModeOverride = kModeReadDenyNone;
    UseTable(Table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    OpenModeOverride = kNoOpenModeOverride;
  }

  static bool OpenShared(const std::string& table) {
    UseTable(table);
    return EngineError.number == 0 && SetIndexTo("");
  }

  // Another workstation that renames rows 1 to 10 ("ZZZ1"...) and appends
  // 20 rows, enough to split pages.
  static bool Rewrite(const std::string& table) {
    if (!OpenShared(table)) return false;
    for (int i = 1; i <= 10; ++i)
      if (!testing_support::RenameRow(i, "ZZZ" + std::to_string(i))) return false;
    for (int i = 0; i < 20; ++i)
      if (!testing_support::AppendNamed("A" + std::to_string(i), 1)) return false;
    return true;
  }

  // The seeks this workstation makes after Rewrite: each key as the writer
  // left it, found or not.
  void ExpectRewritten() {
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(Find(Key(i)), i > 10) << Key(i) << " " << GetErrorMessage();
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(Find("ZZZ" + std::to_string(i))) << i << " " << GetErrorMessage();
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(Find("A" + std::to_string(i))) << i << " " << GetErrorMessage();
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  }
};

// Whether the reader came before any writer, beside one, or stayed while
// the last writer left (erasing the semaphore file) and another came: it
// finds every key as the writer left it.
TEST_F(ReadOnlyIndex, AReaderThatCannotWriteSeesEveryChangeOfTheWriters) {
  enum class Start { Alone, BesideAWriter, WriterLeavesThenAnotherComes };
  for (const Start start : {Start::Alone, Start::BesideAWriter, Start::WriterLeavesThenAnotherComes}) {
    SCOPED_TRACE(static_cast<int>(start));
    CloseIndexes();
    CloseAll();
    MakeKeyTable(20);
    std::unique_ptr<OtherProcess> holder;
    if (start != Start::Alone) {
      holder = std::make_unique<OtherProcess>([&] { return OpenShared(Table()); });
      ASSERT_TRUE(holder->Ready());
    }
    OpenReadOnly();
    EXPECT_TRUE(Find(Key(3)));
    if (start == Start::WriterLeavesThenAnotherComes) holder->Release();
    OtherProcess writer([&] { return Rewrite(Table()); });
    ASSERT_TRUE(writer.Ready());
    ExpectRewritten();
    writer.Release();
    ExpectRewritten();
  }
}

// A writer killed while it changes index pages leaves the index's update
// mark: the reader that cannot write (and so cannot rebuild) refuses it
// instead of reading it.
TEST_F(ReadOnlyIndex, AnIndexLeftHalfChangedIsRefusedNotRead) {
  MakeKeyTable(9);
  OtherProcess holder([&] { return OpenShared(Table()); });
  ASSERT_TRUE(holder.Ready());
  OpenReadOnly();
  EXPECT_TRUE(Find(Key(3)));
  const testing_support::KillOutcome outcome = testing_support::RunKilledAt("mdx-change-page", [&] {
    if (OpenShared(Table())) testing_support::RenameRow(3, "ZZZ");
  });
  ASSERT_EQ(outcome, testing_support::KillOutcome::Killed);
  ClearError();
  bool found = false;
  std::string raised;
  try {
    found = Find(Key(4));
  } catch (const std::exception& e) {
    raised = e.what();
  }
  EXPECT_FALSE(found);
  EXPECT_EQ(EngineError.number, 222) << raised;
  EXPECT_NE(raised.find("K.MDX was left half-changed"), std::string::npos) << raised;
}

// A writer's LOGIN makes the semaphore file before it writes the file's
// first record.  A reader that meets the file then (here: its maker was
// killed in between, so the file stays empty) reads the index as it is:
// nobody is counted in the file, so nobody is changing the index.
TEST_F(ReadOnlyIndex, AReaderMeetingASemaphoreFileNotYetWrittenReadsOn) {
  MakeKeyTable(20);
  OpenReadOnly();
  const testing_support::KillOutcome outcome =
      testing_support::RunKilledAt("semaphore.created", [&] { OpenShared(Table()); });
  ASSERT_EQ(outcome, testing_support::KillOutcome::Killed);
  ASSERT_TRUE(FileExist(dir.file("K.@S@")));
  EXPECT_EQ(dir.read("K.@S@").size(), 0u);
  ClearError();
  std::string raised;
  try {
    EXPECT_TRUE(Find(Key(3)));
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  } catch (const std::exception& e) {
    raised = e.what();
  }
  EXPECT_EQ(raised, "");
  // The next writer takes the file over, and the reader sees its changes.
  OtherProcess writer([&] { return Rewrite(Table()); });
  ASSERT_TRUE(writer.Ready());
  ExpectRewritten();
}

// A reader that cannot write finds no semaphore file (nobody uses the
// index) and reads on without one.  It holds the table byte shared until
// the read ends, so that no writer logs in (making the file) meanwhile and
// changes a page under it: the writer's wait for the table byte runs out
// first, and it reaches no page.  Once the read is over, a writer goes
// through and the reader sees what it did.
TEST_F(ReadOnlyIndex, NoWriterLogsInAndChangesAPageWhileAReaderThatCannotWriteReads) {
  MakeKeyTable(20);
  OpenReadOnly();
  ASSERT_FALSE(FileExist(dir.file("K.@S@")));
  HandleSemafore(SemaphoreAction::IncRead);
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  const testing_support::KillOutcome outcome = testing_support::RunKilledAt("mdx-change-page", [&] {
    // The reader's area is left alone: closing it here would let the table
    // byte go, which this process shares with the reader.
    Select(2);
    SemaphoreLockPeriod = std::chrono::milliseconds(200);
    UseTable(Table(), UseOptions().Alias("WRITER"));
    if (EngineError.number == 0 && SetIndexTo("")) testing_support::RenameRow(3, "ZZZ");
  });
  HandleSemafore(SemaphoreAction::DecRead);
  EXPECT_NE(outcome, testing_support::KillOutcome::Killed) << "a writer changed a page during the read";
  ClearError();
  OtherProcess writer([&] { return Rewrite(Table()); });
  ASSERT_TRUE(writer.Ready());
  ExpectRewritten();
}

// An index whose update was interrupted (its update mark left set) is
// refused by a reader that cannot write the folder, which says so.
TEST_F(ReadOnlyIndex, AReadOnlyOpenOfAnInterruptedUpdateSaysWhatHappened) {
  MakeKeyTable(9);
  std::string bytes = dir.read("K.MDX");
  testing_support::PutLE32(bytes, mdx::kHdrUpdateMark, mdx::kUpdateMarkSet);
  dir.write("K.MDX", bytes);
  OpenModeOverride = kModeReadDenyNone;
  UseTable(Table());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  std::string raised;
  try {
    SetIndexTo("");
  } catch (const EXbError& e) {
    raised = e.what();
  }
  OpenModeOverride = kNoOpenModeOverride;
  EXPECT_EQ(EngineError.number, 222);
  EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\nIndex file " + dir.file("K.MDX") +
                        " was left half-changed by an interrupted update (all tags); a workstation that can write "
                        "the folder rebuilds it [OpenIndex/Set_Index_To]");
}

}  // namespace
}  // namespace xbase
