#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>
#include <strings.h>

namespace platform {

uint16_t DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return dos::kOk;
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ETXTBSY: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    case ENOMEM: return dos::kNotEnoughMemory;
    case EROFS: return dos::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kWriteError;
    case EAGAIN: return dos::kLockViolation;
    default: return dos::kGeneralFailure;
  }
}

namespace {

std::string ToPath(std::string_view p) { return std::string(p); }

// One OFD lock request, tried once.
int OfdLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? errno : 0;
}

bool IsLockConflict(int err) { return err == EAGAIN || err == EACCES; }

// Whether another open file holds any lock on the byte.
bool OthersHold(int fd, uint64_t offset, int& err) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = 1;
  err = fcntl(fd, F_OFD_GETLK, &probe) < 0 ? errno : 0;
  return err == 0 && probe.l_type != F_UNLCK;
}

// The share byte an open holds and the lock it holds there.  A shared open
// read-locks the sentinel, an exclusive open write-locks it.  A file that can
// only be read cannot carry a write lock, so its exclusive open read-locks
// the byte after the sentinel instead.
struct ShareLock {
  uint64_t byte;
  short type;
};

ShareLock ShareLockFor(bool writable, ShareMode share) {
  if (share == ShareMode::DenyNone) return {kShareSentinel, F_RDLCK};
  return writable ? ShareLock{kShareSentinel, F_WRLCK} : ShareLock{kShareSentinel + 1, F_RDLCK};
}

// Takes the share byte for the open mode; 32 on conflict.  Every open takes
// its own byte first and then checks the other one, so that of two racing
// opens at least one sees the other.  `held` is the lock the open file
// already has on that byte (none for a new open); on a conflict the byte
// goes back to it, so a switch that fails never leaves the file uncovered.
uint16_t TakeShare(int fd, bool writable, ShareMode share, short held = F_UNLCK) {
  const ShareLock own = ShareLockFor(writable, share);
  if (int err = OfdLock(fd, own.type, own.byte, 1); err != 0)
    return IsLockConflict(err) ? dos::kSharingViolation : DosErrorFromErrno(err);
  int err = 0;
  bool conflict = OthersHold(fd, kShareSentinel + 1, err);
  if (!conflict && err == 0 && own.byte != kShareSentinel) conflict = OthersHold(fd, kShareSentinel, err);
  if (err != 0 || conflict) {
    OfdLock(fd, held, own.byte, 1);
    return err != 0 ? DosErrorFromErrno(err) : dos::kSharingViolation;
  }
  return dos::kOk;
}

