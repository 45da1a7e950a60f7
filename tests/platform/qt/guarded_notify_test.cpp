// Events delivered through the windowed programs' guard: an exception that
// escapes a handler is shown to the user and the program goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <QEvent>
#include <QObject>

#include "platform/dataset/application.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/qt_ui.h"

namespace {

// Fails with an error while it handles its first event; handles the
// others.
class FailsOnce : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    if (++handled == 1) throw platform::Exception("Error # 215 (No database in use) [dEOF]  WorkArea = 1");
    return true;
  }
  int handled = 0;
};

TEST(GuardedNotify, AnErrorEscapingAHandlerIsShownAndLaterEventsAreStillHandled) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  auto& application = *static_cast<QApplication*>(QCoreApplication::instance());
  FailsOnce receiver;
  QEvent first(QEvent::User);
  EXPECT_FALSE(platform::NotifyGuarded(application, &receiver, &first));
  ASSERT_EQ(screen.boxes.size(), 1u);
  EXPECT_EQ(screen.boxes[0].text, "Error # 215 (No database in use) [dEOF]  WorkArea = 1");
  EXPECT_EQ(screen.boxes[0].icon, platform::MsgIcon::Stop);

  QEvent second(QEvent::User);
  EXPECT_TRUE(platform::NotifyGuarded(application, &receiver, &second));
  EXPECT_EQ(receiver.handled, 2);
  EXPECT_EQ(screen.boxes.size(), 1u);
}

// Fails with the same error at every event of its kind, as a window whose
// table went away under it does.
class AlwaysFails : public QWidget {
 public:
  using QWidget::QWidget;
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QWidget::event(event);
    ++handled;
    throw platform::Exception(text);
  }
  std::string text = "Kestrane could not use the table file General.dbf (error 215).";
  int handled = 0;
};

bool Deliver(QObject* receiver) {
  auto& application = *static_cast<QApplication*>(QCoreApplication::instance());
  QEvent event(QEvent::User);
  return platform::NotifyGuarded(application, receiver, &event);
}

// The failure is shown once; the events that meet it again right after are
// not shown again, and the dialog they fail in is left, so the user is back
// in the main window and can quit.  Once the user has clicked or typed, the
// same failure is a new one and is shown again.
TEST(GuardedNotify, AFailureThatEveryEventMeetsIsShownOnceAndItsDialogIsLeft) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  QWidget main;
  main.show();
  QDialog dialog(&main);
  auto* box = new AlwaysFails(&dialog);
  box->text = "The table Family.dbf went away under its window (error 215).";
  dialog.show();
  const QSignalSpy left(&dialog, &QDialog::rejected);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(Deliver(box));
  EXPECT_EQ(box->handled, 30);
  ASSERT_EQ(screen.boxes.size(), 1u);
  EXPECT_EQ(screen.boxes[0].text, box->text);
  EXPECT_EQ(screen.boxes[0].icon, platform::MsgIcon::Stop);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(left.count(), 1);

  // A failure outside any dialog is not shown again either; the main
  // window stays and closes when asked.
  auto* mainBox = new AlwaysFails(&main);
  mainBox->text = box->text;
  EXPECT_FALSE(Deliver(mainBox));
  EXPECT_EQ(screen.boxes.size(), 1u);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(main.isVisible());

  // The user clicks: the same failure, met by the user's action, is told.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  platform::NotifyGuarded(*static_cast<QApplication*>(QCoreApplication::instance()), &main, &click);
  EXPECT_FALSE(Deliver(mainBox));
  EXPECT_EQ(screen.boxes.size(), 2u);
  EXPECT_TRUE(main.close());
}

// A box that lets events through while it is up: one of them fails too.
class EventsWhileShown final : public platform::UiServices {
 public:
  platform::MsgResult MessageBox(std::string_view text, std::string_view, platform::MsgIcon,
                                 platform::MsgButtons) override {
    boxes.emplace_back(text);
    if (const std::function<void()> run = std::exchange(whileShown, nullptr)) run();
    return platform::MsgResult::Ok;
  }
  std::unique_ptr<platform::MessageWindow> CreateMessageWindow() override { return nullptr; }
  std::function<void()> whileShown;
  std::vector<std::string> boxes;
};

TEST(GuardedNotify, AFailureWhileAnotherIsShownAddsNoBoxOnTop) {
  EventsWhileShown screen;
  platform::ScopedUi shown(screen);
  AlwaysFails first, second;
  first.text = "The disk holding Income.dbf is full: free some space, then store again.";
  second.text = "This workstation may not write Assets.dbf.";
  screen.whileShown = [&] {
    EXPECT_FALSE(Deliver(&second));
    EXPECT_FALSE(Deliver(&first));
  };
  EXPECT_FALSE(Deliver(&first));
  EXPECT_EQ(screen.boxes, std::vector<std::string>{first.text});
  EXPECT_EQ(second.handled, 1);
}

// A box whose entering fails every time: the focus coming back to it by
// itself (as it does once a message box goes) does not bring the failure's
// box back; the user clicking into it does.
TEST(GuardedNotify, ABoxWhoseEnteringFailsEveryTimeIsToldAgainOnlyWhenTheUserActs) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QLineEdit(&window);
  auto* box = new platform::TXbEdit(&window);
  layout->addWidget(other);
  layout->addWidget(box);
  box->OnEnter = [] { throw platform::Exception("The table General.dbf is not open (error 215)."); };
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (int i = 0; i < 5; ++i) {
    other->setFocus();
    box->setFocus();
  }
  ASSERT_EQ(screen.boxes.size(), 1u);
  EXPECT_EQ(screen.boxes[0].text, "The table General.dbf is not open (error 215).");
  QTest::mouseClick(other, Qt::LeftButton);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(screen.boxes.size(), 2u);
}

}  // namespace
