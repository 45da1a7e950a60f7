// Runs a piece of code in a second process, the way another workstation
// would, and keeps that process alive until the test lets it go.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

class OtherProcess {
 public:
  // Forks; the child runs `setup`, reports whether it succeeded (an
  // exception is a failure), then waits until Release() (or destruction) and
  // exits.  Several may be alive at once and be released in any order.
  explicit OtherProcess(const std::function<bool()>& setup);
  // The same, and once released the child runs `then`, whose answer is its
  // exit status (255 when it threw): a workstation that began something,
  // waits while this one acts, and finishes.
  OtherProcess(const std::function<bool()>& setup, const std::function<int()>& then);
  ~OtherProcess();
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // Whether the child's setup succeeded.
  bool Ready() const { return ready_; }
  // Lets the child go on and waits for it; its exit status, or -1 when it
  // died or was released before.
  int Release();

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ready_ = false;
};

// Runs `body` in a forked process at once; Wait() answers its exit status
// (the body's result; 255 when it threw), or -1 when it died.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  int Wait();

 private:
  pid_t pid_ = -1;
};

// How a child stopped by one of the kill helpers below ended.
enum class KillOutcome {
  Killed,    // died by SIGKILL
  Finished,  // its body ran to the end
  Failed,    // its body threw, or the child ended some other way
};

// Runs `body` in a forked child that kills itself with SIGKILL, as a power
// switch or `kill -9` would stop a workstation, when it reaches the engine's
// crash point `point` for the `occurrence`-th time.
KillOutcome RunKilledAt(const std::string& point, const std::function<void()>& body, int occurrence = 1);

// Runs `body` in a forked child and kills it `delay` after the child began
// the body, unless it finished first.
KillOutcome RunKilledAfter(std::chrono::microseconds delay, const std::function<void()>& body);

// Runs `body` in a forked child and kills it `delay` after `due` (asked over
// and over while the child runs) first answers true, unless it finished
// first.  Kills land at a chosen stage of the work however fast or slow the
// machine is.
KillOutcome RunKilledWhen(const std::function<bool()>& due, std::chrono::microseconds delay,
                          const std::function<void()>& body);

}  // namespace testing_support
