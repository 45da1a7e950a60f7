/*
 * Tests the engine's work areas. It opens tables through the structured UseTable call and through
 * USE command text, selects and closes areas, and checks what each step leaves behind when an open
 * or a close fails. Each test builds small tables in a temporary directory with the fixture's
 * MakeTable. It then checks the area's fields, the engine error number and message, and, through
 * platform::EraseUnused, whether the table is still open. Several tests install their own index or
 * memo drivers and turn error raising on. TearDown turns raising off before it unregisters drivers
 * and closes every area, so cleanup reports errors instead of throwing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/os/recording_ui.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/mdx/driver.h"
#include "xbase/memo/memo.h"

namespace xbase {
namespace {

using testing_support::TempDir;

class WorkAreaTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UnregisterIndexDriver();  // some tests install drivers of their own
  }
  void TearDown() override {
    // Raising goes off first, so the closes below report any failure through the error number
    // instead of throwing out of TearDown.
    SetProcessImmediately(false);
    SetRaiseMode(false);
    // A failing index driver left by a test is unregistered before CloseAll, so the final close
    // does not call its hooks.
    UnregisterIndexDriver();
    CloseAll();
    ClearMemoHooks();
    StartIndexes();
    EngineTest::TearDown();
  }

  // A table NAME C10, QTY N5 with the given names as rows (QTY 1, 2, ...).
  std::string MakeTable(const std::string& relative, std::initializer_list<const char*> names = {"alpha", "beta"}) {
    // Creates the directories in the relative path, since several tests put tables in directories
    // whose names contain USE keywords.
    std::filesystem::create_directories(std::filesystem::path(dir.file(relative)).parent_path());
    std::vector<std::string> rows;
    for (const char* name : names) {
      std::string row = name;
      row.resize(10, ' ');
      // Each row is the name padded to 10 plus a 5-character QTY made of four blanks and one
      // digit. For "alpha" that gives "alpha     " then "    1", 15 characters. The modulo keeps
      // QTY to one digit, so a tenth row would get 0.
      rows.push_back(row + "    " + std::to_string((rows.size() + 1) % 10));
    }
    EXPECT_TRUE(testing_support::MakeTable(dir.file(relative), {{"NAME", 'C', 10}, {"QTY", 'N', 5}}, rows));
    return dir.file(relative);
  }

  // Every path the tests compare against an area's path comes from dir.file, so both sides share
  // this directory.
  TempDir dir;
};

TEST_F(WorkAreaTest, StructuredOpensNeverReadThePathAsKeywords) {
  struct Case {
    const char* make;   // the file on disk
    const char* open;   // the path given
    bool exclusive;
    const char* alias;
    const char* expectedAlias;
  };
  // The directories "my alias files" and "old exclusive" hold USE keywords, which the structured
  // call must take as plain path text. "Mixed/Case" has no extension and still finds Case.dbf. The
  // default alias is the file stem in upper case.
  const Case cases[] = {
      {"General.DBF", "general.dbf", false, "", "GENERAL"},
      {"Mixed/Case.dbf", "Mixed/Case", false, "", "CASE"},
      {"my alias files/t.dbf", "my alias files/t.dbf", false, "", "T"},
      {"old exclusive/t.dbf", "old exclusive/t.dbf", false, "", "T"},
      {"old exclusive/u.dbf", "old exclusive/u", true, "short", "SHORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    MakeTable(c.make);
    UseTable(dir.file(c.open), UseOptions().Exclusive(c.exclusive).Alias(c.alias));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    TDbfArea* area = CurrentDbfArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->Exclusive, c.exclusive);
    EXPECT_EQ(AliasName(), c.expectedAlias);
    EXPECT_EQ(area->File.Path(), dir.file(c.make));  // letter case of the file on disk
    EXPECT_EQ(area->RecNo, 1);
    EXPECT_EQ(area->Converted->Text(0), "alpha     ");
    // Closing matters because two cases open a T alias, and a second T in another area would fail.
    CloseArea();
  }
}

TEST_F(WorkAreaTest, CommandFormTakesKeywordsAsWholeWords) {
  MakeTable("old exclusive/t.dbf");
  MakeTable("Data/X.dbf");
  USE(dir.file("old exclusive/t.dbf"));
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  // The trailing word after a blank turns exclusive use on, while the same word inside the
  // directory name did not.
  USE(dir.file("old exclusive/t.dbf") + " exclusive");
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_TRUE(CurrentDbfArea()->Exclusive);
  EXPECT_EQ(AliasName(), "T");
  USE(dir.file("Data/X") + " alias myname");
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(AliasName(), "MYNAME");
  EXPECT_EQ(CurrentDbfName(), dir.file("Data/X.DBF"));  // the path keeps its case
  // A command made only of blanks empties the current area without setting an error.
  USE("   ");
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(CurrentDbfArea(), nullptr);
}

TEST_F(WorkAreaTest, FailedOpensLeaveTheAreaEmpty) {
  const std::string t = MakeTable("t.dbf");
  // The same file twice without an alias.
  Select(1);
  UseTable(t);
  // Area 1 keeps T open for the rest of this test, so the later opens pass the alias "other" to
  // avoid the alias clash.
  Select(2);
  UseTable(t);
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Alias name \"T\" already in use. [USE]");
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  // A buffer one byte short.
  ConvertedRecord buffer;
  const uint16_t size = static_cast<uint16_t>(1 + 11 + 4);  // deletion flag, C10, N5 as 32-bit
  // 15 bytes for the 16-byte record are refused, and the message carries both sizes.
  UseTable(t, UseOptions().Alias("other").Buffer(&buffer, static_cast<uint16_t>(size - 1)));
  EXPECT_EQ(EngineError.number, 266);
  EXPECT_EQ(GetErrorMessage(), "Database record/buffer size mismatch: " + t +
                                   " [USE()]\n\rRecord Size=16, Buffer Size=15");
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  // The right size lays the caller's buffer out and uses it.
  UseTable(t, UseOptions().Alias("other").Buffer(&buffer, size));
  ASSERT_EQ(EngineError.number, 0);
  // The area's Converted pointer is now the caller's buffer, which already holds the first
  // record's NAME.
  EXPECT_EQ(CurrentDbfArea()->Converted, &buffer);
  EXPECT_EQ(buffer.Text(0), "alpha     ");
  CloseArea();
  // Buffer without size, size without buffer.
  UseTable(t, UseOptions().Alias("other").Buffer(nullptr, 16));
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Buffer is NIL or size is zero, attempting to open " + t + " [USE]");
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  // The command form with unrecognised trailing words gives 1101, and the message repeats the
  // command in upper case.
  USE("t.dbf linked list");
  EXPECT_EQ(EngineError.number, 1101);
  EXPECT_EQ(GetErrorMessage(), "[USE(T.DBF LINKED LIST ,<@Buffer>,<size>)]");
  // A table that does not open.
  UseTable(dir.file("missing.dbf"));
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(CurrentDbfArea(), nullptr);
}

TEST_F(WorkAreaTest, MemoFileFailureClosesTheArea) {
  ASSERT_TRUE(testing_support::MakeTable(dir.file("m.DBF"), {{"A", 'C', 4}, {"NOTE", 'M', 10}}, {}));
  // Without a memo driver the table opens without its memo file.
  ClearMemoHooks();
  UseTable(dir.file("m.DBF"));
  ASSERT_EQ(EngineError.number, 0);
  CloseArea();
  std::vector<std::string> calls;
  MemoDriver memo;
  memo.OpenMemofile = [&](const std::string& path) {
    calls.push_back("open " + path);
    // The hook fails by setting the engine error. The open then replaces the message but keeps
    // number 2.
    SetError(2, "Memo file not found [USE]");
  };
  memo.CloseMemofile = [&] { calls.push_back("close"); };
  RegisterMemoDriver(memo);
  UseTable(dir.file("m.DBF"));
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(GetErrorMessage(), "Problem opening memo file [USE(" + dir.file("m.DBF") + ",<@Buffer>,10)]");
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  // The memo hook receives the table's own path, and the close hook runs even though the open
  // failed.
  EXPECT_EQ(calls, (std::vector<std::string>{"open " + dir.file("m.DBF"), "close"}));
}

TEST_F(WorkAreaTest, AFirstRecordThatCannotBeFoundFailsTheOpen) {
  StartMemo();
  // An index whose first key cannot be read: the open's move to the first
  // record fails.
  IndexDriver failing;
  failing.IndexActive = [] { return true; };
  failing.FindFirstRec = [] {
    SetError(222, "Error reading index file [FindFirstRec]");
    return int32_t{0};
  };
  ASSERT_TRUE(RegisterIndexDriver(failing));
  // There are four runs: a table with and without a memo field, each with the error stored and
  // with it raised.
  for (bool memo : {false, true}) {
    for (bool raise : {false, true}) {
      SCOPED_TRACE(std::string(memo ? "memo" : "plain") + (raise ? " raising" : " stored"));
      const std::string t = dir.file(memo ? "memo.dbf" : "plain.dbf");
      std::vector<testing_support::FieldSpec> fields{{"NAME", 'C', 10}};
      if (memo) fields.push_back({"NOTE", 'M', 10});
      ASSERT_TRUE(testing_support::MakeTable(t, fields, {"alpha", "beta"}));
      // Both switches are set together, and in that mode UseTable is expected to throw EXbError
      // rather than return.
      SetProcessImmediately(raise);
      SetRaiseMode(raise);
      if (raise) {
        EXPECT_THROW(UseTable(t), EXbError);
      } else {
        UseTable(t);
        EXPECT_EQ(GetErrorMessage(), "Error reading index file [FindFirstRec]");
      }
      EXPECT_EQ(EngineError.number, 222);
      EXPECT_EQ(CurrentDbfArea(), nullptr);
      EXPECT_EQ(platform::EraseUnused(t), 0) << "the table is still open";
      // The switches are reset before the next run, so its MakeTable and checks report errors
      // without throwing.
      SetProcessImmediately(false);
      SetRaiseMode(false);
    }
  }
}

TEST_F(WorkAreaTest, TheTableIsClosedWhateverFailsBeforeIt) {
  struct Failure {
    const char* name;
    uint16_t number;
    std::function<void()> install;  // makes a step of closing fail
  };
  // Each failure is installed only after the table is open and has an appended record, so it fails
  // a step of the close.
  const Failure failures[] = {
      {"index", 222,
       [] {
         IndexDriver d;
         d.IndexActive = [] { return true; };
         d.CloseIndexes = [] { SetError(222, "Error closing index [CloseIndexes]"); };
         ASSERT_TRUE(RegisterIndexDriver(d));
       }},
      {"memo", 1005,
       [] {
         // The wrapper captures the current hook and calls it before setting the error, so the
         // memo file is closed first.
         MemoHooks.CloseMemofile = [close = MemoHooks.CloseMemofile] {
           close();
           SetError(1005, "Error closing memo file [CloseMemofile]");
         };
       }},
  };
  struct Closing {
    const char* name;
    std::function<void(const std::string& next)> close;
  };
  const Closing closings[] = {
      {"CloseArea", [](const std::string&) { CloseArea(); }},
      {"CloseAll", [](const std::string&) { CloseAll(); }},
      {"USE", [](const std::string& next) { UseTable(next); }},  // the next table is not opened
  };
  const std::string next = MakeTable("next.dbf");
  // This gives 12 runs: 2 failures, times 3 ways of closing, times 2 error modes.
  for (const Failure& f : failures) {
    for (const Closing& c : closings) {
      for (bool raise : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + " " + c.name + (raise ? " raising" : " stored"));
        const std::string t = dir.file("m.dbf");
        // m.dbf is rewritten on every run, so each run starts from three rows whatever the last
        // run appended.
        ASSERT_TRUE(testing_support::MakeTable(t, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, {"alpha", "beta", "gamma"}));
        StartMemo();
        Select(3);
        UseTable(t);
        ASSERT_TRUE(ALock());
        ClearRecord();
        CurrentDbfArea()->Converted->SetText(0, "delta");
        Append();  // the header count and the end mark are due at close
        ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
        f.install();
        SetProcessImmediately(raise);
        SetRaiseMode(raise);
        if (raise) {
          EXPECT_THROW(c.close(next), EXbError);
        } else {
          c.close(next);
        }
        // Only the failing step's number remains, and the checks below show the rest of the close
        // still ran.
        EXPECT_EQ(EngineError.number, f.number);
        SetProcessImmediately(false);
        SetRaiseMode(false);
        EXPECT_EQ(AreaAt(3), nullptr);
        // Four records and the end mark on disk show that the pending header count and end mark
        // were written despite the failing step.
        EXPECT_EQ(testing_support::ReadTableEnd(t), (testing_support::TableEnd{4, true}));
        EXPECT_EQ(platform::EraseUnused(t), 0) << "the table is still open";
        // This run's failing driver and memo hook are dropped before the next run installs its
        // own.
        UnregisterIndexDriver();
        ClearMemoHooks();
      }
    }
  }
}

TEST_F(WorkAreaTest, RecordHooksSeeTheTableSideOfEveryRecord) {
  const std::string t = MakeTable("h.dbf", {"ab", "cd"});
  std::vector<std::string> seen;
  // The read hook receives the stored bytes before they reach the converted buffer. The write hook
  // receives the bytes about to be stored. Both keep at most the first two bytes, limited by n.
  UseWithHooks(t, nullptr, 0, [&](char* bytes, std::size_t n) { seen.push_back("w:" + std::string(bytes, 2 > n ? n : 2)); },
               [&](char* bytes, std::size_t n) {
                 seen.push_back("r:" + std::string(bytes, 2 > n ? n : 2));
                 bytes[0] = static_cast<char>(bytes[0] - 'a' + 'A');  // the read hook may change the text
               });
  ASSERT_EQ(EngineError.number, 0);
  TDbfArea* area = CurrentDbfArea();
  EXPECT_EQ(area->Converted->Text(0), "Ab        ");
  // Writing record 1 back passes the changed "Ab" through the write hook, so the change reaches
  // the file.
  ASSERT_TRUE(PutDbfRecord(*area, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"r:ab", "w:Ab"}));
  CloseArea();
  UseTable(t);  // without hooks
  EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), "Ab        ");
}

TEST_F(WorkAreaTest, SelectingAreas) {
  const std::string t = MakeTable("t.dbf");
  // Select(0) takes the lowest free area, so filling all 33 one by one must yield 1, 2, ... 33.
  // Each area needs its own alias because all of them open the same table.
  for (uint8_t n = 1; n <= 33; ++n) {
    Select(0);
    ASSERT_EQ(CurrentArea, n);
    UseTable(t, UseOptions().Alias("A" + std::to_string(n)));
    ASSERT_EQ(EngineError.number, 0);
  }
  // With every area taken, Select(0) fails and the current area stays at 5, where Select(5) put
  // it.
  Select(5);
  Select(0);
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "No free workarea available [Select(0)]");
  EXPECT_EQ(CurrentArea, 5);
  Select(34);
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Invalid workarea selected = [Select(34)]");
  EXPECT_EQ(CurrentArea, 5);
  CloseAll();
  // CloseAll empties all 33 areas and makes area 1 current again.
  EXPECT_EQ(CurrentArea, 1);
  for (uint8_t n = 1; n <= 33; ++n) EXPECT_EQ(AreaAt(n), nullptr);
}

TEST_F(WorkAreaTest, EmptyTableStandsOnBlankRecord) {
  const std::string t = MakeTable("e.dbf", {});
  UseTable(t);
  ASSERT_EQ(EngineError.number, 0);
  TDbfArea* area = CurrentDbfArea();
  EXPECT_EQ(area->RecNo, 0);
  EXPECT_TRUE(area->Bof);
  EXPECT_TRUE(area->Eof);
  EXPECT_EQ(area->Converted->Text(0), std::string(10, ' '));
  EXPECT_FALSE(RLock());  // record 0 is no record
  EXPECT_TRUE(area->Locks.empty());
  EXPECT_TRUE(ALock());
}

TEST_F(WorkAreaTest, OpeningLandsOnTheFirstRecordTheFilterPasses) {
  const std::string t = MakeTable("f.dbf", {"a", "b", "c", "d", "e"});
  UseTable(t);
  int calls = 0;
  // The filter reads the converted NAME, and GoTop tries records in order until one passes.
  Set_Filter_ToCB([&] {
    ++calls;
    return CurrentDbfArea()->Converted->Text(0)[0] >= 'd';
  });
  GoTop();
  EXPECT_EQ(CurrentDbfArea()->RecNo, 4);
  // The count is 4 because records a, b and c fail, and d passes and ends the scan.
  EXPECT_EQ(calls, 4);
  Set_Filter_ToCB([] { return false; });
  GoTop();
  // Record 6 is one past the five records.
  EXPECT_EQ(CurrentDbfArea()->RecNo, 6);  // the phantom record
  EXPECT_TRUE(CurrentDbfArea()->Eof);
  EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), std::string(10, ' '));
}

TEST_F(WorkAreaTest, MdxFlagIsWrittenAtClose) {
  const std::string t = MakeTable("x.dbf");
  UseTable(t);
  EXPECT_FALSE(GetMdxFlag());
  // Clearing a flag that is already clear leaves the area clean, while setting it marks the area
  // rewritten.
  SetMdxFlag(false);
  EXPECT_EQ(CurrentDbfArea()->WriteState, kWriteClean);
  SetMdxFlag(true);
  EXPECT_TRUE(GetMdxFlag());
  EXPECT_EQ(CurrentDbfArea()->WriteState, kWriteRewritten);
  CloseArea();
  // Byte 28 of the file is expected to hold 1 once the close has run.
  EXPECT_EQ(dir.read("x.dbf")[28], 1);
}

TEST_F(WorkAreaTest, ReopenExclusive) {
  const std::string t = MakeTable("r.dbf");
  UseTable(t, UseOptions().Exclusive());
  EXPECT_EQ(ReopenExclusive(false), 5);  // the user asked for exclusive use
  CloseArea();
  UseTable(t);
  {
    testing_support::OtherProcess other([&] {
      // The static keeps the file object alive after the lambda returns, so the other process goes
      // on holding the table.
      static platform::File held;
      return platform::File::Open(t, platform::OpenAccess::Read, platform::ShareMode::DenyNone, held) == 0;
    });
    ASSERT_TRUE(other.Ready());
    // While another process holds the table, the reopen fails with 32 and the area stays shared.
    EXPECT_EQ(ReopenExclusive(true), 32);
    EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  }
  EXPECT_EQ(ReopenExclusive(true), 0);
  EXPECT_TRUE(CurrentDbfArea()->Exclusive);
  platform::File probe;
  // Once exclusive, the area keeps out even a DenyNone open from this same process.
  EXPECT_EQ(platform::File::Open(t, platform::OpenAccess::Read, platform::ShareMode::DenyNone, probe), 32);
  EXPECT_EQ(ReopenExclusive(false), 0);
  EXPECT_EQ(platform::File::Open(t, platform::OpenAccess::Read, platform::ShareMode::DenyNone, probe), 0);
}

TEST_F(WorkAreaTest, ReadOnlyOpenModesShareOnlyWhenTheyDenyNone) {
  // The table component opens read-only tables with mode 0 when exclusive
  // and 64 when shared; the file's share byte must say what the area
  // believes, for the table and for its memo file.
  ASSERT_TRUE(testing_support::MakeTable(dir.file("m.dbf"), {{"A", 'C', 4}, {"NOTE", 'M', 10}}, {"abcd"}));
  StartMemo();
  const auto othersMayOpen = [&](const std::string& name) {
    platform::File probe;
    return platform::File::Open(dir.file(name), platform::OpenAccess::Read, platform::ShareMode::DenyNone, probe) == 0;
  };
  struct Case {
    uint8_t mode;
    bool exclusive;
  };
  for (Case c : {Case{0, true}, Case{kModeReadExclusive, true}, Case{kModeReadDenyNone, false}}) {
    SCOPED_TRACE(int(c.mode));
    // The override is reset right after the open, so it affects only this open even if an
    // assertion below ends the test.
    OpenModeOverride = c.mode;
    UseTable(dir.file("m.dbf"), UseOptions().Exclusive(c.exclusive));
    OpenModeOverride = kNoOpenModeOverride;
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(CurrentDbfArea()->Exclusive, c.exclusive);
    EXPECT_EQ(othersMayOpen("m.dbf"), !c.exclusive);
    EXPECT_EQ(othersMayOpen("m.DBT"), !c.exclusive);  // found whatever its letter case
    EXPECT_EQ(PutDbfRecord(*CurrentDbfArea(), 1), false);  // read only
    EXPECT_EQ(EngineError.number, 5);
    // The read-only write left number 5 set. Clearing it lets the check after the close see only
    // the close's own result.
    ClearError();
    CloseArea();
    ASSERT_EQ(EngineError.number, 0);
  }
}

TEST_F(WorkAreaTest, ReopeningOneTableNeverSharesAnotherOpenedExclusive) {
  const std::string shared = MakeTable("s.dbf");
  const std::string exclusive = MakeTable("x.dbf");
  Select(1);
  UseTable(shared);
  Select(2);
  UseTable(exclusive, UseOptions().Exclusive());
  Select(1);
  // Area 1 goes exclusive and back while area 2 holds x.dbf exclusively, and area 2 must stay
  // exclusive throughout.
  ASSERT_EQ(ReopenExclusive(true), 0);
  Select(2);
  EXPECT_EQ(ReopenExclusive(false), 5);  // its user asked for exclusive use
  EXPECT_TRUE(CurrentDbfArea()->Exclusive);
  platform::File probe;
  EXPECT_EQ(platform::File::Open(exclusive, platform::OpenAccess::Read, platform::ShareMode::DenyNone, probe), 32);
  Select(1);
  EXPECT_EQ(ReopenExclusive(false), 0);
}

TEST_F(WorkAreaTest, FinalizationClosesEveryArea) {
  const std::string t = MakeTable("z.dbf");
  Select(3);
  UseTable(t);
  // StopWorkAreas closes every area. The restart comes before the checks so that TearDown's calls
  // run against started work areas.
  StopWorkAreas();
  StartWorkAreas();
  EXPECT_EQ(AreaAt(3), nullptr);
  EXPECT_EQ(platform::EraseUnused(t), 0);
}

}  // namespace
}  // namespace xbase
