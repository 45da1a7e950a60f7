// Power cuts while a workstation keeps an index current.  This program puts
// its own pwrite(), ftruncate(), fdatasync() and fsync() in front of the C
// library's and records every write of the engine to the table and index
// files, and every completed sync.  From the record it builds the disk
// states a power cut can leave: the cut falls after some write; of the writes
// before it, those a completed sync of their file made durable are kept, and
// each later one is kept or lost at random (an index write also sector by
// sector).  Each state is opened as the next workstation opens it, and must
// be exact (every tag lists exactly the table's records in key order),
// rebuilt to exact, or refused with a message; never opened with a tag that
// misses or misplaces a row.  A table without index must read the first rows
// written, and the mark a write leaves unsynced is answered by a rebuild only
// when nobody who wrote can still answer for it.  The syncs of a chosen
// file can be made to fail, as on a disk that cannot take the pages.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "tests/support/failing_syncs.h"
#include "tests/support/fd_path.h"
#include "tests/support/other_process.h"
#include "tests/support/real_call.h"
#include "tests/xbase/mdx/mdx_fixture.h"
#include "xbase/mdx/repair.h"

namespace {

// One recorded call: a write of `bytes` at `offset`, a truncation to
// `offset`, or a completed sync, of the file `path`.
struct DiskEvent {
  enum Kind { Write, Truncate, Sync } kind;
  std::string path;
  uint64_t offset = 0;
  std::string bytes;
};

// Calls are recorded only while `recordIn` names a folder, and only for
// files in it.
std::string recordIn;
std::vector<DiskEvent> events;

std::string RecordedPath(int fd) {
  if (recordIn.empty()) return {};
  std::string path = testing_support::FdPath(fd);
  if (path.rfind(recordIn + "/", 0) != 0) return {};
  // The semaphore file holds counts that the next LOGIN clears whatever
  // they are; what matters is the table and its index.
  if (path.size() > 4 && path.substr(path.size() - 4) == ".@S@") return {};
  return path;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  static const auto real = testing_support::RealCall<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t written = real(fd, buffer, n, offset);
  if (written > 0)
    if (std::string path = RecordedPath(fd); !path.empty())
      events.push_back({DiskEvent::Write, std::move(path), static_cast<uint64_t>(offset),
                        std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(written))});
  return written;
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto real = testing_support::RealCall<int (*)(int, off_t)>("ftruncate");
  const int rc = real(fd, length);
  if (rc == 0)
    if (std::string path = RecordedPath(fd); !path.empty())
      events.push_back({DiskEvent::Truncate, std::move(path), static_cast<uint64_t>(length), {}});
  return rc;
}

namespace {

int RecordSync(int rc, int fd) {
  if (rc == 0)
    if (std::string path = RecordedPath(fd); !path.empty()) events.push_back({DiskEvent::Sync, std::move(path), 0, {}});
  return rc;
}

bool SyncFails(int fd) {
  const int error = testing_support::SyncFailureFor(fd);
  if (error != 0) errno = error;
  return error != 0;
}

}  // namespace

extern "C" int fdatasync(int fd) {
  static const auto real = testing_support::RealCall<int (*)(int)>("fdatasync");
  if (SyncFails(fd)) return -1;
  return RecordSync(real(fd), fd);
}

extern "C" int fsync(int fd) {
  static const auto real = testing_support::RealCall<int (*)(int)>("fsync");
  if (SyncFails(fd)) return -1;
  return RecordSync(real(fd), fd);
}

