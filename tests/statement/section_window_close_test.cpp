// A section window whose table will not close properly (the sync of its
// index fails, as a network file system fails it when it could not complete
// the writes before): the user is told once, in the program's words, and
// the window still closes with every table closed.
#include <gtest/gtest.h>

#include <QTest>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_navigator.h"
#include "statement/schedules.h"
#include "statement/section_windows.h"
#include "tests/statement/section_window_fixture.h"
#include "tests/statement/when_modal.h"
#include "tests/support/failing_syncs.h"
#include "tests/support/other_process.h"
#include "xbase/engine/engine.h"

namespace {

using statement::SectionWindow;
using statement_testing::SectionWindowsTest;

// Syncs that a test made fail succeed again when it ends, however it ends.
struct SyncsSucceedAfter {
  SyncsSucceedAfter() = default;
  ~SyncsSucceedAfter() { testing_support::FailSyncs({}, 0); }
  SyncsSucceedAfter(const SyncsSucceedAfter&) = delete;
  SyncsSucceedAfter& operator=(const SyncsSucceedAfter&) = delete;
};

// For each file, whether another workstation can have it to itself: not
// while this one still holds it open.
std::vector<bool> HadAlone(const std::string& data, const std::vector<std::string>& files) {
  std::vector<bool> alone;
  for (const std::string& file : files) {
    testing_support::ChildProcess other([&] {
      xbase::Select(0);
      xbase::UseTable(data + file, xbase::UseOptions().Exclusive());
      if (xbase::EngineError.number != 0) return 1;
      xbase::CloseArea();
      return xbase::EngineError.number == 0 ? 0 : 2;
    });
    alone.push_back(other.Wait() == 0);
  }
  return alone;
}

// A table whose close fails is told in the program's words, and the window
// still closes with every table closed.  The row is on the disk; the next
// opening rebuilds the index and finds it.
TEST_F(SectionWindowsTest, AFailedCloseIsToldAndTheWindowStillCloses) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  Run("Family1", [&](SectionWindow& w) {
    ASSERT_TRUE(statement_testing::Activate(w));
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "husbocc"), "Welder");
    w.Table(0).Post();
    testing_support::FailSyncs("/Family.MDX", EIO);
  });
  testing_support::FailSyncs({}, 0);
  EXPECT_TRUE(screen.boxes.empty()) << screen.boxes.front().text;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("Family.dbf reported a failure (error 31)"), std::string::npos) << ui.messages[0];
  ui.messages.clear();
  Run("Family1", [&](SectionWindow& w) {
    EXPECT_EQ(w.Control<platform::TXbEdit>(0, "husbocc")->text(), QStringLiteral("Welder"));
  });
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

// In a window of many tables the first table's close fails (the sync of
// the table file before its header is written): the tables
// after it are closed all the same (another workstation can have each of
// them to itself at once), the failure is told once, the
// window goes, and the program goes on with the section.
TEST_F(SectionWindowsTest, WhenTheFirstTableOfAWindowFailsToCloseTheOthersCloseToo) {
  const struct {
    const char* command;
    const std::vector<statement::Schedule>& schedules;
    const char* firstField;   // a box of the first table
    const char* secondField;  // a box of the second
  } cases[] = {
      {"Assets1", statement::AssetSchedules(), "location", "instituton"},
      {"Liabilities1", statement::LiabilitySchedules(), "debtor", "debtor"},
  };
  const std::string data = context->DataPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_GE(c.schedules.size(), 3u);
    std::vector<std::string> files;
    for (const statement::Schedule& schedule : c.schedules) files.push_back(schedule.fileName);

    platform::RecordingUi screen;
    platform::ScopedUi shown(screen);
    ui.messages.clear();
    bool missed = false, closed = false;
    std::vector<bool> active;
    {
      const SyncsSucceedAfter restored;
      statement_testing::WhenModal<SectionWindow>(
          [&](SectionWindow& w) {
            ASSERT_TRUE(statement_testing::Activate(w));
            // A row in the first table and one in the second: both closes
            // have writes to sync, and only the first one's sync fails.
            const std::pair<int, const char*> rows[] = {{0, c.firstField}, {1, c.secondField}};
            for (const auto& [table, field] : rows) {
              if (w.Table(table).State() != platform::TDataSetState::dsInsert)
                w.Navigator(table)->BtnClick(platform::TNavigateBtn::nbInsert);
              auto* box = w.Control<platform::TXbEdit>(table, field);
              ASSERT_NE(box, nullptr) << field;
              statement_testing::TypeInto(box, QStringLiteral("Row"));
              w.Table(table).Post();
            }
            // The first table's file cannot be synced from now on.
            testing_support::FailSyncs("/" + files[0], EIO);
            w.close();
            testing_support::FailSyncs({}, 0);
            closed = !w.isVisible();
            for (int i = 0; i < w.TableCount(); ++i) active.push_back(w.Table(i).Active());
            // A window kept open is closed for the next case.
            if (!closed) {
              for (int i = 0; i < w.TableCount(); ++i) ui.confirms.push_back(true);
              w.close();
            }
          },
          &missed);
      window->Command(c.command)->trigger();
    }
    ASSERT_FALSE(missed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(active, std::vector<bool>(files.size(), false));
    EXPECT_TRUE(screen.boxes.empty()) << screen.boxes.front().text;
    ASSERT_EQ(ui.messages.size(), 1u) << testing::PrintToString(ui.messages);
    EXPECT_NE(ui.messages[0].find(files[0] + " reported a failure (error 31)"), std::string::npos) << ui.messages[0];

    EXPECT_EQ(HadAlone(data, files), std::vector<bool>(files.size(), true));

    // The program goes on: the section opens again with both rows as
    // typed, and nothing is told.
    ui.messages.clear();
    Run(c.command, [&](SectionWindow& w) {
      EXPECT_EQ(w.Table(0).FieldByName(c.firstField).AsString().substr(0, 3), "Row");
      EXPECT_EQ(w.Table(1).FieldByName(c.secondField).AsString().substr(0, 3), "Row");
    });
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  }
}

}  // namespace
