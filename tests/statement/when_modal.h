// Acting on a modal window of the statement once it is up, and waiting
// for the event loop to bring something about.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "tests/platform/qt/qt_test_support.h"

namespace statement_testing {

// Once a modal window of type T is up, hands it to `act`.  `missed` is set
// when none comes within five seconds.
template <typename T>
void WhenModal(std::function<void(T&)> act, bool* missed, int triesLeft = 500) {
  QTimer::singleShot(10, [act = std::move(act), missed, triesLeft]() mutable {
    if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
      act(*window);
    } else if (triesLeft > 0) {
      WhenModal<T>(std::move(act), missed, triesLeft - 1);
    } else {
      *missed = true;
    }
  });
}

// Runs the event loop until `done` answers true or five seconds passed.
inline bool ProcessUntil(const std::function<bool()>& done) { return platform::testing::ProcessUntil(done, 5000); }

}  // namespace statement_testing