namespace xbase {
namespace {

using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

namespace fs = std::filesystem;

// The files of a folder by name, with their bytes.
using Folder = std::map<std::string, std::string>;

Folder ReadFolder(const std::string& path) {
  Folder files;
  for (const auto& entry : fs::directory_iterator(path)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".@S@") continue;
    std::FILE* f = std::fopen(entry.path().c_str(), "rb");
    std::string bytes;
    char chunk[65536];
    for (std::size_t got; f != nullptr && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, got);
    if (f != nullptr) std::fclose(f);
    files[name] = std::move(bytes);
  }
  return files;
}

// What the disk holds after a cut that lets the first `cut` events happen:
// every event of a file up to its last completed sync before the cut, and
// each later one with probability one half.  A write to an index file that
// is not yet durable may also reach the disk in part: each of its 512-byte
// disk sectors is kept or lost on its own.  (Table records are kept or lost
// whole: a row torn across two sectors is a loss the tags cannot tell.)
Folder StateAfterCut(const Folder& before, const std::vector<DiskEvent>& recorded, std::size_t cut,
                     std::mt19937& random) {
  std::map<std::string, std::size_t> durableUpTo;
  for (std::size_t i = 0; i < cut; ++i)
    if (recorded[i].kind == DiskEvent::Sync) durableUpTo[recorded[i].path] = i;
  Folder after = before;
  auto put = [&](std::string& bytes, uint64_t at, std::string_view part) {
    if (bytes.size() < at + part.size()) bytes.resize(at + part.size(), '\0');
    bytes.replace(at, part.size(), part);
  };
  for (std::size_t i = 0; i < cut; ++i) {
    const DiskEvent& e = recorded[i];
    const std::string name = fs::path(e.path).filename().string();
    const auto synced = durableUpTo.find(e.path);
    const bool durable = synced != durableUpTo.end() && i < synced->second;
    if (e.kind == DiskEvent::Sync || (!durable && random() % 2 == 0)) continue;
    std::string& bytes = after[name];
    if (e.kind == DiskEvent::Truncate) {
      bytes.resize(e.offset);
      continue;
    }
    const bool torn = !durable && name.size() > 4 && name.substr(name.size() - 4) == ".MDX" && random() % 2 == 0;
    if (!torn) {
      put(bytes, e.offset, e.bytes);
      continue;
    }
    for (uint64_t at = e.offset; at < e.offset + e.bytes.size();) {
      const uint64_t end = std::min<uint64_t>((at / 512 + 1) * 512, e.offset + e.bytes.size());
      if (random() % 2 == 0) put(bytes, at, std::string_view(e.bytes).substr(at - e.offset, end - at));
      at = end;
    }
  }
  return after;
}

// A power cut starts the system again: an index file's unsynced mark then
// carries the boot tag of an earlier start.
void StartedAgain(Folder& state) {
  auto mdx = state.find("K.MDX");
  if (mdx == state.end() || mdx->second.size() < mdx::kHdrUpdateBoot + 4) return;
  const uint32_t earlier = platform::BootTag() ^ 0x5A5A5A5Au;
  for (int i = 0; i < 4; ++i) mdx->second[mdx::kHdrUpdateBoot + i] = static_cast<char>((earlier >> (8 * i)) & 0xFF);
}

// Whether the index file lists the tag.
bool ListsTag(const std::string& mdx, const std::string& tag) {
  if (mdx.size() < mdx::kHeaderBytes) return false;
  const int count = static_cast<uint8_t>(mdx[mdx::kHdrTagCount]);
  for (int n = 1; n <= std::min(count, mdx::kMaxTags); ++n)
    if (mdx.compare(mdx::kTagTableOffset + mdx::kEntryBytes * n + mdx::kEntName, tag.size() + 1,
                    std::string(tag.c_str(), tag.size() + 1)) == 0)
      return true;
  return false;
}

struct Outcomes {
  int exact = 0;
  int rebuilt = 0;
  int refused = 0;
  int wrong = 0;
  int tagsMissing = 0;  // states of an index being made that list only some of its tags
  std::vector<std::string> examples;  // of wrong ones
};

class PowerCutTest : public testing_support::MdxTest {
 protected:
  void TearDown() override {
    recordIn.clear();
    testing_support::FailSyncs({}, 0);
    MdxTest::TearDown();
  }

