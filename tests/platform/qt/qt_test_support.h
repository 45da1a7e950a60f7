// Helpers of the window tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/qt/message_window.h"

namespace platform::testing {

// The message windows that exist now.
inline std::vector<QtMessageWindow*> MessageWindows() {
  std::vector<QtMessageWindow*> found;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<QtMessageWindow*>(widget)) found.push_back(window);
  }
  return found;
}

// Runs the event loop until `done` answers true or `milliseconds` have
// passed.
inline bool ProcessUntil(const std::function<bool()>& done, int milliseconds = 1000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Once the next modal message box is up, hands it to `answer`, which
// inspects it and presses one of its buttons.  If no box comes up within
// five seconds, `missed` is set and nothing is pressed.
inline void AnswerNextBox(std::function<void(QMessageBox&)> answer, bool* missed,
                          int tries_left = 500) {
  QTimer::singleShot(10, [answer = std::move(answer), missed, tries_left]() mutable {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      answer(*box);
    } else if (tries_left > 0) {
      AnswerNextBox(std::move(answer), missed, tries_left - 1);
    } else {
      *missed = true;
    }
  });
}

}  // namespace platform::testing
