/*
 * Tests the engine's global error state. It covers catalogue texts, fetching the pending error
 * once, the switch for immediate handling and its scoped form, raise mode, halting with its stop
 * box and exit status, the user handler, and raw file results. ErrorStateTest captures message
 * boxes with a RecordingUi and resets EngineError around each test, because every call shares it.
 * The HaltedProgram tests run RunEngineProgram in a separate process, since a halt ends the
 * program. They check the exit status and that open tables are still closed by the finalization.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/os/recording_ui.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

class ErrorStateTest : public ::testing::Test {
 protected:
  void SetUp() override { EngineError = EngineErrorState{}; }
  void TearDown() override { EngineError = EngineErrorState{}; }
  platform::RecordingUi ui;
  // Declared after ui, so it is constructed from an existing recorder and destroyed before it.
  platform::ScopedUi installed{ui};
};

struct CatalogueCase {
  uint16_t number;
  const char* text;
};

TEST_F(ErrorStateTest, ErrorTextRendersTheCatalogue) {
  // Number 0 renders as empty text, and unlisted numbers read "Undefined error". Trailing spaces
  // inside some entries belong to the catalogue text.
  const CatalogueCase cases[] = {
      {0, ""},
      {5, "Error # 5 (File access denied)"},
      {7, "Error # 7 (Undefined error)"},
      {150, "Error # 150 (Disk write-protected)"},
      {161, "Error # 161 (Device read fault)"},
      {162, "Error # 162 (File sharing violation)"},
      {210, "Error # 210 (Not a dBASE data file)"},
      {227, "Error # 227 (Insufficient disk space )"},
      {228, "Error # 228 (Unbalanced Push/Pop operation )"},
      {1103, "Error # 1103 (Invalid Operation )"},
      {1202,
       "Error # 1202 (Semaphore file error. Possible solutions: log into network or load "
       "SHARE.EXE before running Windows)"},
      {1203, "Error # 1203 (Network Error)"},
      {1250, "Error # 1250 (Network Error)"},
      {1299, "Error # 1299 (Network Error)"},
      {1300, "Error # 1300 (File format not supported)"},
      {1301, "Error # 1301 (Undefined error)"},
      {65535, "Error # 65535 (Undefined error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text) << c.number;
}

TEST_F(ErrorStateTest, CriticalDeviceErrorsRepeatTheDosTexts) {
  // Each number from 150 to 161 shares its text with the number 131 below it, so 150 matches 19
  // and 161 matches 30.
  for (uint16_t n = 150; n <= 161; ++n)
    EXPECT_EQ(CatalogueText(n), CatalogueText(static_cast<uint16_t>(n - 131))) << n;
}

TEST_F(ErrorStateTest, PendingErrorIsFetchedOnce) {
  // With immediate handling off, SetError only stores the error, so no box is shown.
  SetProcessImmediately(false);
  SetError(5, "Cannot open t.dbf [Use/OpenDbf]");
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(EngineError.pending, 5);
  // The catalogue text and the message are joined by CRLF. The fetch clears pending, so a second
  // fetch is empty while the number stays.
  EXPECT_EQ(GetErrorText(), "Error # 5 (File access denied)\r\nCannot open t.dbf [Use/OpenDbf]");
  EXPECT_EQ(GetErrorText(), "");
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(EngineError.pending, 0);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ErrorStateTest, GetErrorMessageClearsMessageAndPendingButKeepsNumber) {
  SetProcessImmediately(false);
  SetError(33, "lock [RLock]");
  EXPECT_EQ(GetErrorMessage(), "lock [RLock]");
  EXPECT_EQ(GetErrorMessage(), "");
  EXPECT_EQ(EngineError.pending, 0);
  EXPECT_EQ(EngineError.number, 33);
}

TEST_F(ErrorStateTest, ErrorZeroIsStoredButNeverShown) {
  // Immediate handling is on after the reset, yet error 0 neither shows a box nor becomes pending.
  SetError(0, "some message");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(EngineError.message, "some message");
  EXPECT_EQ(EngineError.pending, 0);
}

TEST_F(ErrorStateTest, NestedSwitchesRestoreTheOuterSetting) {
  // SetProcessImmediately returns the previous setting, which is on after the reset.
  EXPECT_TRUE(SetProcessImmediately(false));
  bool inner = SetProcessImmediately(false);
  EXPECT_FALSE(inner);
  SetProcessImmediately(inner);
  EXPECT_FALSE(EngineError.processImmediately);
  SetProcessImmediately(true);
  {
    // Each DeferErrors turns immediate handling off and restores the previous setting when it
    // leaves scope. The inner one therefore restores off and the outer one restores on, and the
    // SetError between them is only stored.
    DeferErrors outer;
    {
      DeferErrors nested;
      SetError(2, "x");
    }
    EXPECT_FALSE(EngineError.processImmediately);
  }
  EXPECT_TRUE(EngineError.processImmediately);
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(ErrorStateTest, RaiseModeRaisesTheFullReportAndGoesOn) {
  SetRaiseMode(true);
  // The 400-character message shows that the raised text is not cut, unlike the halt box.
  std::string longMessage(400, 'm');
  try {
    SetError(210, longMessage + " [Use/OpenDbf]");
    FAIL() << "no exception";
  } catch (const EXbError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Error # 210 (Not a dBASE data file)\r\n" + longMessage + " [Use/OpenDbf]");
  }
  // Raise mode reports through the exception alone: the number is kept, the program is not
  // halting, and no box appears.
  EXPECT_EQ(EngineError.number, 210);
  EXPECT_FALSE(EngineError.halting);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(SetRaiseMode(false));
}

TEST_F(ErrorStateTest, HaltingShowsTheStopBoxThenUnwinds) {
  struct Case {
    uint16_t number;
    int status;
  };
  // The exit status is the error number up to 255 and 255 above it, so 5 gives 5 while 256 and
  // 1202 give 255.
  for (Case c : {Case{5, 5}, Case{256, 255}, Case{1202, 255}, Case{255, 255}, Case{1, 1}}) {
    // Reset per case, because a halting flag left by the previous case would suppress the report.
    EngineError = EngineErrorState{};
    ui.boxes.clear();
    try {
      SetError(c.number, "failed [Op]");
      FAIL() << "did not halt for " << c.number;
    } catch (const EngineHalt& halt) {
      EXPECT_EQ(halt.Number(), c.number);
      EXPECT_EQ(halt.ExitStatus(), c.status);
    }
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Program halted.");
    EXPECT_EQ(ui.boxes[0].icon, platform::MsgIcon::Stop);
    EXPECT_EQ(ui.boxes[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(ui.boxes[0].text, ErrorText(c.number) + "\r\nfailed [Op]");
    EXPECT_TRUE(EngineError.halting);
  }
}

TEST_F(ErrorStateTest, HaltBoxTextIsCutTo255Characters) {
  // Prefix plus 300 characters exceeds 255, so the box text is cut and keeps its start.
  std::string message(300, 'x');
  EXPECT_THROW(SetError(2, message), EngineHalt);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text.size(), 255u);
  EXPECT_EQ(ui.boxes[0].text.substr(0, 25), "Error # 2 (File not found");
}

TEST_F(ErrorStateTest, NothingIsReportedWhileHalting) {
  EngineError.halting = true;
  SetError(5, "during termination");
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(EngineError.number, 5);
}

TEST_F(ErrorStateTest, UserHandlerReplacesTheReport) {
  int calls = 0;
  EngineError.userHandler = [&] { ++calls; };
  SetError(5, "x");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(EngineError.pending, 5);
}

TEST_F(ErrorStateTest, RawFileResultDoesNotShowThePreviousMessage) {
  SetProcessImmediately(false);
  SetError(5, "old failure [Use/OpenDbf]");
  // A raw file result carries an empty message, so the earlier "old failure" text is not repeated
  // after the CRLF.
  SetFileResult(100);
  EXPECT_EQ(GetErrorText(), "Error # 100 (Disk read error)\r\n");
  SetProcessImmediately(true);
  // With immediate handling on, a raw result halts like SetError.
  EXPECT_THROW(SetFileResult(101), EngineHalt);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Error # 101 (Disk write error (probable cause: Disk Full).)\r\n");
}

TEST_F(ErrorStateTest, RawFileResultZeroIsNotProcessed) {
  SetFileResult(0);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(EngineError.number, 0);
}

TEST(HaltedProgram, ExitsWithTheErrorNumberOr255) {
  struct Case {
    uint16_t number;
    int status;
  };
  for (Case c : {Case{5, 5}, Case{256, 255}, Case{1202, 255}}) {
    // EXPECT_EXIT runs the block in a child process; std::exit passes on RunEngineProgram's
    // status.
    EXPECT_EXIT(
        {
          platform::RecordingUi quiet;
          platform::ScopedUi installed(quiet);
          EngineError = EngineErrorState{};
          std::exit(RunEngineProgram([&] {
            // Immediate handling is on after the reset, so this halts and the return below is
            // never reached.
            SetError(c.number, "halt [Test]");
            return 0;
          }));
        },
        ::testing::ExitedWithCode(c.status), "")
        << c.number;
  }
}

TEST(HaltedProgram, AHaltWhileTheTablesAreClosedIsTheExitStatus) {
  // Also when the program left immediate handling off: nobody would read
  // the stored error afterwards.
  for (bool immediate : {true, false}) {
    SCOPED_TRACE(immediate ? "immediate" : "stored");
    testing_support::TempDir dir;
    const std::string a = dir.file("a.dbf"), b = dir.file("b.dbf");
    for (const std::string& t : {a, b}) ASSERT_TRUE(testing_support::MakeTable(t, {{"NAME", 'C', 6}}, {"x", "y", "z"}));
    testing_support::ChildProcess child([&] {
      platform::RecordingUi ui;
      platform::ScopedUi installed(ui);
      EngineError = EngineErrorState{};
      const int status = RunEngineProgram([&] {
        for (uint8_t n : {uint8_t{1}, uint8_t{2}}) {
          Select(n);
          UseTable(n == 1 ? a : b, UseOptions().Exclusive());
          ClearRecord();
          CurrentDbfArea()->Converted->SetText(0, "new");
          Append();  // the header count and the end mark are due at close
        }
        // Closing the index of area 1 fails when the program ends.
        UnregisterIndexDriver();
        IndexDriver d;
        // Only area 1 reports an active index, so only its CloseIndexes runs and fails when the
        // tables are closed at the end.
        d.IndexActive = [] { return CurrentArea == 1; };
        d.CloseIndexes = [] { SetError(222, "Error writing index file [CloseIndexes]"); };
        RegisterIndexDriver(d);
        SetProcessImmediately(immediate);
        return 0;
      });
      // The boxes are recorded in the child process, so they are written to a file for the parent
      // to compare.
      std::ofstream shown(dir.file("boxes"));
      for (const auto& box : ui.boxes) shown << box.caption << "\n" << box.text << "\n";
      return status;
    });
    // 222 is at most 255, so the exit status is the error number itself.
    EXPECT_EQ(child.Wait(), 222);
    EXPECT_EQ(dir.read("boxes"),
              "Program halted.\nError # 222 (Corrupted index file)\r\nError writing index file [CloseIndexes]\n");
    // Both tables were closed, the one whose index failed too.
    EXPECT_EQ(testing_support::ReadTableEnd(a), (testing_support::TableEnd{4, true}));
    EXPECT_EQ(testing_support::ReadTableEnd(b), (testing_support::TableEnd{4, true}));
  }
}

TEST(HaltedProgram, BodyResultIsTheStatusWhenNothingFails) {
  // Without an error, RunEngineProgram returns the body's result as the status.
  EXPECT_EQ(RunEngineProgram([] { return 7; }), 7);
}

}  // namespace
}  // namespace xbase
