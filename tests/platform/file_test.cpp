/*
 * Exercises the file layer: opening and creating files under share modes, switching a share mode
 * in place, byte-range locks, and path helpers, checking each result number. Conflicts are tested
 * between opens within this process and against OtherProcess, whose function's result Ready
 * reports and whose opens the tests expect to count until Release or the end of its scope. Some
 * cases run the other side as an unprivileged reader of a file it may not write. In these tests a
 * share conflict answers 32, a lock conflict 33, a refused operation 5 and a file not open 6.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file.h"
#include "tests/support/other_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using testing_support::OtherProcess;
using testing_support::TempDir;

class FileLayer : public ::testing::Test {
 protected:
  // Every test starts with a 10-byte t.dbf holding "0123456789".
  void SetUp() override { dir.write("t.dbf", "0123456789"); }
  // Defaults to read-write access; answers the layer's result number, 0 on success.
  uint16_t OpenT(File& f, ShareMode share, OpenAccess access = OpenAccess::ReadWrite) {
    return File::Open(dir.file("t.dbf"), access, share, f);
  }
  TempDir dir;
};

TEST_F(FileLayer, ShareModesInOneProcess) {
  struct Case {
    ShareMode first, second;
    uint16_t result;
  };
  const Case cases[] = {
      {ShareMode::DenyNone, ShareMode::DenyNone, 0},
      {ShareMode::DenyNone, ShareMode::Exclusive, 32},
      {ShareMode::Exclusive, ShareMode::DenyNone, 32},
      {ShareMode::Exclusive, ShareMode::Exclusive, 32},
  };
  for (const auto& c : cases) {
    File a, b;
    ASSERT_EQ(OpenT(a, c.first), 0);
    EXPECT_EQ(OpenT(b, c.second), c.result);
    // A refused open leaves the File closed.
    EXPECT_EQ(b.IsOpen(), c.result == 0);
  }
}

TEST_F(FileLayer, ExclusiveOpenConflictsWithAnotherProcess) {
  const std::string path = dir.file("t.dbf");
  // The File is static so its open outlives the function and stays held in the other process.
  OtherProcess other([&] {
    static File held;
    return File::Open(path, OpenAccess::Read, ShareMode::DenyNone, held) == 0;
  });
  ASSERT_TRUE(other.Ready());
  File f;
  // Another process's shared read open keeps an exclusive open out here but lets a shared one in.
  EXPECT_EQ(OpenT(f, ShareMode::Exclusive), 32);
  EXPECT_EQ(OpenT(f, ShareMode::DenyNone), 0);
  f.Close();
  other.Release();
  EXPECT_EQ(OpenT(f, ShareMode::Exclusive), 0);
}

// A file that an unprivileged user may only read, in a folder that user may
// enter; its path.
std::string ReadableOnly(const TempDir& dir) {
  dir.write("ro.dbf", "abc");
  // The folder must be enterable and the file readable by the unprivileged user, while only its
  // owner may write it.
  EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(::chmod(dir.file("ro.dbf").c_str(), 0644), 0);
  return dir.file("ro.dbf");
}

// In another process: gives up root, as a workstation with read rights only
// would be; false when that fails.
bool BecomeReader() { return ::getuid() != 0 || ::setuid(65534) == 0; }

TEST_F(FileLayer, ReadOnlyFileOpenedExclusivelyKeepsOthersOut) {
  // The exclusive opener may only read the file: it runs as an unprivileged
  // user in another process, as a workstation with read rights would.
  const std::string path = ReadableOnly(dir);
  OtherProcess reader([&] {
    if (!BecomeReader()) return false;
    static File held;
    // Writable false confirms the exclusive open was made without write rights.
    return File::Open(path, OpenAccess::Read, ShareMode::Exclusive, held) == 0 && !held.Writable();
  });
  ASSERT_TRUE(reader.Ready());
  File f;
  // The read-only exclusive holder keeps out both a shared read-write open and another exclusive
  // one.
  EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::DenyNone, f), 32);
  EXPECT_EQ(File::Open(path, OpenAccess::Read, ShareMode::Exclusive, f), 32);
  reader.Release();
  // f stays open shared from here, for the second process to meet.
  EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::DenyNone, f), 0);
  // And the other way round: a shared open keeps a read-only exclusive one out.
  OtherProcess second([&] {
    if (!BecomeReader()) return false;
    static File held;
    return File::Open(path, OpenAccess::Read, ShareMode::Exclusive, held) == 32;
  });
  EXPECT_TRUE(second.Ready());
}

TEST_F(FileLayer, ChangeShareSwitchesTheOpenFileInPlace) {
  const std::string path = dir.file("t.dbf");
  File a, probe;
  ASSERT_EQ(OpenT(a, ShareMode::DenyNone), 0);
  {
    OtherProcess other([&] {
      static File held;
      return File::Open(path, OpenAccess::Read, ShareMode::DenyNone, held) == 0;
    });
    ASSERT_TRUE(other.Ready());
    // The switch to exclusive fails while another process holds a shared open.
    EXPECT_EQ(a.ChangeShare(ShareMode::Exclusive), 32);
  }
  // The failed switch left the shared open as it was.
  EXPECT_EQ(OpenT(probe, ShareMode::Exclusive), 32);
  EXPECT_EQ(OpenT(probe, ShareMode::DenyNone), 0);
  probe.Close();

  // With the other process gone the switch succeeds, and asking again for the mode already held
  // also answers 0.
  EXPECT_EQ(a.ChangeShare(ShareMode::Exclusive), 0);
  EXPECT_EQ(a.ChangeShare(ShareMode::Exclusive), 0);  // already so
  // While exclusive, no other open gets in in either mode.
  EXPECT_EQ(OpenT(probe, ShareMode::DenyNone), 32);
  EXPECT_EQ(OpenT(probe, ShareMode::Exclusive), 32);

  EXPECT_EQ(a.ChangeShare(ShareMode::DenyNone), 0);
  // Back to shared: shared opens are admitted, exclusive ones still kept out.
  EXPECT_EQ(OpenT(probe, ShareMode::DenyNone), 0);
  probe.Close();
  EXPECT_EQ(OpenT(probe, ShareMode::Exclusive), 32);

  a.Close();
  // A closed file cannot switch and answers 6; closing it freed the file for an exclusive open.
  EXPECT_EQ(a.ChangeShare(ShareMode::Exclusive), 6);
  EXPECT_EQ(OpenT(probe, ShareMode::Exclusive), 0);
}

TEST_F(FileLayer, AShareSwitchThatMeetsAReadOnlyExclusiveOpenKeepsItsOldLock) {
  // The read-only exclusive open of another workstation, caught between
  // taking its byte and looking at the sentinel: the switch sees it, backs
  // off, and the file stays covered as before.
  struct Case {
    ShareMode from, to;
  };
  const Case cases[] = {{ShareMode::DenyNone, ShareMode::Exclusive},
                        {ShareMode::Exclusive, ShareMode::DenyNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from == ShareMode::DenyNone ? "shared to exclusive" : "exclusive to shared");
    File a, probe;
    ASSERT_EQ(OpenT(a, c.from), 0);
    // A separate read-only descriptor takes the read lock that a read-only exclusive open holds on
    // the byte after kShareSentinel.
    const int other = ::open(dir.file("t.dbf").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(kShareSentinel + 1);
    fl.l_len = 1;
    // An open-file-description lock belongs to the descriptor, so it conflicts with locks taken
    // through other descriptors of this same process; a classic fcntl lock, owned by the process,
    // would not.
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
    // Meeting that lock, the switch fails with 32 in both directions.
    EXPECT_EQ(a.ChangeShare(c.to), 32);
    ::close(other);
    // The old lock is intact: exclusive is still refused, and shared is admitted only if the file
    // was shared before.
    EXPECT_EQ(OpenT(probe, ShareMode::Exclusive), 32);
    EXPECT_EQ(OpenT(probe, ShareMode::DenyNone), c.from == ShareMode::DenyNone ? 0 : 32);
  }
}

TEST_F(FileLayer, ReadOnlyOpenChangesShareInPlace) {
  // Without write rights the exclusive mode lives on the byte after the
  // sentinel: the switch moves between the two bytes.
  const std::string path = ReadableOnly(dir);
  File f;
  {
    OtherProcess toExclusive([&] {
      if (!BecomeReader()) return false;
      static File held;
      return File::Open(path, OpenAccess::Read, ShareMode::DenyNone, held) == 0 &&
             held.ChangeShare(ShareMode::Exclusive) == 0;
    });
    ASSERT_TRUE(toExclusive.Ready());
    // The reader's switch to exclusive took effect: opens here are refused in both modes.
    EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::DenyNone, f), 32);
    EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::Exclusive, f), 32);
  }
  OtherProcess toShared([&] {
    if (!BecomeReader()) return false;
    static File held;
    return File::Open(path, OpenAccess::Read, ShareMode::Exclusive, held) == 0 &&
           held.ChangeShare(ShareMode::DenyNone) == 0;
  });
  ASSERT_TRUE(toShared.Ready());
  // After that reader's switch to shared, a shared read-write open gets in.
  EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::DenyNone, f), 0);
  f.Close();
  // The other process's shared open still keeps an exclusive one out.
  EXPECT_EQ(File::Open(path, OpenAccess::ReadWrite, ShareMode::Exclusive, f), 32);
}

TEST_F(FileLayer, LocksNeverReachTheShareBytes) {
  File a, b;
  ASSERT_EQ(OpenT(a, ShareMode::DenyNone), 0);
  // Every request touching the share bytes answers 5: a zero length, an unlock of the sentinel,
  // and a two-byte lock ending on it.
  EXPECT_EQ(a.Lock(0x40000000, 0), 5);             // "to the end" would cover them
  EXPECT_EQ(a.Unlock(kShareSentinel, 1), 5);
  EXPECT_EQ(a.Lock(kShareSentinel - 1, 2), 5);
  // The refused requests left the shared open's share lock in place.
  EXPECT_EQ(OpenT(b, ShareMode::Exclusive), 32);  // the shared open still counts
}

TEST_F(FileLayer, ByteRangeLocksConflictBetweenOpensOfOneProcess) {
  File a, b;
  ASSERT_EQ(OpenT(a, ShareMode::DenyNone), 0);
  ASSERT_EQ(OpenT(b, ShareMode::DenyNone), 0);
  const uint64_t base = 0x40000000;
  // Covers base+100 to base+137, one 38-byte record.
  EXPECT_EQ(a.Lock(base + 100, 38), 0);
  // Two opens in one process conflict as two processes would, answering 33.
  EXPECT_EQ(b.Lock(base + 120, 1), 33);
  EXPECT_EQ(b.Lock(base + 138, 38), 0);  // the next record is free
  // Relocking a range it already holds is no conflict for the owner.
  EXPECT_EQ(a.Lock(base + 100, 38), 0);  // the owner may lock again
  EXPECT_EQ(a.Unlock(base + 100, 38), 0);
  EXPECT_EQ(b.Lock(base + 120, 1), 0);
  // Closing one open releases its locks only.
  b.Close();
  // Closing b freed base+120 and base+138 to base+175, so a can now take the latter.
  EXPECT_EQ(a.Lock(base + 138, 38), 0);
}

TEST_F(FileLayer, ByteRangeLocksConflictWithAnotherProcess) {
  const std::string path = dir.file("t.dbf");
  // 2^33 + 7, past what a 32-bit offset holds.
  const uint64_t far = (uint64_t{1} << 33) + 7;  // beyond 32-bit offsets
  OtherProcess other([&] {
    static File held;
    return File::Open(path, OpenAccess::ReadWrite, ShareMode::DenyNone, held) == 0 &&
           held.Lock(0x40000000, 1) == 0 && held.Lock(far, 2) == 0;
  });
  ASSERT_TRUE(other.Ready());
  File f;
  ASSERT_EQ(OpenT(f, ShareMode::DenyNone), 0);
  EXPECT_EQ(f.Lock(0x40000000, 1), 33);
  // far+1 is the second byte of the other process's two-byte lock, and far+2 lies just after it.
  EXPECT_EQ(f.Lock(far + 1, 1), 33);
  EXPECT_EQ(f.Lock(far + 2, 1), 0);
  other.Release();
  EXPECT_EQ(f.Lock(0x40000000, 1), 0);
}

TEST_F(FileLayer, BytesLockedByOthersCountsEveryLockInTheRangeButOwnOnes) {
  File a, b;
  ASSERT_EQ(OpenT(a, ShareMode::DenyNone), 0);
  ASSERT_EQ(OpenT(b, ShareMode::DenyNone), 0);
  const uint64_t base = 0x40000000;
  // Three locks of another open with gaps between them, one reaching past
  // the range, and one of the asking open itself.
  ASSERT_EQ(a.Lock(base + 1, 1), 0);
  ASSERT_EQ(a.Lock(base + 4, 3), 0);
  ASSERT_EQ(a.Lock(base + 9, 10), 0);
  ASSERT_EQ(b.Lock(base + 2, 1), 0);
  // Within base..base+11, a holds base+1 (1 byte), base+4..6 (3) and base+9..11 of its ten (3): 7
  // in all; b's own lock at base+2 is left out.
  EXPECT_EQ(b.BytesLockedByOthers(base, 12), 1 + 3 + 3);
  // base+2..3 holds only b's own lock.
  EXPECT_EQ(b.BytesLockedByOthers(base + 2, 2), 0);
  // From a's side only b's one byte counts.
  EXPECT_EQ(a.BytesLockedByOthers(base, 12), 1);
  File closed;
  // A closed File answers -1.
  EXPECT_EQ(closed.BytesLockedByOthers(base, 12), -1);
}

TEST_F(FileLayer, CreateNeverEmptiesAFileInUse) {
  File held, created;
  ASSERT_EQ(OpenT(held, ShareMode::DenyNone), 0);
  // The held open makes the truncating create fail with 32, and the content is untouched.
  EXPECT_EQ(File::Create(dir.file("t.dbf"), ShareMode::Exclusive, CreateMode::Truncate, created), 32);
  EXPECT_EQ(dir.read("t.dbf"), "0123456789");
  held.Close();
  ASSERT_EQ(File::Create(dir.file("t.dbf"), ShareMode::Exclusive, CreateMode::Truncate, created), 0);
  // Starts at 1 so the check shows Size wrote 0.
  uint64_t size = 1;
  EXPECT_EQ(created.Size(size), 0);
  EXPECT_EQ(size, 0u);
  File other;
  // CreateMode::New refuses a name that exists, with 5.
  EXPECT_EQ(File::Create(dir.file("t.dbf"), ShareMode::Exclusive, CreateMode::New, other), 5);
  EXPECT_EQ(File::Create(dir.file("New.dbf"), ShareMode::DenyNone, CreateMode::New, other), 0);
  EXPECT_EQ(other.Path(), dir.file("New.dbf"));
}

TEST_F(FileLayer, ReadsAndWrites) {
  File f;
  ASSERT_EQ(OpenT(f, ShareMode::Exclusive), 0);
  char buf[8] = {};
  EXPECT_EQ(f.ReadAt(2, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "234");
  // Only two bytes lie past offset 8, so asking for three answers 100; ReadAtMost instead reports
  // how many it got.
  EXPECT_EQ(f.ReadAt(8, buf, 3), 100);  // short read
  std::size_t got = 0;
  EXPECT_EQ(f.ReadAtMost(8, buf, 8, got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(f.WriteAt(12, "xy", 2), 0);  // past the end: a hole of zeros
  EXPECT_EQ(f.Flush(), 0);
  // Bytes 10 and 11 read back as zeros.
  EXPECT_EQ(dir.read("t.dbf"), std::string("0123456789\0\0xy", 14));
  EXPECT_EQ(f.Truncate(4), 0);
  uint64_t size = 0;
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 4u);

  File r;
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Close(), 0);  // nothing left to close
  ASSERT_EQ(OpenT(r, ShareMode::DenyNone, OpenAccess::Read), 0);
  // A read-only open refuses writes and truncation with 5.
  EXPECT_EQ(r.WriteAt(0, "z", 1), 5);
  EXPECT_EQ(r.Truncate(0), 5);
  File closed;
  // Reading a File never opened answers 6.
  EXPECT_EQ(closed.ReadAt(0, buf, 1), 6);
  // A close that fails answers its number (here: a descriptor already gone).
  ASSERT_EQ(::close(r.Descriptor()), 0);
  EXPECT_EQ(r.Close(), 6);
  // Even a failed close leaves the File closed.
  EXPECT_FALSE(r.IsOpen());
}

TEST_F(FileLayer, ExistingFilesAreFoundInAnotherLetterCase) {
  dir.write("GENERAL.DBF", "g");
  File f;
  // Open finds GENERAL.DBF though asked for General.dbf, and Path reports the name found on disk.
  ASSERT_EQ(File::Open(dir.file("General.dbf"), OpenAccess::Read, ShareMode::DenyNone, f), 0);
  EXPECT_EQ(f.Path(), dir.file("GENERAL.DBF"));
  EXPECT_EQ(ResolveExistingPath(dir.file("general.DBF")), dir.file("GENERAL.DBF"));
  // With no match in any letter case the path comes back unchanged.
  EXPECT_EQ(ResolveExistingPath(dir.file("other.dbf")), dir.file("other.dbf"));
  // The exact name wins when both exist.
  dir.write("general.dbf", "h");
  EXPECT_EQ(ResolveExistingPath(dir.file("general.dbf")), dir.file("general.dbf"));
}

TEST_F(FileLayer, OpenFailuresUseDosNumbers) {
  File f;
  EXPECT_EQ(File::Open(dir.file("missing.dbf"), OpenAccess::Read, ShareMode::DenyNone, f), 2);
  // A path that runs through a regular file answers 3.
  EXPECT_EQ(File::Open(dir.file("t.dbf/x"), OpenAccess::Read, ShareMode::DenyNone, f), 3);
  // Opening a directory answers 5.
  EXPECT_EQ(File::Open(dir.path(), OpenAccess::Read, ShareMode::DenyNone, f), 5);
  std::string tooLong = dir.path() + "/" + std::string(5000, 'a');
  // A 5000-character name answers 3, from Open and Create alike.
  EXPECT_EQ(File::Open(tooLong, OpenAccess::Read, ShareMode::DenyNone, f), 3);
  EXPECT_EQ(File::Create(tooLong, ShareMode::DenyNone, CreateMode::New, f), 3);
  EXPECT_FALSE(f.IsOpen());
}

TEST_F(FileLayer, EraseUnusedKeepsFilesInUse) {
  File held;
  ASSERT_EQ(OpenT(held, ShareMode::DenyNone, OpenAccess::Read), 0);
  // A file open anywhere is not erased: 32, and its content stays.
  EXPECT_EQ(EraseUnused(dir.file("t.dbf")), 32);
  EXPECT_EQ(dir.read("t.dbf"), "0123456789");
  held.Close();
  EXPECT_EQ(EraseUnused(dir.file("T.DBF")), 0);  // found in another letter case
  // Already gone: 2.
  EXPECT_EQ(EraseUnused(dir.file("t.dbf")), 2);
}

TEST_F(FileLayer, RenamesReplaceOnlyWhenAsked) {
  dir.write("new", "N");
  dir.write("old", "O");
  EXPECT_TRUE(PathExists(dir.file("t.dbf")));
  EXPECT_FALSE(PathExists(dir.file("T.DBF")));  // the exact name only
  // Existing::Keep refuses an existing target with 5 and touches neither file.
  EXPECT_EQ(RenameFile(dir.file("new"), dir.file("old"), Existing::Keep), 5);
  EXPECT_EQ(dir.read("old"), "O");
  EXPECT_EQ(dir.read("new"), "N");
  EXPECT_EQ(RenameFile(dir.file("new"), dir.file("placed"), Existing::Keep), 0);
  EXPECT_FALSE(PathExists(dir.file("new")));
  EXPECT_EQ(RenameFile(dir.file("placed"), dir.file("old"), Existing::Replace), 0);
  EXPECT_EQ(dir.read("old"), "N");
  // A missing source answers 2.
  EXPECT_EQ(RenameFile(dir.file("missing"), dir.file("x"), Existing::Keep), 2);
}

TEST_F(FileLayer, TempFilesAndFreeSpace) {
  std::string path;
  {
    // ScopedEnv sets TMPDIR for this block only.
    testing_support::ScopedEnv env;
    env.Set("TMPDIR", dir.path());
    EXPECT_EQ(CreateTempFile("XBP", path), 0);
  }
  // rfind at position 0 is a starts-with test: the file lies in TMPDIR and its name begins with
  // the prefix.
  EXPECT_EQ(path.rfind(dir.path() + "/XBP", 0), 0u);
  uint64_t bytes = 0;
  EXPECT_TRUE(FreeBytes(dir.path(), bytes));
  EXPECT_GT(bytes, 0u);
  // A path that does not exist answers false.
  EXPECT_FALSE(FreeBytes(dir.file("no/such"), bytes));
}

}  // namespace
}  // namespace platform
