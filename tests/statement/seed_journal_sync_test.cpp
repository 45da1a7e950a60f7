// The journal of the expense seeds against a power cut.  This program puts
// its own write(), pwrite(), fdatasync(), fsync() and rename() in front of
// the C library's and records, in order, each of them on the files of the data
// folder and on the folder itself while a new matter is seeded.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "statement/sections.h"
#include "tests/support/engine_test.h"
#include "tests/support/fd_path.h"
#include "tests/support/real_call.h"
#include "tests/support/temp_dir.h"

namespace {

// One call that completed: a write, a sync, or a rename from `path` to `to`.
struct DiskEvent {
  enum Kind { Write, Sync, Rename } kind;
  std::string path;
  std::string to;
};

// Calls are recorded only while `recordIn` names a folder, and only for it
// and the files in it.
std::string recordIn;
std::vector<DiskEvent> events;

bool Recorded(const std::string& path) {
  return !recordIn.empty() && (path == recordIn || path.rfind(recordIn + "/", 0) == 0);
}

void Record(DiskEvent::Kind kind, int fd) {
  if (recordIn.empty()) return;
  std::string path = testing_support::FdPath(fd);
  if (Recorded(path)) events.push_back({kind, std::move(path), {}});
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
  static const auto real = testing_support::RealCall<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t written = real(fd, buffer, n);
  if (written > 0) Record(DiskEvent::Write, fd);
  return written;
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  static const auto real = testing_support::RealCall<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t written = real(fd, buffer, n, offset);
  if (written > 0) Record(DiskEvent::Write, fd);
  return written;
}

extern "C" int fdatasync(int fd) {
  static const auto real = testing_support::RealCall<int (*)(int)>("fdatasync");
  const int rc = real(fd);
  if (rc == 0) Record(DiskEvent::Sync, fd);
  return rc;
}

extern "C" int fsync(int fd) {
  static const auto real = testing_support::RealCall<int (*)(int)>("fsync");
  const int rc = real(fd);
  if (rc == 0) Record(DiskEvent::Sync, fd);
  return rc;
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = testing_support::RealCall<int (*)(const char*, const char*)>("rename");
  const int rc = real(from, to);
  if (rc == 0 && Recorded(from)) events.push_back({DiskEvent::Rename, from, to});
  return rc;
}

namespace {

class SeedJournalSyncTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    recordIn.clear();
    events.clear();
    testing_support::EngineTest::TearDown();
  }
  testing_support::TempDir dir;
};

// The first event of that kind on `path` at or after `from`; -1 for none.
int Find(DiskEvent::Kind kind, const std::string& path, int from = 0) {
  for (int i = from; i < static_cast<int>(events.size()); ++i)
    if (events[i].kind == kind && events[i].path == path) return i;
  return -1;
}

// Before the seed of a new matter writes a row, its journal entry is on the
// disk: the journal's new copy is written and synced, then renamed into
// place, then the folder is synced, and only then is the table (or its
// index) written.
TEST_F(SeedJournalSyncTest, TheJournalEntryIsOnTheDiskBeforeTheFirstRow) {
  const std::string data = dir.path() + "/";
  statement::ExpensesTable table;
  table.OpenIn(data);
  const std::string journal = statement::SeedJournalPath(table.DbfFileName());
  recordIn = dir.path();
  ASSERT_EQ(table.SeedDefaults("Smith"), 106);
  recordIn.clear();
  table.Close();

  // The new copy is the file renamed to the journal's name.
  int renamed = -1;
  for (int i = 0; i < static_cast<int>(events.size()) && renamed < 0; ++i)
    if (events[i].kind == DiskEvent::Rename && events[i].to == journal) renamed = i;
  ASSERT_GE(renamed, 0) << "no new copy was renamed to the journal";
  const std::string fresh = events[renamed].path;
  const int written = Find(DiskEvent::Write, fresh);
  ASSERT_GE(written, 0) << "the journal's new copy was not written";
  const int synced = Find(DiskEvent::Sync, fresh, written);
  ASSERT_GT(synced, written) << "the journal's new copy was not synced";
  EXPECT_GT(renamed, synced) << "renamed before it was synced";
  // No write of the copy after its sync.
  for (int i = synced; i < renamed; ++i) EXPECT_FALSE(events[i].kind == DiskEvent::Write && events[i].path == fresh);
  const int folderSynced = Find(DiskEvent::Sync, dir.path(), renamed);
  ASSERT_GT(folderSynced, renamed) << "the folder was not synced after the rename";
  // Every write of the table and its index comes after.
  for (int i = 0; i < folderSynced; ++i)
    EXPECT_FALSE(events[i].kind == DiskEvent::Write && events[i].path != fresh)
        << events[i].path << " written before the journal was on the disk";
  EXPECT_GE(std::count_if(events.begin(), events.end(),
                          [&](const DiskEvent& e) { return e.kind == DiskEvent::Write && e.path == table.DbfFileName(); }),
            106);
}

}  // namespace
