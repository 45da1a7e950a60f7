#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/os/recording_ui.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/mdx/driver.h"

namespace xbase {
namespace {

using testing_support::MakeTable;

// Ten records R01..R10; 3 and 7 are deleted.
std::vector<std::string> TenRows() {
  std::vector<std::string> rows;
  for (int i = 1; i <= 10; ++i) {
    std::string name = (i < 10 ? "R0" : "R") + std::to_string(i);
    rows.push_back((i == 3 || i == 7 ? "*" : "") + name);
  }
  return rows;
}

class NavigationTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UnregisterIndexDriver();  // the tests install drivers of their own
    path = dir.file("ten.dbf");
    ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, TenRows()));
  }
  void TearDown() override {
    CloseAll();
    UnregisterIndexDriver();
    StartIndexes();
    EngineTest::TearDown();
  }
  TDbfArea& Area() { return *CurrentDbfArea(); }
  // Position as "recno BOF EOF".
  std::string Where() {
    return std::to_string(RecNo()) + (dBOF() ? " BOF" : "") + (dEOF() ? " EOF" : "");
  }
  testing_support::TempDir dir;
  std::string path;
};

TEST_F(NavigationTest, WalksForwardAndBackPastHiddenRecords) {
  UseTable(path);
  SetIgnoreDel(true);
  Set_Filter_ToCB([this] { return Area().Converted->Text(0) != "R05 "; });
  GoTop();
  std::vector<std::string> forward{Where()};
  for (int i = 0; i < 7; ++i) {
    SKIP(1);
    forward.push_back(Where());
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"1", "2", "4", "6", "8", "9", "10", "11 EOF"}));
  EXPECT_EQ(Area().Converted->Text(0), "    ");  // the phantom record is blank
  SKIP(1);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Database \"" + path + "\" is past EOF. [SKIP]");

  GoBottom();
  std::vector<std::string> back{Where()};
  for (int i = 0; i < 7; ++i) {
    SKIP(-1);
    back.push_back(Where());
  }
  EXPECT_EQ(back, (std::vector<std::string>{"10", "9", "8", "6", "4", "2", "1", "1 BOF"}));
  SKIP(-1);  // at the beginning: nothing, no error
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Where(), "1 BOF");

  SKIP(3);
  EXPECT_EQ(Where(), "6");
  SKIP(-2);
  EXPECT_EQ(Where(), "2");
  SKIP(20);
  EXPECT_EQ(Where(), "11 EOF");
  GoTop();
  SKIP(-5);
  EXPECT_EQ(Where(), "1 BOF");
}

TEST_F(NavigationTest, GoReachesHiddenRecordsAndReportsBadNumbers) {
  UseTable(path);
  SetIgnoreDel(true);
  GO(7);
  EXPECT_EQ(Where(), "7");
  EXPECT_EQ(Area().Converted->Text(0), "R07 ");
  EXPECT_TRUE(Area().Converted->Deleted());
  GO(0);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Invalid record number = 0 Database \"" + path + "\" [GO]");
  EXPECT_EQ(Where(), "11 EOF");
  EXPECT_EQ(Area().Converted->Text(0), "R07 ");  // the buffers keep their contents
  EXPECT_TRUE(GoChecked(4));
  EXPECT_EQ(Where(), "4");
  EXPECT_FALSE(GoChecked(11));
  EXPECT_EQ(Where(), "4");
}

TEST_F(NavigationTest, NothingVisible) {
  UseTable(path);
  Set_Filter_ToCB([] { return false; });
  GoTop();
  EXPECT_EQ(Where(), "11 BOF EOF");
  GoBottom();
  EXPECT_EQ(Where(), "11 BOF EOF");

  ASSERT_TRUE(MakeTable(dir.file("empty.dbf"), {{"NAME", 'C', 4}}, {}));
  Select(2);
  UseTable(dir.file("empty.dbf"));
  SKIP(1);
  EXPECT_EQ(EngineError.number, 212);  // an empty table stands at its end
  EXPECT_EQ(GetErrorMessage(), "Database \"" + dir.file("empty.dbf") + "\" is past EOF. [SKIP]");
  SKIP(-1);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Database \"" + dir.file("empty.dbf") + "\" is empty. [SKIP]");
  GoTop();
  GoBottom();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Where(), "0 BOF EOF");
}

