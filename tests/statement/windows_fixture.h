// Shared ground for the tests of the main window and the matter dialog: a
// main window over a fresh program folder whose matter dialog and section
// commands are only counted.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "statement/app_context.h"
#include "statement/main_window.h"
#include "tests/statement/scripted_ui.h"
#include "tests/statement/when_modal.h"
#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"

namespace statement_testing {

class WindowsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    testing_support::EngineTest::SetUp();
    context = std::make_unique<statement::AppContext>(statement::AppSettings(program.path()), ui);
    window = std::make_unique<statement::MainWindow>(*context);
    window->RunMatterDialog = [this] {
      ++dialogs;
      return false;
    };
    window->OpenSection = [this](statement::SectionCommand command) { sections.push_back(command); };
  }
  void TearDown() override {
    window.reset();
    context.reset();
    testing_support::EngineTest::TearDown();
  }
  // Shows the main window (its matter dialog runs once) and makes it the
  // active window, as the user has it.
  bool ShowActive() {
    window->show();
    if (!ProcessUntil([&] { return dialogs == 1; })) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
  }
  // Starts the windows on the data folder and makes `matter` current.
  void StartWith(const std::string& matter) {
    ASSERT_TRUE(window->Start());
    if (matter.empty()) return;
    ASSERT_EQ(context->MatterWork().Create(context->DataPath(), matter), statement::MatterOutcome::Done);
  }

  testing_support::TempDir program;
  ScriptedUi ui;
  std::unique_ptr<statement::AppContext> context;
  std::unique_ptr<statement::MainWindow> window;
  int dialogs = 0;
  std::vector<statement::SectionCommand> sections;
};

}  // namespace statement_testing
