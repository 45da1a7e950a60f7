#include "tests/support/other_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "xbase/engine/crash_points.h"

namespace testing_support {
namespace {

// The release pipes of the other processes alive now.  A child forked later
// would hold copies of their write ends and keep them from ever seeing the
// end of the pipe, so every new child closes them first.
std::vector<int>& ReleaseEnds() {
  static std::vector<int> ends;
  return ends;
}

void CloseInheritedReleaseEnds() {
  for (int fd : ReleaseEnds()) ::close(fd);
}

// Runs the child's code.  Nothing may escape from it into the test program it
// was forked from, which would run on in the child; an exception counts as
// `failed`.
template <typename Result>
Result RunInChild(const std::function<Result()>& body, Result failed) {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// The target of a child started by RunKilledAt; set after the fork, so only
// the child's copy is ever used.
std::string killPoint;
int killCountdown = 0;

void KillAtTarget(std::string_view point) {
  if (point == killPoint && --killCountdown == 0) ::kill(::getpid(), SIGKILL);
}

pid_t SpawnVoid(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    CloseInheritedReleaseEnds();
    ::_exit(RunInChild<int>(
        [&] {
          body();
          return 0;
        },
        1));
  }
  return pid;
}

KillOutcome Outcome(int status) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return KillOutcome::Killed;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return KillOutcome::Finished;
  return KillOutcome::Failed;
}

KillOutcome Reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return Outcome(status);
}

}  // namespace

OtherProcess::OtherProcess(const std::function<bool()>& setup) : OtherProcess(setup, [] { return 0; }) {}

OtherProcess::OtherProcess(const std::function<bool()>& setup, const std::function<int()>& then) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    CloseInheritedReleaseEnds();
    ::close(ready[0]);
    ::close(release[1]);
    char ok = RunInChild(setup, false) ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
    char c;
    while (::read(release[0], &c, 1) < 0) {
    }
    ::_exit(RunInChild(then, 255));  // no destructors or exit handlers of the parent's state
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  ReleaseEnds().push_back(release_fd_);
  char ok = 0;
  ready_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
  ::close(ready[0]);
}

int OtherProcess::Release() {
  if (pid_ <= 0) return -1;
  std::erase(ReleaseEnds(), release_fd_);
  ::close(release_fd_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

OtherProcess::~OtherProcess() { Release(); }

ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    CloseInheritedReleaseEnds();
    ::_exit(RunInChild(body, 255));
  }
}

int ChildProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildProcess::~ChildProcess() { Wait(); }

KillOutcome RunKilledAt(const std::string& point, const std::function<void()>& body, int occurrence) {
  return Reap(SpawnVoid([&] {
    killPoint = point;
    killCountdown = occurrence;
    xbase::SetCrashPointHook(&KillAtTarget);
    body();
  }));
}

KillOutcome RunKilledAfter(std::chrono::microseconds delay, const std::function<void()>& body) {
  return RunKilledWhen([] { return true; }, delay, body);
}

KillOutcome RunKilledWhen(const std::function<bool()>& due, std::chrono::microseconds delay,
                          const std::function<void()>& body) {
  // Time and progress count from the moment the child starts the body, so
  // that a child the scheduler starts late on a busy machine is not killed
  // before it has begun.
  int started[2];
  if (::pipe(started) != 0) std::abort();
  pid_t pid = SpawnVoid([&] {
    ::close(started[0]);
    const char c = 1;
    if (::write(started[1], &c, 1) != 1) ::_exit(2);
    ::close(started[1]);
    body();
  });
  ::close(started[1]);
  char c = 0;
  while (::read(started[0], &c, 1) < 0) {
  }
  ::close(started[0]);
  int status = 0;
  while (!due()) {
    // A child that finished (or died) before the stage came is reaped here.
    if (::waitpid(pid, &status, WNOHANG) == pid) return Outcome(status);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  return Reap(pid);
}

}  // namespace testing_support
