// The UI services of the windowed programs, on Qt Widgets.  A program
// creates its QApplication, then installs one QtUi (ScopedUi) before the
// engine starts; every call runs on the application's thread.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string_view>

#include "platform/os/ui_services.h"

class QMessageBox;

namespace platform {

class QtUi final : public UiServices {
 public:
  // The application's main window, over which message windows created from
  // now on centre.  Without one they centre over the active window, and
  // without that over the screen.
  void SetMainWindow(QWidget* window) { main_window_ = window; }

  // A modal QMessageBox, owned by the widget that holds the mouse grab (none
  // when nobody does).  The text is shown as plain text.
  MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                       MsgButtons buttons) override;
  std::unique_ptr<MessageWindow> CreateMessageWindow() override;
  // Painting only: user input, timers and socket notifications wait, so
  // that nothing re-enters the engine meanwhile.
  void ProcessPendingPaint() override;

  // The box MessageBox shows, built but not yet shown.
  static std::unique_ptr<QMessageBox> BuildMessageBox(std::string_view text,
                                                      std::string_view caption, MsgIcon icon,
                                                      MsgButtons buttons, QWidget* owner);

 private:
  QPointer<QWidget> main_window_;
};

// Delivers `event` to `receiver` as QApplication::notify does.  An exception
// that escapes the receiver's handler (an engine error under a window's
// close, a slot, a timer) must not unwind through Qt's event loop: it is
// shown to the user (TApplication::HandleException) and the event counts as
// not handled.  A failure HandleException does not show again (the user
// did nothing since its box went) closes the dialog it escaped in, if any.
bool NotifyGuarded(QApplication& application, QObject* receiver, QEvent* event);

// From now on the application hears of the user's clicks and key presses
// (TApplication::UserActed).  Called by the guards; once is enough.
void WatchUserInput();

// The windowed programs' application: every event is delivered through
// NotifyGuarded.
class GuardedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override { return NotifyGuarded(*this, receiver, event); }
};

}  // namespace platform