int OpenFd(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      writable_(other.writable_),
      rdwr_(other.rdwr_),
      share_(other.share_),
      path_(std::move(other.path_)) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    rdwr_ = other.rdwr_;
    share_ = other.share_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Read access still opens for writing when it can, because a byte-range
// write lock needs a descriptor open for writing.
int OpenForAccess(const std::string& path, OpenAccess access, bool& writable) {
  int fd = OpenFd(path, O_RDWR);
  writable = fd >= 0;
  if (fd < 0 && access == OpenAccess::Read && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = OpenFd(path, O_RDONLY);
  return fd;
}

}  // namespace

uint16_t File::Open(std::string_view path, OpenAccess access, ShareMode share, File& out) {
  out.Close();
  std::string real(path);
  if (real.size() >= PATH_MAX) return dos::kPathNotFound;
  // The exact name first; only when it is missing is the folder searched.
  bool writable = false;
  int fd = OpenForAccess(real, access, writable);
  if (fd < 0 && errno == ENOENT) {
    std::string other = ResolveExistingPath(path);
    if (other != real && other.size() < PATH_MAX) {
      real = std::move(other);
      fd = OpenForAccess(real, access, writable);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) return DosErrorFromErrno(errno);
  // A folder never opens for writing (EISDIR); opened for reading it is
  // refused here.
  struct stat st {};
  if (!writable && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return dos::kAccessDenied;
  }
  if (uint16_t rc = TakeShare(fd, writable, share); rc != dos::kOk) {
    ::close(fd);
    return rc;
  }
  out.fd_ = fd;
  out.writable_ = writable && access == OpenAccess::ReadWrite;
  out.rdwr_ = writable;
  out.share_ = share;
  out.path_ = std::move(real);
  return dos::kOk;
}

uint16_t File::Create(std::string_view path, ShareMode share, CreateMode mode, File& out) {
  out.Close();
  std::string name = ToPath(path);
  if (name.size() >= PATH_MAX) return dos::kPathNotFound;
  int flags = O_RDWR | O_CREAT | (mode == CreateMode::New ? O_EXCL : 0);
  int fd = OpenFd(name, flags, 0666);
  if (fd < 0) return DosErrorFromErrno(errno);
  if (uint16_t rc = TakeShare(fd, true, share); rc != dos::kOk) {
    ::close(fd);
    return rc;
  }
  // Emptied only now that nobody else has it open.
  if (mode == CreateMode::Truncate && ftruncate(fd, 0) < 0) {
    uint16_t rc = DosErrorFromErrno(errno);
    ::close(fd);
    return rc;
  }
  out.fd_ = fd;
  out.writable_ = true;
  out.rdwr_ = true;
  out.share_ = share;
  out.path_ = std::move(name);
  return dos::kOk;
}

uint16_t File::ReadAtMost(uint64_t offset, void* buffer, std::size_t n, std::size_t& got) const {
  got = 0;
  if (fd_ < 0) return dos::kInvalidHandle;
  auto* p = static_cast<char*>(buffer);
  while (got < n) {
    ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return dos::kOk;
}

uint16_t File::ReadAt(uint64_t offset, void* buffer, std::size_t n) const {
  std::size_t got = 0;
  uint16_t rc = ReadAtMost(offset, buffer, n, got);
  if (rc != dos::kOk) return rc;
  return got == n ? dos::kOk : dos::kReadError;
}

uint16_t File::WriteAt(uint64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!writable_) return dos::kAccessDenied;
  const auto* p = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (r == 0) return dos::kWriteError;
    done += static_cast<std::size_t>(r);
  }
  return dos::kOk;
}

uint16_t File::Size(uint64_t& size) const {
  size = 0;
  if (fd_ < 0) return dos::kInvalidHandle;
  struct stat st {};
  if (fstat(fd_, &st) < 0) return DosErrorFromErrno(errno);
  size = static_cast<uint64_t>(st.st_size);
  return dos::kOk;
}

uint16_t File::Truncate(uint64_t size) {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!writable_) return dos::kAccessDenied;
  if (ftruncate(fd_, static_cast<off_t>(size)) < 0) return DosErrorFromErrno(errno);
  return dos::kOk;
}

uint16_t File::Flush() {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (fdatasync(fd_) < 0 && errno != EINVAL) return DosErrorFromErrno(errno);
  return dos::kOk;
}

uint16_t File::ChangeShare(ShareMode share) {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (share == share_) return dos::kOk;
  // On the same byte the lock is converted in place, which keeps the file
  // covered; otherwise the old byte is let go once the new one is held.
  const ShareLock before = ShareLockFor(rdwr_, share_);
  const ShareLock after = ShareLockFor(rdwr_, share);
  const bool sameByte = before.byte == after.byte;
  if (uint16_t rc = TakeShare(fd_, rdwr_, share, sameByte ? before.type : F_UNLCK); rc != dos::kOk)
    return rc;
  if (!sameByte) OfdLock(fd_, F_UNLCK, before.byte, 1);
  share_ = share;
  return dos::kOk;
}

namespace {
// Byte ranges callers may lock: never the share bytes, never "to the end".
bool LockableRange(uint64_t offset, uint64_t length) {
  return length != 0 && offset < kShareSentinel && length <= kShareSentinel - offset;
}
}  // namespace

namespace {

// A wait for a lock sleeps in the system (F_OFD_SETLKW) and is woken by a
// timer signal of its own thread every slice, so that it can end at its
// deadline.  The signal's handler does nothing: it only interrupts the wait.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);

int WakeSignal() { return SIGRTMIN + 7; }

void OnWakeSignal(int) {}

bool InstallWakeHandler() {
  struct sigaction action {};
  action.sa_handler = OnWakeSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait returns EINTR
  return sigaction(WakeSignal(), &action, nullptr) == 0;
}

// This thread's wake-up timer, made at its first wait (and again in a
// process forked after it: timers are not inherited).
class WakeTimer {
 public:
  WakeTimer() { Make(); }
  ~WakeTimer() {
    if (ok_ && owner_ == ::getpid()) timer_delete(id_);
  }
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;
  bool ok() {
    if (owner_ != ::getpid()) Make();
    return ok_;
  }