  std::string table() const { return dir.file("K.DBF"); }
  std::string checked(const std::string& name) const { return check.file(name); }

  // K.DBF with rows N001.. and the tags BYNAME and POS (NAME FOR AMT > 0).
  void MakeKeyTable(int rows) { testing_support::MakeKeyTable(table(), rows); }
  static std::string Name(int i) { return testing_support::KeyName(i); }
  static bool ChangeRow(int32_t record, const std::string& name, int amt) {
    return testing_support::ChangeKeyRow(record, name, amt);
  }

  // Runs `work` on the table (shared, or exclusive) with its index, from the
  // open to the close, and records every write it makes.
  void Record(const std::function<void()>& work, bool exclusive, const std::string& path = {}, bool indexed = true) {
    before = ReadFolder(dir.path());
    events.clear();
    recordIn = fs::canonical(dir.path()).string();
    UseTable(path.empty() ? table() : path, UseOptions().Exclusive(exclusive));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    if (indexed) {
      ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    }
    work();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    CloseIndexes();
    CloseAll();
    recordIn.clear();
    ASSERT_FALSE(events.empty());
  }

  // Opens a state in the check folder as the next workstation does and
  // tells what became of it.  `made`: the run makes the index, and a state
  // may list only some of its tags (asking for a missing one is an error,
  // never a wrong walk).
  void Judge(const Folder& state, Outcomes& outcomes, const std::string& what, bool made) {
    for (const auto& entry : fs::directory_iterator(check.path())) fs::remove(entry.path());
    for (const auto& [name, bytes] : state) check.write(name, bytes);
    ClearError();
    bool opened = false;
    std::string message;
    try {
      UseTable(checked("K.DBF"));
      opened = EngineError.number == 0 && SetIndexTo("");
      if (!opened) message = GetErrorMessage();
    } catch (const std::exception& e) {
      message = e.what();
    }
    if (!opened) {
      EXPECT_NE(message.find("K.MDX"), std::string::npos) << what << ": refused without naming the index: " << message;
      ++outcomes.refused;
      CloseIndexes();
      CloseAll();
      return;
    }
    const std::vector<std::string> rows = NamesOnDisk(RecCount());
    CloseIndexes();
    CloseAll();
    std::vector<TagEntry> all, positive;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TagEntry entry{testing_support::CharKey(rows[i].substr(0, 100), 100), static_cast<uint32_t>(i + 1)};
      all.push_back(entry);
      if (std::atoi(rows[i].substr(100).c_str()) > 0) positive.push_back(entry);
    }
    bool exact = true;
    std::string problems;
    const std::string mdxBytes = check.read("K.MDX");
    for (auto& [tag, expected] : {std::pair{std::string("BYNAME"), all}, std::pair{std::string("POS"), positive}}) {
      if (made && !ListsTag(mdxBytes, tag)) {
        ++outcomes.tagsMissing;
        continue;
      }
      std::vector<TagEntry> sorted = expected;
      std::stable_sort(sorted.begin(), sorted.end(), [](const TagEntry& a, const TagEntry& b) { return a.key < b.key; });
      const TagReport report = ValidateTag(checked("K.MDX"), tag, sorted);
      if (!report.Sound() || report.entries != sorted) {
        exact = false;
        problems += " " + tag + ": " + std::to_string(report.entries.size()) + " entries for " +
                    std::to_string(sorted.size()) + (report.Sound() ? "" : " " + report.Problems());
      }
    }
    if (!exact) {
      ++outcomes.wrong;
      if (outcomes.examples.size() < 3) outcomes.examples.push_back(what + problems);
    } else if (mdxBytes != state.at("K.MDX")) {
      ++outcomes.rebuilt;
    } else {
      ++outcomes.exact;
    }
  }

