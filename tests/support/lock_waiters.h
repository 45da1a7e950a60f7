// Whether a process waits for a byte-range lock, as the kernel tells it: a
// handshake with a process that is to be blocked on a lock before the test
// goes on.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

// Whether some process is blocked waiting for a lock that starts at byte
// `offset` of the file at `path` (/proc/locks lists such a request with
// "->", the file's device and inode, and its range).
inline bool LockRequestWaiting(const std::string& path, uint64_t offset) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  char file[96];
  std::snprintf(file, sizeof file, " %02x:%02x:%llu %llu ", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(offset));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
  return false;
}

// Looks until a process waits for that lock; false when none did within
// `limit` (the waiter never blocked on the lock).
inline bool AwaitLockRequest(const std::string& path, uint64_t offset,
                             std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!LockRequestWaiting(path, offset)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace testing_support