 private:
  void Make() {
    owner_ = ::getpid();
    ok_ = false;
    static const bool installed = InstallWakeHandler();
    if (!installed) return;
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = WakeSignal();
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    ok_ = timer_create(CLOCK_MONOTONIC, &event, &id_) == 0;
  }

 public:
  // Every `period` from now on (a signal that came before the wait began is
  // followed by another), or never again.
  void Arm(std::chrono::nanoseconds period) {
    struct itimerspec spec {};
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
    spec.it_value.tv_sec = seconds.count();
    spec.it_value.tv_nsec = static_cast<long>((period - seconds).count());
    spec.it_interval = spec.it_value;
    timer_settime(id_, 0, &spec, nullptr);
  }
  void Disarm() { Arm(std::chrono::nanoseconds(0)); }

 private:
  timer_t id_{};
  bool ok_ = false;
  pid_t owner_ = -1;
};

short LockType(bool rdwr, File::LockKind kind) {
  return kind == File::LockKind::Shared || !rdwr ? F_RDLCK : F_WRLCK;
}

uint16_t LockResult(int err) {
  if (err == 0) return dos::kOk;
  return IsLockConflict(err) ? dos::kLockViolation : DosErrorFromErrno(err);
}

}  // namespace

uint16_t File::Lock(uint64_t offset, uint64_t length, LockKind kind) {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!LockableRange(offset, length)) return dos::kAccessDenied;
  return LockResult(OfdLock(fd_, LockType(rdwr_, kind), offset, length));
}

uint16_t File::LockWaiting(uint64_t offset, uint64_t length, LockKind kind,
                           std::chrono::steady_clock::time_point until,
                           const std::function<bool()>& keepWaiting) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!LockableRange(offset, length)) return dos::kAccessDenied;
  const short type = LockType(rdwr_, kind);
  int err = OfdLock(fd_, type, offset, length);
  if (!IsLockConflict(err)) return LockResult(err);
  thread_local WakeTimer timer;
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero() || (keepWaiting && !keepWaiting())) return dos::kLockViolation;
    if (!timer.ok()) {
      // No timer to end a wait: short tries instead.
      err = OfdLock(fd_, type, offset, length);
      if (!IsLockConflict(err)) return LockResult(err);
      struct timespec pause {0, 1'000'000};
      nanosleep(&pause, nullptr);
      continue;
    }
    timer.Arm(std::min<Clock::duration>(left, kWaitSlice));
    const int rc = fcntl(fd_, F_OFD_SETLKW, &fl);
    err = rc < 0 ? errno : 0;
    timer.Disarm();
    if (rc == 0) return dos::kOk;
    if (err != EINTR && !IsLockConflict(err)) return DosErrorFromErrno(err);
  }
}

uint16_t File::Unlock(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!LockableRange(offset, length)) return dos::kAccessDenied;
  int err = OfdLock(fd_, F_UNLCK, offset, length);
  return err == 0 ? dos::kOk : DosErrorFromErrno(err);
}

uint16_t File::FindOthersLock(uint64_t offset, uint64_t length, bool& found, HeldRange& held) const {
  found = false;
  held = {};
  if (fd_ < 0) return dos::kInvalidHandle;
  if (!LockableRange(offset, length)) return dos::kAccessDenied;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(offset);
  probe.l_len = static_cast<off_t>(length);
  if (fcntl(fd_, F_OFD_GETLK, &probe) < 0) return DosErrorFromErrno(errno);
  if (probe.l_type == F_UNLCK) return dos::kOk;
  // A lock "to the end of the file" has length 0.
  const uint64_t start = std::max<uint64_t>(static_cast<uint64_t>(probe.l_start), offset);
  const uint64_t end = probe.l_len == 0 ? offset + length
                                        : std::min(static_cast<uint64_t>(probe.l_start) + static_cast<uint64_t>(probe.l_len),
                                                   offset + length);
  found = true;
  held = {start, end - start};
  return dos::kOk;
}

int64_t File::BytesLockedByOthers(uint64_t offset, uint64_t length) const {
  int64_t count = 0;
  std::vector<std::pair<uint64_t, uint64_t>> left{{offset, length}};
  while (!left.empty()) {
    const auto [at, n] = left.back();
    left.pop_back();
    if (n == 0) continue;
    bool found = false;
    HeldRange held;
    if (FindOthersLock(at, n, found, held) != 0) return -1;
    if (!found) continue;
    count += static_cast<int64_t>(held.length);
    left.emplace_back(at, held.offset - at);
    left.emplace_back(held.offset + held.length, at + n - held.offset - held.length);
  }
  return count;
}

