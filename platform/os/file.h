// Files as the engine sees them: positioned reads and writes, DOS-style result
// numbers, Windows-style share modes and byte-range locks.
//
// Share modes are emulated with an open-file-description lock on one sentinel
// byte far beyond any data: a shared open holds a read lock on it, an
// exclusive open a write lock (an exclusive open of a file it may only read
// read-locks the byte after the sentinel instead), so "is anybody else using
// this file?" has the same answer on every workstation that shares the
// folder.  Byte-range locks are OFD locks too, which belong to the open file
// (not to the process), so two work areas of one process conflict just as two
// workstations do.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Result numbers of file calls, in the DOS numbering of the engine's catalogue.
namespace dos {
inline constexpr uint16_t kOk = 0;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kNotEnoughMemory = 8;
inline constexpr uint16_t kWriteProtected = 19;
inline constexpr uint16_t kGeneralFailure = 31;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kLockViolation = 33;
inline constexpr uint16_t kReadError = 100;   // short read; a failed read answers by its errno
inline constexpr uint16_t kWriteError = 101;  // disk full, or a write that failed
}  // namespace dos

uint16_t DosErrorFromErrno(int err);

enum class OpenAccess { Read, ReadWrite };
enum class ShareMode { Exclusive, DenyNone };
enum class CreateMode { Truncate, New };

// Offset of the share-mode sentinel byte.
inline constexpr uint64_t kShareSentinel = uint64_t{1} << 62;

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file (found in another letter case when the exact
  // name is missing).  A share conflict answers 32 and leaves `out` closed.
  static uint16_t Open(std::string_view path, OpenAccess access, ShareMode share, File& out);
  // Creates a file under exactly the given name, opened for reading and
  // writing.  Truncate refuses (32) to empty a file that somebody has open;
  // New refuses (5) when the name exists.
  static uint16_t Create(std::string_view path, ShareMode share, CreateMode mode, File& out);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }
  bool Writable() const { return writable_; }

  // Reads exactly n bytes; a short read answers 100.
  uint16_t ReadAt(uint64_t offset, void* buffer, std::size_t n) const;
  // Reads up to n bytes; `got` tells how many arrived (fewer only at the end).
  uint16_t ReadAtMost(uint64_t offset, void* buffer, std::size_t n, std::size_t& got) const;
  uint16_t WriteAt(uint64_t offset, const void* buffer, std::size_t n);
  uint16_t Size(uint64_t& size) const;
  uint16_t Truncate(uint64_t size);
  uint16_t Flush();

  // Switches the open file between shared and exclusive use without closing
  // it; 32 when another open file stands in the way (the old mode stays).
  uint16_t ChangeShare(ShareMode share);

  // Byte-range lock, tried once; a conflict answers 33.  Shared locks of
  // several open files stand together; an exclusive one stands alone.  A
  // file open only for reading takes a shared lock either way.  Taking a
  // lock over one this open file holds converts it in place.
  enum class LockKind { Exclusive, Shared };
  uint16_t Lock(uint64_t offset, uint64_t length, LockKind kind = LockKind::Exclusive);
  // The same, but a lock that others hold is waited for in the system (the
  // wait ends the moment they let it go) until `until`; then 33.  Between
  // slices of the wait `keepWaiting`, when given, may end it early (33).
  uint16_t LockWaiting(uint64_t offset, uint64_t length, LockKind kind,
                       std::chrono::steady_clock::time_point until,
                       const std::function<bool()>& keepWaiting = {});
  uint16_t Unlock(uint64_t offset, uint64_t length);
  // Whether another open file (of this or another process) holds a lock
  // that overlaps the range; `held` then tells where one such lock starts and
  // how long it is (clipped to the range).  Locks of this open file do not
  // count.  0 or the system's code.
  struct HeldRange {
    uint64_t offset = 0;
    uint64_t length = 0;
  };
  uint16_t FindOthersLock(uint64_t offset, uint64_t length, bool& found, HeldRange& held) const;
  // How many bytes of the range other open files hold locks on; -1 when the
  // system cannot tell.
  int64_t BytesLockedByOthers(uint64_t offset, uint64_t length) const;

  // Closes the file (nothing when it is not open); the result of the close.
  uint16_t Close();

 private:
  int fd_ = -1;
  bool writable_ = false;  // opened for writing by the caller's request
  bool rdwr_ = false;      // descriptor open for reading and writing
  ShareMode share_ = ShareMode::DenyNone;
  std::string path_;
};

// The path of an existing file: the exact name when it exists, else a file of
// the same name in another letter case in the same folder, else the path as
// given.
std::string ResolveExistingPath(std::string_view path);

// Erases a file only when nobody has it open (32 otherwise, and the file
// stays).
uint16_t EraseUnused(std::string_view path);

// Whether a file or folder of exactly this name exists (no other letter case).
bool PathExists(std::string_view path);

// Gives a file another name in one step: nobody ever sees neither or both.
// Replace puts it over a file of that name; Keep refuses (5) when the name
// exists.
enum class Existing { Replace, Keep };
uint16_t RenameFile(std::string_view from, std::string_view to, Existing existing);

// Brings the names in a folder to the disk: a file created, renamed or
// removed there survives a power cut once this answers 0 (its data needs
// a Flush of its own).  `folder` may end with '/'; empty is the current
// folder.  0 or the failing code.
uint16_t SyncFolder(std::string_view folder);

// Puts `content` in place of the file `path` so that a kill or a power cut
// leaves the old file or the new one whole: the content goes to a new file
// beside it (mode `mode`, or the usual one for a new file), which is synced,
// renamed over `path`, and the folder synced.  0 or the failing code; on a
// failure the new file is gone.
uint16_t ReplaceFileContents(const std::string& path, std::string_view content,
                             std::optional<mode_t> mode = std::nullopt);

// Free bytes available to this process on the file system of `folder`;
// false when the system cannot tell.
bool FreeBytes(std::string_view folder, uint64_t& bytes);

// A number that tells this start of the system from every other one (a
// hash of the kernel's boot identifier), so that a file can say whether it
// was written before the last power cut or restart; 0 when the system does
// not tell.
uint32_t BootTag();

// Creates an empty file with a unique name that starts with `prefix` in the
// temporary folder ($TMPDIR, else /tmp), mode 0600.  The name is returned in
// `path`.
uint16_t CreateTempFile(std::string_view prefix, std::string& path);

}  // namespace platform