// The last visible row of a shared table deleted: the walk that looks for
// another visible row ends on the blank record past the end, which is not
// read from the file.
TEST_F(NavigationTest, AWalkPastEveryRowOfASharedTableEndsWithoutAReadPastTheEnd) {
  for (const std::vector<std::string>& rows : {std::vector<std::string>{"R01"}, {"*R01", "R02"}, {"R01", "R02", "R03"}}) {
    SCOPED_TRACE(rows.size());
    ASSERT_TRUE(MakeTable(dir.file("gone.dbf"), {{"NAME", 'C', 4}}, rows));
    UseTable(dir.file("gone.dbf"));
    SetIgnoreDel(true);
    GoBottom();
    for (std::size_t i = 0; i < rows.size() && !dEOF(); ++i) {
      ASSERT_TRUE(RLock());
      DeleteRec();
      SkipIfHidden();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    }
    EXPECT_TRUE(dEOF());
    GoTop();
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(Where(), std::to_string(rows.size() + 1) + " BOF EOF");
    CloseAll();
  }
}

TEST_F(NavigationTest, IgnoringDeletedRecordsRereadsInPlace) {
  UseTable(path);
  GO(3);
  EXPECT_FALSE(SetIgnoreDel(true));
  EXPECT_EQ(Where(), "3");
  SKIP(1);
  EXPECT_EQ(Where(), "4");
  SKIP(-1);
  EXPECT_EQ(Where(), "2");
  EXPECT_TRUE(SetIgnoreDel(false));
}

TEST_F(NavigationTest, LeavingARecordThatBecameHidden) {
  UseTable(path);
  SetIgnoreDel(true);
  GO(10);
  Area().Record[0] = '*';  // as after deleting it
  EXPECT_TRUE(SkipIfHidden());
  EXPECT_EQ(Where(), "9");
  EXPECT_FALSE(SkipIfHidden());
  GO(7);
  EXPECT_TRUE(SkipIfHidden());
  EXPECT_EQ(Where(), "8");
}

TEST_F(NavigationTest, AWhileScopeEndsTheWalkAtItsEdges) {
  UseTable(path);
  EXPECT_FALSE(IsWhileOn());
  // In scope: R01 to R06.
  Area().While = [this] { return Area().Converted->Text(0) <= "R06 "; };
  EXPECT_TRUE(IsWhileOn());
  GoTop();
  std::vector<std::string> forward{Where()};
  for (int i = 0; i < 6; ++i) {
    SKIP(1);
    forward.push_back(Where());
  }
  // The first record out of scope is where the walk stops, at its end.
  EXPECT_EQ(forward, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7 EOF"}));
  SKIP(-1);
  EXPECT_EQ(Where(), "6");

  // In scope: R04 to R10.  Stepping back out of it returns to its first
  // record, at the beginning.
  Area().While = [this] { return Area().Converted->Text(0) >= "R04 "; };
  GO(5);
  SKIP(-1);
  EXPECT_EQ(Where(), "4");
  SKIP(-1);
  EXPECT_EQ(Where(), "4 BOF");
  EXPECT_EQ(Area().Converted->Text(0), "R04 ");
}

TEST_F(NavigationTest, GoFirstAndGoLastStayInsideTheWhileScope) {
  UseTable(path);
  SetIgnoreDel(true);
  int hookRuns = 0;
  SetRecordHook([&] { ++hookRuns; });
  // Without a scope they are GoTop and GoBottom.
  GO(5);
  GoFirst();
  EXPECT_EQ(Where(), "1");
  GoLast();
  EXPECT_EQ(Where(), "10");
  // In scope: R02 to R08; 3 and 7 are hidden.
  Area().While = [this] {
    const std::string_view name = Area().Converted->Text(0);
    return name >= "R02 " && name <= "R08 ";
  };
  GO(5);
  hookRuns = 0;
  GoLast();
  EXPECT_EQ(Where(), "8");
  EXPECT_EQ(Area().Converted->Text(0), "R08 ");
  EXPECT_EQ(hookRuns, 1) << "the hook runs once, not on every step";
  hookRuns = 0;
  GoFirst();
  EXPECT_EQ(RecNo(), 2);
  EXPECT_EQ(Area().Converted->Text(0), "R02 ");
  EXPECT_EQ(hookRuns, 1);
}

TEST_F(NavigationTest, RawMovesIgnoreVisibilityAndOnlyIndexGoRunsTheHook) {
  UseTable(path);
  SetIgnoreDel(true);
  Set_Filter_ToCB([] { return false; });
  int hookRuns = 0;
  SetRecordHook([&] { ++hookRuns; });
  hookRuns = 0;
  Dbf4RawGo(7);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Area().RecNo, 7);
  EXPECT_EQ(Area().Converted->Text(0), "R07 ");
  EXPECT_EQ(hookRuns, 0);
  IndexGo(3);
  EXPECT_EQ(Area().RecNo, 3);
  EXPECT_TRUE(Area().Converted->Deleted());
  EXPECT_EQ(hookRuns, 1);
  Dbf4RawGo(11);
  EXPECT_EQ(Area().RecNo, 11);
  EXPECT_TRUE(Area().Eof);
  EXPECT_EQ(Area().Converted->Text(0), "    ");
  Dbf4RawGo(0);
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), " [Dbf4RawGo]");
  EXPECT_EQ(Area().RecNo, 11);
}

