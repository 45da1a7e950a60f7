#include "tests/support/failing_syncs.h"

#include <dlfcn.h>
#include <errno.h>

#include "tests/support/fd_path.h"

namespace {

std::string failingName;
int failingErrno = 0;

}  // namespace

namespace testing_support {

void FailSyncs(const std::string& name, int error) {
  failingName = name;
  failingErrno = error;
}

int SyncFailureFor(int fd) {
  if (failingErrno == 0 || FdPath(fd).find(failingName) == std::string::npos) return 0;
  return failingErrno;
}

}  // namespace testing_support

extern "C" int fdatasync(int fd) {
  using SyncFunction = int (*)(int);
  static const auto real = reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, "fdatasync"));
  if (const int error = testing_support::SyncFailureFor(fd); error != 0) {
    errno = error;
    return -1;
  }
  return real(fd);
}