  // The records of the check folder's table as the file holds them (the
  // first `count`), each as its NAME and AMT text.
  std::vector<std::string> NamesOnDisk(int32_t count) const {
    std::vector<std::string> rows = testing_support::ReadRecords(checked("K.DBF"), count);
    for (std::string& row : rows) row.erase(0, 1);
    return rows;
  }

  // `states` random cuts of the recorded run, each judged.
  Outcomes JudgeCuts(int states, unsigned seed, bool made) {
    std::mt19937 random(seed);
    Outcomes outcomes;
    for (int n = 0; n < states; ++n) {
      const std::size_t cut = random() % (events.size() + 1);
      Folder state = StateAfterCut(before, events, cut, random);
      StartedAgain(state);
      Judge(state, outcomes, "cut after event " + std::to_string(cut) + " of " + std::to_string(events.size()), made);
    }
    return outcomes;
  }

  Folder before;
  testing_support::TempDir check;
};

struct Scenario {
  const char* name;
  int rows;
  std::function<void()> work;
  bool marked = false;  // the index is left marked before the run, which rebuilds it when it opens
  bool exclusive = false;
  bool made = false;  // the run makes the index (there is none before)
};

TEST_F(PowerCutTest, EveryStateAPowerCutLeavesOpensExactRebuiltOrRefused) {
  const Scenario scenarios[] = {
      {"one append", 9, [] { EXPECT_TRUE(testing_support::AppendNamed("N000", 1)); }},
      {"one key change", 9, [] { EXPECT_TRUE(ChangeRow(3, "N100", 1)); }},
      {"30 appends with page splits", 9,
       [] {
         for (int i = 0; i < 30; ++i)
           EXPECT_TRUE(testing_support::AppendNamed("M" + std::to_string((i * 7) % 30 + 100), i % 3));
       }},
      {"10 mixed operations", 20,
       [] {
         std::mt19937 random(11);
         for (int i = 0; i < 10; ++i) {
           const std::string name = "X" + std::to_string(random() % 100);
           switch (random() % 3) {
             case 0: EXPECT_TRUE(testing_support::AppendNamed(name, static_cast<int>(random() % 2))); break;
             case 1: EXPECT_TRUE(ChangeRow(1 + static_cast<int32_t>(random() % 20), name, 1)); break;
             default: EXPECT_TRUE(ChangeRow(1 + static_cast<int32_t>(random() % 20), name, 0)); break;
           }
         }
       }},
      {"a rebuild at open over 40 rows", 40, [] {}, true},
      {"30 appends in exclusive use", 9,
       [] {
         for (int i = 0; i < 30; ++i)
           EXPECT_TRUE(testing_support::AppendNamed("E" + std::to_string((i * 11) % 30 + 100), i % 2));
       },
       false, true},
      {"making the index over 40 rows", 40,
       [] {
         EXPECT_TRUE(MakeIndex(
             {testing_support::Tag("BYNAME", "NAME"), testing_support::Tag("POS", "NAME", "AMT > 0")}, ""))
             << GetErrorMessage();
       },
       false, true, true},
      {"making the index over 40 rows with a tag that fails", 40,
       [] {
         EXPECT_FALSE(MakeIndex({testing_support::Tag("BYNAME", "NAME"), testing_support::Tag("POS", "NAME", "AMT > 0"),
                                 testing_support::Tag("BAD", "NOSUCHFIELD")},
                                ""));
         ClearError();
       },
       false, true, true},
  };
  int total = 0, wrong = 0;
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    MakeKeyTable(scenario.rows);
    if (scenario.made) fs::remove(dir.file("K.MDX"));
    if (scenario.marked) {
      std::string bytes = dir.read("K.MDX");
      testing_support::PutLE32(bytes, mdx::kHdrUpdateMark, mdx::kUpdateMarkSet);
      dir.write("K.MDX", bytes);
    }
    Record(scenario.work, scenario.exclusive, table(), !scenario.made);
    const Outcomes outcomes = JudgeCuts(300, 40, scenario.made);
    std::printf("%s: %zu writes; of 300 states %d exact, %d rebuilt, %d refused, %d wrong (%d tags missing)\n",
                scenario.name, events.size(), outcomes.exact, outcomes.rebuilt, outcomes.refused, outcomes.wrong,
                outcomes.tagsMissing);
    for (const std::string& example : outcomes.examples) std::printf("  wrong: %s\n", example.c_str());
    total += 300;
    wrong += outcomes.wrong;
    EXPECT_EQ(outcomes.wrong, 0) << scenario.name;
    // An index that was whole before the run is never refused: every cut
    // leaves it exact or rebuilt.
    if (!scenario.made) {
      EXPECT_EQ(outcomes.refused, 0) << scenario.name;
    }
  }
  std::printf("%d of %d states wrong\n", wrong, total);
}