uint16_t File::Close() {
  uint16_t rc = dos::kOk;
  // Releases every OFD lock of this open file.  The descriptor is gone even
  // when close fails; the failure (a write the system could not complete,
  // on a network file system) is still the caller's to report.
  if (fd_ >= 0 && ::close(fd_) != 0) rc = DosErrorFromErrno(errno);
  fd_ = -1;
  writable_ = false;
  rdwr_ = false;
  path_.clear();
  return rc;
}

std::string ResolveExistingPath(std::string_view path) {
  std::string exact(path);
  struct stat st {};
  if (exact.empty() || ::stat(exact.c_str(), &st) == 0) return exact;
  std::size_t slash = exact.rfind('/');
  std::string folder = slash == std::string::npos ? "." : exact.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? exact : exact.substr(slash + 1);
  if (name.empty()) return exact;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return exact;
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  if (found.empty()) return exact;
  return slash == std::string::npos ? found : exact.substr(0, slash + 1) + found;
}

uint16_t EraseUnused(std::string_view path) {
  File f;
  if (uint16_t rc = File::Open(path, OpenAccess::Read, ShareMode::Exclusive, f); rc != dos::kOk)
    return rc;
  // Unlinked while the sentinel is still held, so no one can slip in between.
  if (::unlink(f.Path().c_str()) < 0) return DosErrorFromErrno(errno);
  return dos::kOk;
}

bool PathExists(std::string_view path) {
  struct stat st {};
  return ::lstat(std::string(path).c_str(), &st) == 0;
}

uint16_t RenameFile(std::string_view from, std::string_view to, Existing existing) {
  const std::string source(from), target(to);
  if (existing == Existing::Replace)
    return ::rename(source.c_str(), target.c_str()) == 0 ? dos::kOk : DosErrorFromErrno(errno);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return dos::kOk;
  if (errno != EINVAL && errno != ENOSYS) return DosErrorFromErrno(errno);
  // A file system without the flag: a second link refuses an existing name
  // too; the first one goes once the second holds.
  if (::link(source.c_str(), target.c_str()) != 0) return DosErrorFromErrno(errno);
  ::unlink(source.c_str());
  return dos::kOk;
}

uint16_t SyncFolder(std::string_view folder) {
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  // A file system that cannot sync a folder keeps its names at once.
  const uint16_t rc = ::fsync(fd) < 0 && errno != EINVAL ? DosErrorFromErrno(errno) : dos::kOk;
  ::close(fd);
  return rc;
}

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

uint16_t ReplaceFileContents(const std::string& path, std::string_view content, std::optional<mode_t> mode) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  if (!mode) {
    // A new file gets the usual permissions, as any file the program creates.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int failed = 0;
  errno = 0;
  if (!WriteAll(fd, content) || ::fchmod(fd, *mode) != 0 || ::fsync(fd) != 0) failed = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failed = errno;
  if (failed != 0) {
    ::unlink(temp.c_str());
    return DosErrorFromErrno(failed);
  }
  // The rename itself reaches the disk with the folder.
  return SyncFolder(folder);
}

bool FreeBytes(std::string_view folder, uint64_t& bytes) {
  bytes = 0;
  std::string f = folder.empty() ? std::string(".") : std::string(folder);
  struct statvfs vfs {};
  if (::statvfs(f.c_str(), &vfs) < 0) return false;
  bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

uint32_t BootTag() {
  static const uint32_t tag = [] {
    std::FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r");
    if (f == nullptr) return uint32_t{0};
    char id[64] = {};
    const std::size_t n = std::fread(id, 1, sizeof id - 1, f);
    std::fclose(f);
    if (n == 0) return uint32_t{0};
    // FNV-1a; 0 stays free for "unknown".
    uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(id[i])) * 16777619u;
    return h != 0 ? h : 1u;
  }();
  return tag;
}

uint16_t CreateTempFile(std::string_view prefix, std::string& path) {
  path.clear();
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  std::string templ = folder + std::string(prefix) + "XXXXXX";
  if (templ.size() >= PATH_MAX) return dos::kPathNotFound;
  int fd = ::mkstemp(templ.data());  // mode 0600
  if (fd < 0) return DosErrorFromErrno(errno);
  ::close(fd);
  path = std::move(templ);
  return dos::kOk;
}

}  // namespace platform
