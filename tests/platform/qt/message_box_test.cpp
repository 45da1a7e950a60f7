/*
 * Tests QtUi's message boxes by intercepting the next QMessageBox through AnswerNextBox.
 * SeeAndPress records the box's title, text, icon, buttons, text format, parent and modality into
 * a SeenBox, then clicks the requested button; every test asserts afterwards that missed stayed
 * false. HaltingBoxTest installs a QtUi and resets the engine error state around each test. It
 * expects xbase::SetError to show a "Program halted." box and then throw EngineHalt. The last test
 * checks how MsgIcon, MsgButtons and MsgResult map onto Qt's icons, buttons and answers.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <string>

#include "platform/os/codepage.h"
#include "platform/qt/qt_ui.h"
#include "qt_test_support.h"
#include "xbase/engine/errors.h"

namespace platform {
namespace {

using testing::AnswerNextBox;

// What a test saw of a message box.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
  QWidget* owner = nullptr;
  bool modal = false;
};

// Inspects the next box and presses `press`.
void SeeAndPress(SeenBox* seen, QMessageBox::StandardButton press, bool* missed) {
  // The answer is armed ahead of time, so every test calls this before the code that opens the
  // box.
  AnswerNextBox(
      [seen, press](QMessageBox& box) {
        seen->title = box.windowTitle();
        seen->text = box.text();
        seen->icon = box.icon();
        seen->buttons = box.standardButtons();
        seen->format = box.textFormat();
        seen->owner = box.parentWidget();
        seen->modal = box.isModal();
        // Clicking the button closes the modal box and lets the call that opened it return.
        box.button(press)->click();
      },
      missed);
}

class HaltingBoxTest : public ::testing::Test {
 protected:
  // Resetting EngineError on both sides keeps an error set in one test from reaching the next.
  void SetUp() override { xbase::EngineError = xbase::EngineErrorState{}; }
  void TearDown() override { xbase::EngineError = xbase::EngineErrorState{}; }
  QtUi ui;
  // Declared after ui, installed is built after it and destroyed before it, so the installed UI
  // outlives its installation.
  ScopedUi installed{ui};
};

TEST_F(HaltingBoxTest, ProgramHaltedBoxHasStopIconOneOkButtonAndTheCutReport) {
  // A message longer than the box takes, with code page 1252 letters and
  // markup that must stay text.
  std::string message = "Cannot open <b>Caf\xE9 Fran\xE7" "ais.DBF</b>: ";
  while (message.size() < 300) message += "more detail ";
  message += "[Use/OpenDbf]";
  // The report is error 5's text, CRLF, then the message. At over 255 bytes it exercises the cut:
  // expected is the first 255 bytes, converted from code page 1252 to UTF-8, with CRLF turned into
  // LF.
  const std::string report = xbase::ErrorText(5) + "\r\n" + message;
  ASSERT_GT(report.size(), 255u);
  QString expected = QString::fromStdString(AnsiToUtf8(report.substr(0, 255)));
  expected.replace("\r\n", "\n");

  SeenBox seen;
  bool missed = false;
  SeeAndPress(&seen, QMessageBox::Ok, &missed);
  uint16_t halted_with = 0;
  try {
    // SetError must not return: it shows the box and then throws EngineHalt carrying the error
    // number.
    xbase::SetError(5, message);
    ADD_FAILURE() << "SetError returned instead of halting";
  } catch (const xbase::EngineHalt& halt) {
    halted_with = halt.Number();
  }
  ASSERT_FALSE(missed) << "no box came up";
  EXPECT_EQ(halted_with, 5);
  EXPECT_EQ(seen.title, "Program halted.");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(seen.format, Qt::PlainText);
  EXPECT_EQ(seen.text, expected);
  // Because the box uses PlainText, the <b> tags stay literal, and the code page letters arrive
  // converted.
  EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8("Error # 5 (File access denied)\nCannot open "
                                                      "<b>Café Français.DBF</b>")));
  EXPECT_EQ(seen.owner, nullptr) << "nobody holds the mouse, so the box has no owner";
  EXPECT_TRUE(seen.modal);
}

TEST_F(HaltingBoxTest, BoxBelongsToTheWidgetHoldingTheMouse) {
  QWidget grabber;
  grabber.setGeometry(10, 10, 300, 200);
  grabber.show();
  // The widget that grabs the mouse becomes QWidget::mouseGrabber(), and the halt box takes it as
  // its parent.
  grabber.grabMouse();
  ASSERT_EQ(QWidget::mouseGrabber(), &grabber);

  SeenBox seen;
  bool missed = false;
  SeeAndPress(&seen, QMessageBox::Ok, &missed);
  try {
    xbase::SetError(33, "Lock failed [RLock]");
  } catch (const xbase::EngineHalt&) {
  }
  // The grab is released before any assertion, so a failing check cannot leave the mouse held for
  // later tests.
  grabber.releaseMouse();
  ASSERT_FALSE(missed);
  EXPECT_EQ(seen.owner, &grabber);
  EXPECT_EQ(seen.title, "Program halted.");
}

TEST(QtMessageBoxTest, IconsButtonsAndAnswersMapToTheBox) {
  struct Case {
    MsgIcon icon;
    MsgButtons buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon qt_icon;
    QMessageBox::StandardButtons qt_buttons;
    MsgResult answer;
  };
  const Case cases[] = {
      {MsgIcon::None, MsgButtons::Ok, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok,
       MsgResult::Ok},
      {MsgIcon::Warning, MsgButtons::OkCancel, QMessageBox::Cancel, QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel, MsgResult::Cancel},
      {MsgIcon::Question, MsgButtons::YesNo, QMessageBox::No, QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, MsgResult::No},
      {MsgIcon::Information, MsgButtons::YesNoCancel, QMessageBox::Yes,
       QMessageBox::Information, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       MsgResult::Yes},
  };
  QtUi ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons));
    SeenBox seen;
    bool missed = false;
    SeeAndPress(&seen, c.press, &missed);
    // The CRLF in the text reaches the box as a single LF.
    const MsgResult answer = ui.MessageBox("Line one\r\nLine two", "Kestrane", c.icon, c.buttons);
    ASSERT_FALSE(missed);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.icon, c.qt_icon);
    EXPECT_EQ(seen.buttons, c.qt_buttons);
    EXPECT_EQ(seen.title, "Kestrane");
    EXPECT_EQ(seen.text, "Line one\nLine two");
  }
}

}  // namespace
}  // namespace platform