// A table without an index: its appends are not synced, so a power cut may
// take the last of them, but the rows read after it are always the first
// rows written, never a record the disk lost read as a row.
TEST_F(PowerCutTest, ATableWithoutIndexReadsTheFirstRowsWrittenAfterAPowerCut) {
  std::vector<std::string> written;
  std::vector<std::string> texts;
  for (int i = 1; i <= 3; ++i) {
    written.push_back(Name(i));
    texts.push_back(testing_support::PaddedKey(Name(i)) + "    1");
  }
  const std::string path = dir.file("U.DBF");
  ASSERT_TRUE(testing_support::MakeTable(path, {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, texts));
  for (int i = 0; i < 8; ++i) written.push_back("U" + std::to_string(i));
  Record(
      [&] {
        for (std::size_t i = 3; i < written.size(); ++i) EXPECT_TRUE(testing_support::AppendNamed(written[i], 1));
      },
      false, path, false);
  std::mt19937 random(41);
  int wrong = 0;
  for (int n = 0; n < 300; ++n) {
    const std::size_t cut = random() % (events.size() + 1);
    const Folder state = StateAfterCut(before, events, cut, random);
    for (const auto& entry : fs::directory_iterator(check.path())) fs::remove(entry.path());
    for (const auto& [name, bytes] : state) check.write(name, bytes);
    UseTable(checked("U.DBF"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    std::vector<std::string> rows;
    for (int32_t r = 1; r <= RecCount(); ++r) {
      GO(r);
      rows.push_back(TrimRightStr(CurrentDbfArea()->Converted->Text(0)));
    }
    CloseAll();
    const bool prefix = rows.size() >= 3 && rows.size() <= written.size() &&
                        std::equal(rows.begin(), rows.end(), written.begin());
    if (!prefix) ++wrong;
    EXPECT_TRUE(prefix) << "cut after event " << cut << " of " << events.size() << ": " << rows.size() << " rows";
  }
  std::printf("table without index: %zu writes; %d of 300 states read rows that were not written\n", events.size(),
              wrong);
}

// The mark of K.MDX as written by an earlier start of the system, changed
// in place.
void MarkFromEarlierStart(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const uint32_t earlier = platform::BootTag() ^ 0x5A5A5A5Au;
  char bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((earlier >> (8 * i)) & 0xFF);
  file.seekp(static_cast<std::streamoff>(mdx::kHdrUpdateBoot));
  file.write(bytes, sizeof bytes);
}

// An unsynced mark is answered by who wrote it: a workstation that died
// without a power cut left its writes in the system's cache, so the next
// one opens the index as it is (and so does a reader that cannot write);
// after a power cut (the mark written before the system last started) the
// next one rebuilds, unless the workstation that wrote is still at work.
TEST_F(PowerCutTest, AnUnsyncedMarkIsRebuiltOnlyAfterAPowerCutWithNobodyAtWork) {
  using testing_support::LE32At;
  MakeKeyTable(9);
  auto appendRow = [this](const std::string& name) {
    UseTable(table());
    return EngineError.number == 0 && SetIndexTo("") && testing_support::AppendNamed(name, 1);
  };
  auto openShared = [this] {
    UseTable(table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
  };
  auto mark = [this] { return LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark); };

  // Died without closing, no power cut.
  testing_support::ChildProcess died([&] { return appendRow("N000") ? 0 : 1; });
  ASSERT_EQ(died.Wait(), 0);
  ASSERT_EQ(mark(), mdx::kUpdateMarkUnsynced);
  const std::string left = dir.read("K.MDX");
  OpenModeOverride = kModeReadDenyNone;
  openShared();
  OpenModeOverride = kNoOpenModeOverride;
  EXPECT_TRUE(Find("N000"));
  CloseIndexes();
  CloseAll();
  EXPECT_EQ(dir.read("K.MDX"), left) << "a reader writes nothing";
  openShared();
  EXPECT_EQ(mark(), mdx::kUpdateMarkUnsynced) << "not rebuilt";
  CloseIndexes();
  CloseAll();
  EXPECT_EQ(mark(), 0u) << "the last one out syncs and clears the mark";

  // A power cut that the writer outlived cannot be; its mark from an
  // earlier start stands for writes it still answers for.
  testing_support::OtherProcess writer([&] { return appendRow("N100"); });
  ASSERT_TRUE(writer.Ready());
  MarkFromEarlierStart(dir.file("K.MDX"));
  openShared();
  EXPECT_EQ(mark(), mdx::kUpdateMarkUnsynced) << "not rebuilt while the writer is at work";
  EXPECT_TRUE(Find("N100"));
  CloseIndexes();
  CloseAll();
  writer.Release();

  // After a power cut nobody is at work: the next open rebuilds.
  testing_support::ChildProcess cut([&] { return appendRow("N200") ? 0 : 1; });
  ASSERT_EQ(cut.Wait(), 0);
  ASSERT_EQ(mark(), mdx::kUpdateMarkUnsynced);
  MarkFromEarlierStart(dir.file("K.MDX"));
  openShared();
  EXPECT_EQ(mark(), 0u) << "rebuilt, synced and cleared";
  EXPECT_TRUE(Find("N200"));
  CloseIndexes();
  CloseAll();
  const TagReport report = ValidateTag(dir.file("K.MDX"), "BYNAME");
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.entries.size(), 12u);
}

// Each workstation that wrote syncs its own writes when it closes the
// table, but only the last one out of those that wrote clears the mark:
// until then another one's writes may be in its own system's cache, beyond
// the reach of this one's sync.  A workstation that only read holds nobody
// back.
TEST_F(PowerCutTest, OnlyTheLastWorkstationOutThatWroteClearsTheMark) {
  using testing_support::LE32At;
  auto mark = [this] { return LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark); };
  auto synced = [](const std::string& name) {
    return std::any_of(events.begin(), events.end(), [&name](const DiskEvent& e) {
      return e.kind == DiskEvent::Sync && fs::path(e.path).filename() == name;
    });
  };
  for (const bool otherWrote : {true, false}) {
    SCOPED_TRACE(otherWrote ? "the other workstation wrote" : "the other workstation only read");
    MakeKeyTable(9);
    const std::string path = table();
    testing_support::OtherProcess other(
        [path, otherWrote] {
          UseTable(path);
          if (EngineError.number != 0 || !SetIndexTo("")) return false;
          return otherWrote ? testing_support::AppendNamed("N100", 1) : Find("N003");
        },
        [] {
          CloseIndexes();
          CloseAll();
          return EngineError.number == 0 ? 0 : 1;
        });
    ASSERT_TRUE(other.Ready());
    UseTable(table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    ASSERT_TRUE(testing_support::AppendNamed("N200", 1));
    ASSERT_EQ(mark(), mdx::kUpdateMarkUnsynced);
    events.clear();
    recordIn = fs::canonical(dir.path()).string();
    CloseIndexes();
    CloseAll();
    recordIn.clear();
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_TRUE(synced("K.DBF") && synced("K.MDX")) << "its own writes are synced";
    EXPECT_EQ(mark(), otherWrote ? mdx::kUpdateMarkUnsynced : 0u);
    EXPECT_EQ(other.Release(), 0);
    EXPECT_EQ(mark(), 0u) << "the last one out clears the mark";
    const TagReport report = ValidateTag(dir.file("K.MDX"), "BYNAME");
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries.size(), otherWrote ? 11u : 10u);
  }
}

// Two workstations that wrote close at once: the first syncs while the
// other still holds its byte and leaves the mark unsynced; the other syncs
// while the first still has the index open.  The first no longer holds
// back anybody once its writes are synced, so the other clears the mark,
// and no later opening rebuilds for nothing.
TEST_F(PowerCutTest, TwoWritersClosingAtOnceLeaveTheMarkCleared) {
  using testing_support::LE32At;
  MakeKeyTable(9);
  const std::string path = table();
  testing_support::OtherProcess other(
      [path] {
        UseTable(path);
        return EngineError.number == 0 && SetIndexTo("") && testing_support::AppendNamed("N100", 1);
      },
      [] {
        CloseIndexes();
        CloseAll();
        return EngineError.number == 0 ? 0 : 1;
      });
  ASSERT_TRUE(other.Ready());
  UseTable(path);
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
  ASSERT_TRUE(testing_support::AppendNamed("N200", 1));
  // The first step of this workstation's close: its writes are synced.
  ASSERT_TRUE(SyncIndexWrites()) << GetErrorMessage();
  EXPECT_EQ(LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), mdx::kUpdateMarkUnsynced);
  // The other closes before this one's index file is closed.
  EXPECT_EQ(other.Release(), 0);
  EXPECT_EQ(LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), 0u);
  CloseIndexes();
  CloseAll();
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), 0u);
  const TagReport report = ValidateTag(dir.file("K.MDX"), "BYNAME");
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.entries.size(), 11u);
}

