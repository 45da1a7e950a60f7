/*
 * Tests how drivers are plugged into the engine. An index driver is consulted only once it is
 * registered, and a second registration halts. The read and lock levels entered around index work
 * are left on every path, and clearing the hooks empties the parser and memo tables.
 * IndexBracketTest runs each table operation that works inside a level with a FailingRelease
 * driver whose leaving fails once, under three error modes. It checks that the failure reaches the
 * caller while the work inside the level stands and the engine goes on. The last test repeats the
 * failure with immediate handling in a child process and checks that the other open table is still
 * closed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/recording_ui.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

class DriversTest : public ::testing::Test {
 protected:
  // Registration and the error state are global, so each test starts from no driver and no error.
  void SetUp() override {
    EngineError = EngineErrorState{};
    UnregisterIndexDriver();
  }
  void TearDown() override {
    UnregisterIndexDriver();
    ClearIndexAndParserHooks();
    ClearMemoHooks();
    EngineError = EngineErrorState{};
  }
};

TEST_F(DriversTest, WithoutAnIndexDriverNoOrderIsActive) {
  EXPECT_FALSE(IsIndexActive());
  IndexDriver d;
  d.IndexActive = [] { return true; };
  // Assigning IndexHooks directly skips registration, so IsIndexActive does not call this
  // IndexActive.
  IndexHooks = d;  // filled but never registered: the flag stays off
  EXPECT_FALSE(IsIndexActive());
  // The slot is emptied before each RegisterIndexDriver, because registering over a driver halts,
  // as the next test shows.
  UnregisterIndexDriver();
  ASSERT_TRUE(RegisterIndexDriver(d));
  EXPECT_TRUE(IsIndexActive());
  IndexDriver inactive;
  inactive.IndexActive = [] { return false; };
  UnregisterIndexDriver();
  ASSERT_TRUE(RegisterIndexDriver(inactive));
  EXPECT_FALSE(IsIndexActive());
}

TEST_F(DriversTest, ASecondIndexDriverHaltsWith254) {
  platform::RecordingUi ui;
  // The recording UI captures the halt's message box instead of showing it.
  platform::ScopedUi installed(ui);
  int first = 0, second = 0;
  IndexDriver a, b;
  a.IndexActive = [&] { return ++first > 0; };
  b.IndexActive = [&] { return ++second > 0; };
  ASSERT_TRUE(RegisterIndexDriver(a));
  EXPECT_THROW(RegisterIndexDriver(b), EngineHalt);
  EXPECT_EQ(EngineError.number, 254);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Error # 254 (Engine internal error)\r\nERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]");
  // Clears the flag the halt set, so the engine calls that follow run normally.
  EngineError.halting = false;
  EXPECT_TRUE(IsIndexActive());
  // Only the call at the line above ran `a`; registering `b` never called it.
  EXPECT_EQ(first, 1);  // the first driver stays in place
  EXPECT_EQ(second, 0);
}

TEST_F(DriversTest, IndexBracketsAreReleasedOnEveryPath) {
  std::vector<std::string> calls;
  IndexDriver d;
  d.SetReadSemaphoreProc = [&](bool enter) { calls.push_back(enter ? "read+" : "read-"); };
  d.SetLockSemaphoreProc = [&](bool lock) { calls.push_back(lock ? "write+" : "write-"); };
  ASSERT_TRUE(RegisterIndexDriver(d));
  // The write level is entered first and the read level inside it; the exception from the work
  // leaves both, innermost first, before it reaches the caller.
  EXPECT_THROW(InIndexWrite(true,
                           [] {
                             return InIndexRead(true, []() -> bool {
                               throw std::runtime_error("failure inside the bracket");
                             });
                           }),
               std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"write+", "read+", "read-", "write-"}));
  calls.clear();
  // InIndexRead returns the work's own result.
  EXPECT_FALSE(InIndexRead(true, [] { return false; }));  // the work's answer
  // With the bracket disabled the work still runs, but no semaphore procedure is called, so calls
  // keeps only the two entries from the line above.
  EXPECT_TRUE(InIndexRead(false, [] { return true; }));    // not enabled: not entered
  EXPECT_EQ(calls, (std::vector<std::string>{"read+", "read-"}));

  UnregisterIndexDriver();
  EXPECT_TRUE(InIndexRead(true, [] { return true; }));  // without a driver nothing is called
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(DriversTest, StartUpEmptiesTheTables) {
  ParserDriver p;
  p.ExprSource = [](TExprRecord*) { return std::string("x"); };
  // The second argument supplies ParserEvalHook alongside the parser driver's table.
  RegisterParserDriver(p, [] { return static_cast<const uint8_t*>(nullptr); });
  MemoDriver m;
  m.CloseMemofile = [] {};
  RegisterMemoDriver(m);
  EXPECT_TRUE(ParserHooks.ExprSource);
  EXPECT_TRUE(ParserEvalHook);
  EXPECT_TRUE(MemoHooks.CloseMemofile);
  ClearIndexAndParserHooks();
  ClearMemoHooks();
  EXPECT_FALSE(ParserHooks.ExprSource);
  EXPECT_FALSE(MemoHooks.CloseMemofile);
}

// An index order in record order on one area whose leaving of a level
// fails once when armed, the way the semaphore protocol reports failures:
// stored through SetError, and raised while immediate handling is off.
struct FailingRelease {
  // The one area where the fake order is active; OpenTables makes area 2 the indexed, current
  // table.
  uint8_t area = 2;
  // The nesting depth of each level; it returns to 0 only when every enter was matched by a leave.
  int reads = 0, writes = 0;
  bool failRead = false, failWrite = false;
  bool raise = true;  // false: the failure is only stored
  bool bof = false, eof = false;

  // Stores error 1202. When raising, it fetches the pending text through GetErrorText, which
  // clears it, and raises that text as an EXbError.
  void Fail(const char* action) {
    SetError(1202, std::string("Cannot write to: t.@S@ ") + action);
    if (raise && !EngineError.processImmediately) RaiseXbError(GetErrorText());
  }

  IndexDriver Driver() {
    IndexDriver d;
    auto current = [] { return CurrentDbfArea()->RecNo; };
    d.IndexActive = [this] { return CurrentArea == area; };
    d.FindFirstRec = [this] {
      bof = eof = false;
      return 1;
    };
    d.FindLastRec = [this] {
      bof = eof = false;
      return CurrentDbfArea()->RecCount;
    };
    // Steps in record order. Past the last record it sets eof and stays: with 3 records at record
    // 3 it returns 3.
    d.FindNextRec = [this, current] {
      if (current() >= CurrentDbfArea()->RecCount) {
        eof = true;
        return current();
      }
      return current() + 1;
    };
    // At record 1 a prior step sets bof and stays on 1.
    d.FindPriorRec = [this, current] {
      if (current() <= 1) {
        bof = true;
        return current();
      }
      return current() - 1;
    };
    d.IndexEOF = [this] { return eof; };
    d.IndexBOF = [this] { return bof; };
    d.SetIndexBOF = [this] { bof = true; };
    d.SetIndexEOF = [this] { eof = true; };
    d.SyncCurrentTag = [] {};
    d.RefreshCurrentKey = [] {};
    d.AppendNewKey = [] {};
    d.SaveOldKeys = [] {};
    d.UpdateChangedKeys = [] {};
    d.SetReadSemaphoreProc = [this](bool enter) {
      reads += enter ? 1 : -1;
      // Fails only when the outermost read level is left (depth back to 0), and only once, because
      // std::exchange disarms the flag.
      if (!enter && reads == 0 && std::exchange(failRead, false)) Fail("DECREAD");
    };
    d.SetLockSemaphoreProc = [this](bool lock) {
      writes += lock ? 1 : -1;
      // Same one-shot rule for the lock level.
      if (!lock && writes == 0 && std::exchange(failWrite, false)) Fail("UNLOCKSEMAPHORE");
    };
    return d;
  }
};

// Every operation of the table layer that works inside an index level.
struct BracketCase {
  // Shown by SCOPED_TRACE to tell the cases apart.
  const char* name;
  bool write;                     // the lock level, else the read level
  std::function<void()> prepare;  // before the failure is armed
  std::function<void()> act;
  std::function<void()> check;    // the work inside the level was done
};

// Each case assumes area 2 holds the three rows one, two, three, and each check assumes area 2 is
// current.
std::vector<BracketCase> BracketCases() {
  // The current area's converted record, where a value is set before Append or Replace stores it.
  auto image = [] { return CurrentDbfArea()->Converted; };
  return {
      {"GoTop", false, [] { GO(3); }, [] { GoTop(); }, [] { EXPECT_EQ(RecNo(), 1); }},
      {"GoBottom", false, [] {}, [] { GoBottom(); }, [] { EXPECT_EQ(RecNo(), 3); }},
      {"SKIP", false, [] {}, [] { SKIP(1); }, [] { EXPECT_EQ(RecNo(), 2); }},
      {"GO", false, [] {}, [] { GO(2); }, [] { EXPECT_EQ(RecNo(), 2); }},
      {"Append", true,
       [image] {
         ClearRecord();
         image()->SetText(0, "four");
       },
       [] { Append(); },
       [] {
         EXPECT_EQ(RecCount(), 4);
         // NAME is C6, so the stored text is padded to six characters.
         EXPECT_EQ(Peek(1, 4), "four  ");
       }},
      {"Replace", true,
       [image] {
         GO(2);
         image()->SetText(0, "TWO");
       },
       [] { Replace(); }, [] { EXPECT_EQ(Peek(1, 2), "TWO   "); }},
  };
}

class IndexBracketTest : public testing_support::EngineTest {
 protected:
  // Each test gets two fresh three-row tables.
  void SetUp() override {
    EngineTest::SetUp();
    UnregisterIndexDriver();
    other = dir.file("o.dbf");
    table = dir.file("t.dbf");
    ASSERT_TRUE(testing_support::MakeTable(other, {{"NAME", 'C', 6}}, {"a", "b", "c"}));
    ASSERT_TRUE(testing_support::MakeTable(table, {{"NAME", 'C', 6}}, {"one", "two", "three"}));
  }
  void TearDown() override {
    SetProcessImmediately(false);
    SetRaiseMode(false);
    CloseAll();
    UnregisterIndexDriver();
    EngineTest::TearDown();
  }

  // Area 1: another table with a row appended (its header and end mark are
  // due at close); area 2: the indexed table, current, with a hook counting
  // the moves that end normally.
  void OpenTables() {
    Select(1);
    UseTable(other, UseOptions().Exclusive());
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "d");
    // The appended row in area 1 leaves a header count and end mark that only a close writes; the
    // halt test reads them back.
    Append();
    Select(2);
    UseTable(table, UseOptions().Exclusive());
    ASSERT_TRUE(RegisterIndexDriver(driver.Driver()));
    SetRecordHook([this] { ++hookRuns; });
    // Zeroed after the opens so that only the test's own moves are counted.
    hookRuns = 0;
  }

  testing_support::TempDir dir;
  std::string other, table;
  FailingRelease driver;  // registered until the tables are closed
  int hookRuns = 0;
};

TEST_F(IndexBracketTest, AFailedLeaveReachesTheCallerAndTheEngineGoesOn) {
  // Raise turns on immediate handling and raise mode, so SetError itself raises. Deferred turns
  // both off, so FailingRelease raises. Stored only records the error, and the operation returns
  // normally.
  enum class Mode { Raise, Deferred, Stored };
  for (Mode mode : {Mode::Raise, Mode::Deferred, Mode::Stored}) {
    for (const BracketCase& c : BracketCases()) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(static_cast<int>(mode)));
      // A fresh driver resets the depth counters and disarms both failures.
      driver = FailingRelease{};
      driver.raise = mode != Mode::Stored;
      // Kept off while preparing, so a failure in the preparation is stored and caught by the
      // assertion instead of raised.
      SetProcessImmediately(false);
      OpenTables();
      c.prepare();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      hookRuns = 0;
      (c.write ? driver.failWrite : driver.failRead) = true;
      SetProcessImmediately(mode == Mode::Raise);
      SetRaiseMode(mode == Mode::Raise);
      if (mode == Mode::Stored) {
        c.act();
      } else {
        try {
          c.act();
          ADD_FAILURE() << "no exception";
        } catch (const EXbError& e) {
          // rfind with position 0 checks that the text begins with the catalogue entry for 1202.
          EXPECT_EQ(std::string(e.what()).rfind("Error # 1202 (Semaphore file error.", 0), 0u) << e.what();
        }
      }
      EXPECT_EQ(EngineError.number, 1202);
      // Both depths at zero show that every level was left despite the failure.
      EXPECT_EQ(driver.reads, 0);
      EXPECT_EQ(driver.writes, 0);
      EXPECT_EQ(hookRuns, 0) << "a move that failed does not run the hook";
      // The failure was the level's: the work inside it was done, and the
      // next operation works.
      SetProcessImmediately(false);
      SetRaiseMode(false);
      c.check();
      // A plain move after the failure must succeed and run the hook exactly once.
      GO(1);
      EXPECT_EQ(EngineError.number, 0);
      EXPECT_EQ(hookRuns, 1);
      CloseAll();
      UnregisterIndexDriver();
      // Both tables are rebuilt, so the next case again starts from three rows each.
      ASSERT_TRUE(testing_support::MakeTable(table, {{"NAME", 'C', 6}}, {"one", "two", "three"}));
      ASSERT_TRUE(testing_support::MakeTable(other, {{"NAME", 'C', 6}}, {"a", "b", "c"}));
    }
  }
}

TEST_F(IndexBracketTest, AHaltLeavingALevelUnwindsThroughTheFinalization) {
  for (const BracketCase& c : BracketCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing_support::MakeTable(other, {{"NAME", 'C', 6}}, {"a", "b", "c"}));
    // Run in a child process because a halt ends the program. The child returns 1 when preparation
    // failed, 2 when act returned, 3 when the halt box was not shown alone, and otherwise
    // RunEngineProgram's status.
    testing_support::ChildProcess child([&] {
      platform::RecordingUi quiet;
      platform::ScopedUi installed(quiet);
      EngineError = EngineErrorState{};
      const int status = RunEngineProgram([&] {
        UnregisterIndexDriver();
        OpenTables();
        c.prepare();
        if (EngineError.number != 0) return 1;
        (c.write ? driver.failWrite : driver.failRead) = true;
        SetProcessImmediately(true);
        c.act();
        return 2;  // not halted
      });
      // The status counts only when exactly one box, the stop box, was shown.
      return quiet.boxes.size() == 1 && quiet.boxes[0].caption == "Program halted." ? status : 3;
    });
    EXPECT_EQ(child.Wait(), 255);  // 1202 is above 255
    // The other table was closed by the finalization.
    EXPECT_EQ(testing_support::ReadTableEnd(other), (testing_support::TableEnd{4, true}));
  }
}

}  // namespace
}  // namespace xbase
