// Shared ground for the tests that drive the section windows offscreen: a
// main window with the matter "Smith" open, a way to act on a section window
// once it is up, and the rows of a table read back with the engine.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "platform/qt/data_controls.h"
#include "statement/main_window.h"
#include "statement/section_windows.h"
#include "tests/statement/scripted_ui.h"
#include "tests/statement/when_modal.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace statement_testing {

class SectionWindowsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    testing_support::EngineTest::SetUp();
    context = std::make_unique<statement::AppContext>(statement::AppSettings(program.path()), ui);
    window = std::make_unique<statement::MainWindow>(*context);
    window->RunMatterDialog = [] { return false; };
    ASSERT_TRUE(window->Start());
    ASSERT_EQ(context->MatterWork().Create(context->DataPath(), "Smith"), statement::MatterOutcome::Done);
  }
  void TearDown() override {
    window.reset();
    context.reset();
    testing_support::EngineTest::TearDown();
  }
  // Runs the command; `act` gets its window, then it is closed.
  void Run(const char* command, const std::function<void(statement::SectionWindow&)>& act) {
    bool missed = false, acted = false;
    WhenModal<statement::SectionWindow>(
        [&](statement::SectionWindow& w) {
          act(w);
          acted = true;
          w.close();
          if (w.isVisible()) {
            // A row that could not be stored keeps the window: drop it.
            for (const auto& q : ui.questions) ADD_FAILURE() << command << ": " << q;
            ui.questions.clear();
            for (int i = 0; i < w.TableCount(); ++i) ui.confirms.push_back(true);
            w.close();
          }
        },
        &missed);
    window->Command(command)->trigger();
    ASSERT_FALSE(missed) << command;
    ASSERT_TRUE(acted) << command;
  }

  testing_support::TempDir program;
  ScriptedUi ui;
  std::unique_ptr<statement::AppContext> context;
  std::unique_ptr<statement::MainWindow> window;
};

// Another workstation, a process of its own on the program folder
// `programFolder`, deletes `matter` as its matter dialog does; its exit
// status (0: deleted).
inline int DeleteOnAnotherWorkstation(const std::string& programFolder, const std::string& data,
                                      const std::string& matter) {
  testing_support::ChildProcess elsewhere([&] {
    ScriptedUi answers;
    statement::AppContext other(statement::AppSettings(programFolder), answers);
    if (!other.ReadSettings()) return 1;
    return other.MatterWork().Delete(data, matter) == statement::MatterOutcome::Done ? 0 : 2;
  });
  return elsewhere.Wait();
}

// Types `text` into the box in place of what it holds.
inline void TypeOver(platform::TXbEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClicks(box, text);
}

// Types `text` into a one-line edit, a memo or an editable combo box in
// place of what it holds.
inline void TypeInto(QWidget* box, const QString& text) {
  box->setFocus();
  if (auto* line = qobject_cast<QLineEdit*>(box)) line->selectAll();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(box)) memo->selectAll();
  if (auto* combo = qobject_cast<QComboBox*>(box); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
  QTest::keyClicks(box, text);
}

// Makes the window active: leaving a box (its exit check) needs it.
inline bool Activate(QWidget& w) {
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w);
}

// The stored rows of a table of the data folder, read with the engine:
// field name (lower case) to its text without blanks around it; memo
// fields by their text.
inline std::vector<std::map<std::string, std::string>> Stored(const std::string& data, const char* file) {
  std::vector<std::map<std::string, std::string>> rows;
  statement::AppTable table(statement::LayoutOf(file));
  table.OpenIn(data);
  for (table.First(); !table.Eof(); table.Next()) {
    std::map<std::string, std::string> row;
    for (int i = 0; i < table.FieldCount(); ++i) {
      platform::TField& field = table.Fields(i);
      std::string name = field.FieldName();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      row[name] = xbase::AllTrim(field.AsString());
    }
    rows.push_back(row);
  }
  table.Close();
  return rows;
}

// The labels the data-aware boxes of `window` name their fields by, each
// to its field.  Messages name a box by its label, so a box without a
// field, a box labelled with its bare field name, and two boxes sharing a
// label each fail the test (`where` leads the failure).
inline std::map<std::string, std::string> BoxLabels(const QWidget& window, const std::string& where) {
  std::map<std::string, std::string> labels;  // label to field
  for (QWidget* child : window.findChildren<QWidget*>()) {
    auto* control = dynamic_cast<platform::TDBControl*>(child);
    if (control == nullptr) continue;
    const platform::TField* field = control->Field();
    if (field == nullptr) {
      ADD_FAILURE() << where << ": " << control->DataField() << " has no field";
      continue;
    }
    EXPECT_NE(field->DisplayName(), field->FieldName()) << where << ": the box of " << field->FieldName()
                                                        << " has no caption";
    const auto [at, added] = labels.emplace(field->DisplayName(), field->FieldName());
    EXPECT_TRUE(added) << where << ": \"" << field->DisplayName() << "\" names both " << at->second << " and "
                       << field->FieldName();
  }
  return labels;
}

}  // namespace statement_testing
