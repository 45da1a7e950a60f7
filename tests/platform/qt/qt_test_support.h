// Helpers of the window tests.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <vector>

#include "platform/qt/message_window.h"

namespace platform::testing {

// Where the user clicks into a one-line box.
enum class ClickAt {
  kLeft,    // the left edge: the first position
  kBlanks,  // the middle of the text the box shows
  kMiddle,  // the middle of the box, past its text
  kRight,   // near the right edge
};

inline const char* Named(ClickAt at) {
  switch (at) {
    case ClickAt::kLeft: return "at the left";
    case ClickAt::kBlanks: return "in the text";
    case ClickAt::kMiddle: return "in the middle";
    case ClickAt::kRight: break;
  }
  return "at the right";
}

// The point of `box` a click `at` lands on.
inline QPoint Spot(const QLineEdit& box, ClickAt at) {
  const int y = box.height() / 2;
  switch (at) {
    case ClickAt::kLeft: return {3, y};
    case ClickAt::kBlanks: {
      // The text starts after the frame and the line edit's own margin.
      const int textWidth = QFontMetrics(box.font()).horizontalAdvance(box.displayText());
      return {box.contentsRect().left() + box.textMargins().left() + 2 + textWidth / 2, y};
    }
    case ClickAt::kMiddle: return {box.width() / 2, y};
    case ClickAt::kRight: break;
  }
  return {box.width() - 6, y};
}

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