TEST_F(NavigationTest, RecordHookRunsAfterEveryMove) {
  UseTable(path);
  std::vector<int32_t> seen;
  SetRecordHook([&] { seen.push_back(RecNo()); });
  EXPECT_EQ(seen, (std::vector<int32_t>{1}));  // run once when installed
  SKIP(1);
  GO(5);
  GoBottom();
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 5, 10}));
  // A hook that moves its own area is error 224.
  SetRecordHook([&] { Area().RecNo = 1; });
  EXPECT_EQ(EngineError.number, 224);
  EXPECT_EQ(GetErrorMessage(), path);
}

TEST_F(NavigationTest, AHookMayCloseItsOwnTable) {
  ASSERT_TRUE(MakeTable(dir.file("other.dbf"), {{"NAME", 'C', 4}}, {"X01", "X02"}));
  UseTable(path);
  SetRecordHook([] { CloseArea(); });  // runs at once
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  EXPECT_EQ(EngineError.number, 0);

  // Closed during a move, with another table opened in its place: the hook
  // went with its table.
  UseTable(path);
  int runs = 0;
  SetRecordHook([&] {
    if (++runs == 2) UseTable(dir.file("other.dbf"));
  });
  SKIP(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(CurrentDbfName(), dir.file("other.dbf"));
  EXPECT_FALSE(Area().ChangeHook);
  SKIP(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Where(), "2");
}

TEST_F(NavigationTest, AFilterOrWhileCallbackCannotCloseTheTableItDecidesFor) {
  struct Move {
    const char* name;
    std::function<void()> run;
    bool asksWhile;  // GO TOP and GO BOTTOM ask only the filter
  };
  const Move moves[] = {
      {"GoTop", [] { GoTop(); }, false},
      {"GoBottom", [] { GoBottom(); }, false},
      {"SKIP", [] { SKIP(1); }, true},
      {"SKIP back", [] { SKIP(-1); }, true},
  };
  for (bool filter : {true, false}) {
    for (const Move& m : moves) {
      if (!filter && !m.asksWhile) continue;
      SCOPED_TRACE(std::string(m.name) + (filter ? " filter" : " while"));
      UseTable(path);
      GO(5);
      uint16_t refused = 0;
      TXbFilterFunc closing = [&refused] {
        CloseArea();
        refused = EngineError.number;
        ClearError();
        return true;
      };
      if (filter) {
        Set_Filter_ToCB(closing);
      } else {
        Area().While = closing;
      }
      m.run();
      EXPECT_EQ(refused, 214);
      ASSERT_NE(CurrentDbfArea(), nullptr) << "the move still has its table";
      EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
      Area().Filter = nullptr;
      Area().While = nullptr;
      CloseArea();
      EXPECT_EQ(CurrentDbfArea(), nullptr) << "closed once no callback runs";
    }
  }
}

TEST_F(NavigationTest, AHookThatFailsWhenSwitchedBackOnReachesTheCaller) {
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  const Case cases[] = {
      {"GoFirst", [] { GoFirst(); }},
      {"GoLast", [] { GoLast(); }},
      {"SkipIfHidden", [] { SkipIfHidden(); }},
  };
  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  for (bool raise : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (raise ? " raising" : " halting"));
      SetProcessImmediately(false);
      UseTable(path);
      SetIgnoreDel(true);
      GO(3);  // deleted: SkipIfHidden moves
      Area().While = [this] { return Area().Converted->Text(0) <= "R08 "; };
      bool failing = false;
      SetRecordHook([&] {
        if (failing) SetError(220, "hook failed [Hook]");
      });
      failing = true;
      SetRaiseMode(raise);
      SetProcessImmediately(true);
      if (raise) {
        EXPECT_THROW(c.move(), EXbError);
      } else {
        EXPECT_THROW(c.move(), EngineHalt);
      }
      EXPECT_EQ(EngineError.number, 220);
      EXPECT_TRUE(Area().ChangeHook) << "the hook stays on";
      EngineError = EngineErrorState{};
      SetRaiseMode(false);
    }
  }
  EXPECT_EQ(ui.boxes.size(), 3u);
}

