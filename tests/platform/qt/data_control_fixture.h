// Shared ground of the data-aware control tests: an in-memory dataset of
// three rows behind a data source, a shown and active window for the
// controls, message boxes recorded, and the table datasets' field
// information installed (as the dataset module's start-up installs it).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <string>

#include "platform/dataset/db.h"
#include "platform/os/format_settings.h"
#include "platform/os/recording_ui.h"
#include "tests/support/typing.h"
#include "tests/platform/dataset/memory_dataset.h"
#include "xbase/dataset/control_info.h"

namespace testing_support {

class DataControlTest : public ::testing::Test {
 protected:
  enum Column { kName, kState, kFlag, kDivsep, kNotes, kSsn, kQty, kAmount, kBorn, kDone };

  DataControlTest() {
    xbase::InstallControlInfo();
    // US dates with four-digit years, whatever the engine's start left.
    platform::Formats().ShortDateFormat = "MM/dd/yyyy";
    platform::Formats().DateSeparator = '/';
    platform::Formats().DecimalSeparator = '.';
    data.AddRow({"alpha", "Ohio", "X", "divorced", "line one\r\nline two", "123-45-6789", "3"});
    data.AddRow({"beta", "Texas", "  ", "", "", "", "4"});
    data.AddRow({"gamma", "Utah", "", "other", "", "", "5"});
    data.Open();
    window.resize(640, 480);
    other = new QLineEdit(&window);
    other->setGeometry(500, 440, 100, 24);
  }

  void SetUp() override {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  void TearDown() override {
    data.FailPost = nullptr;
    platform::Formats() = savedFormats_;
  }

  // The text stored in a row, bypassing the dataset.
  std::string Stored(std::size_t row, Column column) const { return data.Stored(row, column); }
  std::string Current(const char* field) const { return data.FieldByName(field).AsString(); }

  // Moves the focus to a widget that is no data-aware control.
  void LeaveToOther() {
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }

  // Types text of any script, one key event per character.
  static void Type(QWidget* widget, const QString& text) { testing_support::TypeText(widget, text); }

  // Puts the focus in the box with its caret after the text (Tab would
  // select the text).
  static void Focus(QWidget* widget) {
    widget->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }

  // The messages shown, as the screen shows them (UTF-8).
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.boxes) texts.push_back(platform::MessageToUtf8(box.text));
    return texts;
  }

  MemoryDataSet data{{{"NAME", platform::TFieldType::ftString, 20},
                      {"STATE", platform::TFieldType::ftString, 20},
                      {"FLAG", platform::TFieldType::ftString, 2},
                      {"DIVSEP", platform::TFieldType::ftString, 10},
                      {"NOTES", platform::TFieldType::ftString, 60},
                      {"SSN", platform::TFieldType::ftString, 11},
                      {"QTY", platform::TFieldType::ftInteger, 0},
                      {"AMOUNT", platform::TFieldType::ftFloat, 0},
                      {"BORN", platform::TFieldType::ftDate, 0},
                      {"DONE", platform::TFieldType::ftBoolean, 0}}};
  platform::TDataSource source{&data};
  platform::RecordingUi ui;
  platform::ScopedUi scopedUi{ui};
  QWidget window;
  QLineEdit* other;

 private:
  platform::FormatSettings savedFormats_ = platform::Formats();
};

}  // namespace testing_support