// A sync that fails when the table is closed may leave the system without
// pages that were written: the caller gets the engine's error naming the
// index, and the mark is left set, so that the next open rebuilds every tag,
// in this start of the system too.  Here the system dropped the index's
// unsynced pages: the file holds its pages from before the write, with the
// mark the close left.
TEST_F(PowerCutTest, ASyncThatFailsAtCloseIsReportedAndTheNextOpenRebuilds) {
  using testing_support::LE32At;
  for (const char* failing : {"K.DBF", "K.MDX"}) {
    SCOPED_TRACE(std::string("the sync of ") + failing + " fails");
    MakeKeyTable(9);
    std::string pages = dir.read("K.MDX");
    UseTable(table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    ASSERT_TRUE(testing_support::AppendNamed("N000", 1));
    testing_support::FailSyncs(std::string("/") + failing, EIO);
    CloseArea();
    testing_support::FailSyncs({}, 0);
    EXPECT_EQ(EngineError.number, 31) << GetErrorMessage();
    EXPECT_NE(GetErrorMessage().find("K.MDX"), std::string::npos) << GetErrorMessage();
    const std::string left = dir.read("K.MDX");
    EXPECT_EQ(LE32At(left, mdx::kHdrUpdateMark), mdx::kUpdateMarkSet);
    pages.replace(mdx::kHdrUpdateMark, mdx::kHdrUpdateBoot + 4 - mdx::kHdrUpdateMark,
                  left.substr(mdx::kHdrUpdateMark, mdx::kHdrUpdateBoot + 4 - mdx::kHdrUpdateMark));
    dir.write("K.MDX", pages);
    ClearError();
    UseTable(table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    EXPECT_TRUE(Find("N000")) << "rebuilt with the row the dropped pages held";
    CloseArea();
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), 0u);
    const TagReport report = ValidateTag(dir.file("K.MDX"), "BYNAME");
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries.size(), 10u);
  }
}

}  // namespace
}  // namespace xbase
