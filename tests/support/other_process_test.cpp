// The helpers that run code in another process: the tests of every module
// that share files between workstations stand on them.
#include "tests/support/other_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "xbase/engine/crash_points.h"

namespace testing_support {
namespace {

// A release that never returns fails the test after a few seconds instead
// of hanging the suite.
class OtherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ::alarm(20); }
  void TearDown() override { ::alarm(0); }
};

TEST_F(OtherProcessTest, ProcessesAreReleasedInAnyOrder) {
  OtherProcess first([] { return true; });
  OtherProcess second([] { return true; });
  ChildProcess third([] { return 7; });
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  first.Release();  // the later children hold no copy of its pipe
  second.Release();
  EXPECT_EQ(third.Wait(), 7);
}

TEST_F(OtherProcessTest, SetupAnswersReadiness) {
  OtherProcess failing([] { return false; });
  EXPECT_FALSE(failing.Ready());
  OtherProcess throwing([]() -> bool { throw std::runtime_error("setup failed"); });
  EXPECT_FALSE(throwing.Ready());
}

TEST_F(OtherProcessTest, ChildProcessAnswersItsExitStatus) {
  ChildProcess done([] { return 0; });
  ChildProcess failed([] { return 3; });
  ChildProcess threw([]() -> int { throw std::runtime_error("body failed"); });
  ChildProcess died([]() -> int {
    ::raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(done.Wait(), 0);
  EXPECT_EQ(failed.Wait(), 3);
  EXPECT_EQ(threw.Wait(), 255) << "the exception stays in the child";
  EXPECT_EQ(died.Wait(), -1);
  EXPECT_EQ(done.Wait(), -1) << "already waited for";
}

TEST_F(OtherProcessTest, KillAtACrashPointStopsTheChildThereAndNowhereElse) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // The child writes one byte after each point it passes.
  auto passThree = [&] {
    for (const char* point : {"first", "second", "first"}) {
      xbase::CrashPoint(point);
      if (::write(pipeEnds[1], "x", 1) != 1) throw std::runtime_error("pipe");
    }
  };
  EXPECT_EQ(RunKilledAt("first", passThree, 2), KillOutcome::Killed);
  EXPECT_EQ(RunKilledAt("elsewhere", passThree), KillOutcome::Finished);
  EXPECT_EQ(RunKilledAt("first", [] { throw std::runtime_error("body failed"); }), KillOutcome::Failed);
  ::close(pipeEnds[1]);
  char bytes[16];
  EXPECT_EQ(::read(pipeEnds[0], bytes, sizeof bytes), 2 + 3) << "killed after two points, then all three";
  ::close(pipeEnds[0]);
  EXPECT_EQ(xbase::detail::crashPointHook, nullptr) << "the parent installs no hook";
}

TEST_F(OtherProcessTest, KillAfterADelayStopsOnlyAChildStillRunning) {
  using namespace std::chrono_literals;
  EXPECT_EQ(RunKilledAfter(50ms, [] { std::this_thread::sleep_for(10s); }), KillOutcome::Killed);
  EXPECT_EQ(RunKilledAfter(200ms, [] {}), KillOutcome::Finished);
}

}  // namespace
}  // namespace testing_support
