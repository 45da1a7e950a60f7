// Syncs that fail, as a network file system fails them when it could not
// complete the writes before.  A test program that compiles
// failing_syncs.cpp has its fdatasync() put in front of the C library's:
// syncs of the chosen files answer the chosen errno.  A program with stand-ins
// of its own (close, or syncs that it also records) fails them by the same
// choice.
#pragma once

#include <string>

#include "tests/support/fd_path.h"

namespace testing_support {

namespace failing_syncs {
inline std::string name;
inline int error = 0;
}  // namespace failing_syncs

// Files whose path holds `name` fail with `error` from now on; 0 stops it.
inline void FailSyncs(const std::string& name, int error) {
  failing_syncs::name = name;
  failing_syncs::error = error;
}

// The errno a call on `fd` is to fail with; 0 when it is not to fail.
inline int SyncFailureFor(int fd) {
  if (failing_syncs::error == 0 || FdPath(fd).find(failing_syncs::name) == std::string::npos) return 0;
  return failing_syncs::error;
}

}  // namespace testing_support
