// Entry point of the window tests: one QApplication on the offscreen
// platform, so the tests need no display.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "xbase/engine/engine.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  xbase::StartRuntime();
  return RUN_ALL_TESTS();
}