TEST_F(NavigationTest, AHookSwitchedOffComesBackUnrunWhenTheMoveFails) {
  UseTable(path);
  int runs = 0;
  SetRecordHook([&] { ++runs; });
  // The scope condition fails on record 5.
  Area().While = [this] {
    if (Area().Converted->Text(0) == "R05 ") SetError(220, "no scope [While]");
    return true;
  };
  SetRaiseMode(true);
  SetProcessImmediately(true);
  GO(2);
  runs = 0;
  EXPECT_THROW(GoLast(), EXbError);
  EXPECT_EQ(runs, 0) << "the hook does not run for a move that failed";
  EXPECT_TRUE(Area().ChangeHook);
  SetRaiseMode(false);
  SetProcessImmediately(false);
  Area().While = nullptr;
  GO(1);
  EXPECT_EQ(runs, 1);
}

// An index order over record numbers from the last to the first, logging what
// the table layer asks of it.
struct ReverseOrder {
  int reads = 0, writes = 0, maxReads = 0;
  bool bof = false, eof = false;
  bool fail = false;  // the next step answers 0, as a driver that caught a failure
  std::vector<std::string> log;

  IndexDriver Driver() {
    IndexDriver d;
    auto count = [] { return CurrentDbfArea()->RecCount; };
    auto current = [] { return CurrentDbfArea()->RecNo; };
    d.IndexActive = [] { return true; };
    d.SyncCurrentTag = [this] { log.push_back("sync"); };
    d.FindFirstRec = [this, count] {
      bof = eof = false;
      return count();
    };
    d.FindLastRec = [this] {
      bof = eof = false;
      return 1;
    };
    d.FindNextRec = [this, current] {
      if (fail) return 0;
      if (current() <= 1) {
        eof = true;
        return current();
      }
      return current() - 1;
    };
    d.FindPriorRec = [this, current, count] {
      if (current() >= count()) {
        bof = true;
        return current();
      }
      return current() + 1;
    };
    d.IndexEOF = [this] { return eof; };
    d.IndexBOF = [this] { return bof; };
    d.SetIndexBOF = [this] { bof = true; };
    d.SetIndexEOF = [this] { eof = true; };
    d.RefreshCurrentKey = [this] { log.push_back("key"); };
    d.AppendNewKey = [this] { log.push_back("add " + std::string(CurrentDbfArea()->Converted->Text(0))); };
    d.SaveOldKeys = [this] { log.push_back("old " + std::string(CurrentDbfArea()->Converted->Text(0))); };
    d.UpdateChangedKeys = [this] { log.push_back("new " + std::string(CurrentDbfArea()->Converted->Text(0))); };
    d.SetReadSemaphoreProc = [this](bool enter) {
      reads += enter ? 1 : -1;
      maxReads = std::max(maxReads, reads);
    };
    d.SetLockSemaphoreProc = [this](bool lock) { writes += lock ? 1 : -1; };
    return d;
  }
};

