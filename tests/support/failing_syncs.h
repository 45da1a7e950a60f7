// Syncs that fail, as a network file system fails them when it could not
// complete the writes before.  A test program that compiles
// failing_syncs.cpp has its fdatasync() put in front of the C library's:
// syncs of the chosen files answer the chosen errno.  Its own stand-ins for
// other calls (close) may fail by the same choice.
#pragma once

#include <string>

namespace testing_support {

// Files whose path holds `name` fail with `error` from now on; 0 stops it.
void FailSyncs(const std::string& name, int error);
// The errno a call on `fd` is to fail with; 0 when it is not to fail.
int SyncFailureFor(int fd);

}  // namespace testing_support
