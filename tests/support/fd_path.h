// The path behind an open file descriptor, for tests that put their own
// pwrite(), fsync() and the like in front of the C library's and act by
// the file written.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace testing_support {

// The path `fd` names as /proc tells it; empty when it names none.  It
// calls no function that writes or syncs a file, so an interposed write
// may call it.
inline std::string FdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace testing_support
