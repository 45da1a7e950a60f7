#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/os/recording_ui.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

class DriversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineError = EngineErrorState{};
    UnregisterIndexDriver();
  }
  void TearDown() override {
    UnregisterIndexDriver();
    ClearIndexAndParserHooks();
    ClearMemoHooks();
    EngineError = EngineErrorState{};
  }
};

TEST_F(DriversTest, WithoutAnIndexDriverNoOrderIsActive) {
  EXPECT_FALSE(IsIndexActive());
  IndexDriver d;
  d.IndexActive = [] { return true; };
  IndexHooks = d;  // filled but never registered: the flag stays off
  EXPECT_FALSE(IsIndexActive());
  UnregisterIndexDriver();
  ASSERT_TRUE(RegisterIndexDriver(d));
  EXPECT_TRUE(IsIndexActive());
  IndexDriver inactive;
  inactive.IndexActive = [] { return false; };
  UnregisterIndexDriver();
  ASSERT_TRUE(RegisterIndexDriver(inactive));
  EXPECT_FALSE(IsIndexActive());
}

TEST_F(DriversTest, ASecondIndexDriverHaltsWith254) {
  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  int first = 0, second = 0;
  IndexDriver a, b;
  a.IndexActive = [&] { return ++first > 0; };
  b.IndexActive = [&] { return ++second > 0; };
  ASSERT_TRUE(RegisterIndexDriver(a));
  EXPECT_THROW(RegisterIndexDriver(b), EngineHalt);
  EXPECT_EQ(EngineError.number, 254);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Error # 254 (Engine internal error)\r\nERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]");
  EngineError.halting = false;
  EXPECT_TRUE(IsIndexActive());
  EXPECT_EQ(first, 1);  // the first driver stays in place
  EXPECT_EQ(second, 0);
}

TEST_F(DriversTest, IndexBracketsAreReleasedOnEveryPath) {
  std::vector<std::string> calls;
  IndexDriver d;
  d.SetReadSemaphoreProc = [&](bool enter) { calls.push_back(enter ? "read+" : "read-"); };
  d.SetLockSemaphoreProc = [&](bool lock) { calls.push_back(lock ? "write+" : "write-"); };
  ASSERT_TRUE(RegisterIndexDriver(d));
  try {
    IndexWriteLevel write;
    IndexReadLevel read;
    throw std::runtime_error("failure inside the bracket");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"write+", "read+", "read-", "write-"}));

  UnregisterIndexDriver();
  { IndexReadLevel nothing; }  // without a driver nothing is called
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(DriversTest, StartUpEmptiesTheTables) {
  ParserDriver p;
  p.ExprSource = [](TExprRecord*) { return std::string("x"); };
  RegisterParserDriver(p, [] { return static_cast<const uint8_t*>(nullptr); });
  MemoDriver m;
  m.CloseMemofile = [] {};
  RegisterMemoDriver(m);
  EXPECT_TRUE(ParserHooks.ExprSource);
  EXPECT_TRUE(ParserEvalHook);
  EXPECT_TRUE(MemoHooks.CloseMemofile);
  ClearIndexAndParserHooks();
  ClearMemoHooks();
  EXPECT_FALSE(ParserHooks.ExprSource);
  EXPECT_FALSE(MemoHooks.CloseMemofile);
}

}  // namespace
}  // namespace xbase
