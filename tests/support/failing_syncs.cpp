/*
 * Stands in for fdatasync: files matching the chosen name fail with the chosen errno, and all
 * others reach the real call.
 */
#include "tests/support/failing_syncs.h"

#include <errno.h>

#include "tests/support/real_call.h"

extern "C" int fdatasync(int fd) {
  using SyncFunction = int (*)(int);
  static const auto real = testing_support::RealCall<SyncFunction>("fdatasync");
  if (const int error = testing_support::SyncFailureFor(fd); error != 0) {
    errno = error;
    return -1;
  }
  return real(fd);
}