TEST_F(NavigationTest, IndexOrderIsFollowedInsideReadBrackets) {
  ReverseOrder order;
  ASSERT_TRUE(RegisterIndexDriver(order.Driver()));
  UseTable(path);
  EXPECT_EQ(Where(), "10");
  SetIgnoreDel(true);
  std::vector<int32_t> walk{RecNo()};
  while (true) {
    SKIP(1);
    if (dEOF()) break;
    walk.push_back(RecNo());
  }
  EXPECT_EQ(walk, (std::vector<int32_t>{10, 9, 8, 6, 5, 4, 2, 1}));
  GoBottom();
  EXPECT_EQ(RecNo(), 1);
  GO(6);
  EXPECT_EQ(RecNo(), 6);
  EXPECT_EQ(order.maxReads, 1);
  GoTop();
  SKIP(-1);  // back past the start: GoTop runs inside the bracket of SKIP
  EXPECT_EQ(Where(), "10 BOF");
  EXPECT_EQ(order.reads, 0);
  EXPECT_EQ(order.maxReads, 2);
  EXPECT_EQ(order.writes, 0);
}

TEST_F(NavigationTest, BracketsAreLeftWhenARecordCannotBeRead) {
  ReverseOrder order;
  ASSERT_TRUE(RegisterIndexDriver(order.Driver()));
  UseTable(path);
  SKIP(1);
  EXPECT_EQ(RecNo(), 9);
  order.fail = true;
  SKIP(1);  // record 0 cannot be read: the move ends there instead of looping
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(order.reads, 0);
  GoTop();
  EXPECT_EQ(order.reads, 0);

  // A record cut short in the file: the same, and with immediate handling the
  // program halts with the bracket left.  (In exclusive use, where the count
  // is not refreshed before the read that meets the cut; record 1 was not
  // read before the cut.)
  order.fail = false;
  const std::string whole = dir.read("ten.dbf");
  const auto cutWhileOpen = [&] {
    UseTable(path, UseOptions().Exclusive());
    GO(5);
    std::filesystem::resize_file(path, 32 + 32 + 1 + 3);
  };
  cutWhileOpen();
  GoBottom();  // record 1 is the last of the order; the read fails
  EXPECT_EQ(EngineError.number, 213);
  EXPECT_EQ(order.reads, 0);
  CloseArea();
  dir.write("ten.dbf", whole);
  cutWhileOpen();
  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  SetProcessImmediately(true);
  EXPECT_THROW(GoBottom(), EngineHalt);
  EXPECT_EQ(order.reads, 0);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EngineError.halting = false;
}

TEST_F(NavigationTest, WalkerReachesRowsAnotherWorkstationAppends) {
  UseTable(path);
  GoBottom();
  EXPECT_EQ(RecNo(), 10);
  testing_support::OtherProcess other([&] {
    UseTable(path);
    if (!ALock()) return false;
    for (const char* name : {"N11", "N12"}) {
      ClearRecord();
      CurrentDbfArea()->Converted->SetText(0, name);
      Append();
      if (EngineError.number != 0) return false;
    }
    Unlock();
    return true;  // stays open: the header still says 10
  });
  ASSERT_TRUE(other.Ready());
  SKIP(1);
  EXPECT_EQ(Where(), "11");
  EXPECT_EQ(Area().Converted->Text(0), "N11 ");
  SKIP(1);
  EXPECT_EQ(Where(), "12");
  SKIP(1);
  EXPECT_EQ(Where(), "13 EOF");
  EXPECT_EQ(RecCount(), 12);
}

TEST_F(NavigationTest, GoTopOfATableOpenedEmptyReachesRowsAnotherWorkstationAppends) {
  const std::string empty = dir.file("empty.dbf");
  ASSERT_TRUE(MakeTable(empty, {{"NAME", 'C', 4}}, {}));
  UseTable(empty);
  ASSERT_EQ(Where(), "0 BOF EOF");
  testing_support::OtherProcess other([&] {
    UseTable(empty);
    if (!ALock()) return false;
    for (const char* name : {"N1", "N2"}) {
      ClearRecord();
      CurrentDbfArea()->Converted->SetText(0, name);
      Append();
      if (EngineError.number != 0) return false;
    }
    Unlock();
    return true;  // stays open: the header still says 0
  });
  ASSERT_TRUE(other.Ready());
  GoTop();
  EXPECT_EQ(Where(), "1");
  EXPECT_EQ(Area().Converted->Text(0), "N1  ");
  SKIP(1);
  EXPECT_EQ(Where(), "2");
  SKIP(1);
  EXPECT_EQ(Where(), "3 EOF");
}

