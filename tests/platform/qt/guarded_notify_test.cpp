// Events delivered through the windowed programs' guard: an exception that
// escapes a handler is shown to the user and the program goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>

#include "platform/dataset/application.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/recording_ui.h"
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

}  // namespace
