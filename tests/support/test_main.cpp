// Test entry point: every test starts from the engine's start-up state and
// shows its message boxes on standard error, never on a screen.
#include <gtest/gtest.h>

#include "xbase/engine/engine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  xbase::StartEngine();
  return RUN_ALL_TESTS();
}