TEST_F(NavigationTest, BytesAfterAnEndMarkAreNoRows) {
  // Tables from other programs whose files go on after the end-of-file mark.
  // Their memo files are not copied, so they open without the memo driver.
  struct WithoutMemoDriver {
    MemoDriver saved = MemoHooks;
    WithoutMemoDriver() { ClearMemoHooks(); }
    ~WithoutMemoDriver() { MemoHooks = saved; }
  } withoutMemoDriver;
  const std::string data = std::string(KESTRANE_TEST_DATA) + "/foreign/";
  struct Case {
    const char* file;
    int32_t rows;
  };
  for (Case c : {Case{"infused-dbf/dbase_02.dbf", 9}, Case{"xBaseJ/b_daten.DBF", 400}}) {
    std::filesystem::copy_file(data + c.file, dir.file("stale.dbf"),
                               std::filesystem::copy_options::overwrite_existing);
    UseTable(dir.file("stale.dbf"));  // shared: the count is refreshed from the file
    ASSERT_EQ(EngineError.number, 0) << c.file;
    EXPECT_EQ(RecCount(), c.rows) << c.file;
    GoBottom();
    EXPECT_EQ(RecNo(), c.rows) << c.file;
    SKIP(1);
    EXPECT_EQ(RecNo(), c.rows + 1) << c.file;
    CloseArea();
  }
}

// Another workstation's change to records, written straight into the file:
// the record's deletion byte and NAME at their places (header 65 bytes,
// records of 5).
void ChangeInFile(const std::string& path, int32_t record, std::string_view bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(65 + (record - 1) * 5);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A move inside one call reads a shared table in blocks, but the record it
// stops on is read again from the file: a change made after the block was
// read is what the caller gets, and a record that became hidden meanwhile is
// passed over.
TEST_F(NavigationTest, AWalkOfASharedTableStopsOnTheRecordAsTheFileHoldsIt) {
  struct Case {
    const char* label;
    bool forward;        // GoTop, else GoBottom
    int32_t record;      // the one the filter lets through, read ahead
    const char* change;  // that record as the other workstation writes it
    const char* where;
    const char* name;
  };
  for (Case c : {Case{"changed, forward", true, 9, " X09", "9", "X09 "},
                 Case{"deleted, forward", true, 9, "*R09", "11 BOF EOF", "    "},
                 Case{"changed, back", false, 8, " X08", "8", "X08 "},
                 Case{"deleted, back", false, 8, "*R08", "11 BOF EOF", "    "}}) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, TenRows()));
    UseTable(path);
    SetIgnoreDel(true);
    // The change comes after the record was read with its block, while the
    // filter decides on what was read.
    const std::string digits = "0" + std::to_string(c.record) + " ";
    Set_Filter_ToCB([&] {
      const std::string name(Area().Converted->Text(0));
      if (name == "R" + digits) ChangeInFile(path, c.record, c.change);
      return name.substr(1) == digits;
    });
    c.forward ? GoTop() : GoBottom();
    EXPECT_EQ(EngineError.number, 0);
    EXPECT_EQ(Where(), c.where);
    EXPECT_EQ(Area().Converted->Text(0), c.name);
    CloseArea();
  }

  // A caller's own SKIP reads the file too.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, TenRows()));
  UseTable(path);
  GoTop();
  ChangeInFile(path, 2, " X02");
  SKIP(1);
  EXPECT_EQ(Area().Converted->Text(0), "X02 ");
  ChangeInFile(path, 1, " X01");
  SKIP(-1);
  EXPECT_EQ(Area().Converted->Text(0), "X01 ");
}

// A jump reads just the record it goes to, in exclusive use as well: records
// around it are not read ahead (and served later) on its account.
TEST_F(NavigationTest, AJumpReadsJustItsRecord) {
  UseTable(path, UseOptions().Exclusive());
  GO(5);
  ChangeInFile(path, 6, " X06");
  ChangeInFile(path, 9, " X09");
  GO(9);
  EXPECT_EQ(Area().Converted->Text(0), "X09 ");
  GO(6);
  EXPECT_EQ(Area().Converted->Text(0), "X06 ");
}

}  // namespace
}  // namespace xbase
