// Four processes share one indexed table the way four workstations share a
// data folder, each appending, changing keys and notes, deleting, seeking
// and walking at once, while further workstations that write as well are
// killed at random moments and in the middle of their record writes.  Every
// workstation logs each write it saw succeed; afterwards the table holds
// every one of them (the latest of each row), writes in flight at a kill
// either way, and the tags hold exactly the table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"
#include "tests/xbase/memo/memo_test_support.h"

namespace xbase {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TagReport;
using testing_support::ValidateTag;

constexpr int kProcesses = 4;
constexpr int kFirstRows = 40;

// Operations per process; the sanitizer run may ask for fewer.
int OperationsPerProcess() {
  const char* value = std::getenv("KESTRANE_STRESS_OPERATIONS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 2500;
}

std::string IdText(const std::string& prefix, int serial) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%07d", prefix.c_str(), serial);
  return text;
}

// The note a row with that ID carries in its memo.
std::string NoteOf(const std::string& id) { return "note of " + id; }

// One workstation's writes, a line each, appended with write(2) as they
// happen: "I <kind> <record> <id> <deleted>" before a call that writes (the
// record 0 for an append), "A ..." the same once the call returned without
// an error.  A kill loses nothing written so; the test makes no power cut.
class WriteLog {
 public:
  explicit WriteLog(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600)) {}
  ~WriteLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLog(const WriteLog&) = delete;
  WriteLog& operator=(const WriteLog&) = delete;
  void Intent(char kind, int32_t record, const std::string& id, bool deleted) { Line('I', kind, record, id, deleted); }
  void Acknowledged(char kind, int32_t record, const std::string& id, bool deleted) {
    Line('A', kind, record, id, deleted);
  }

 private:
  void Line(char what, char kind, int32_t record, const std::string& id, bool deleted) {
    const std::string line = std::string(1, what) + ' ' + kind + ' ' + std::to_string(record) + ' ' + id + ' ' +
                             (deleted ? '1' : '0') + '\n';
    if (fd_ < 0 || ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  }
  int fd_;
};

// A row as the logs describe it.
struct LoggedRow {
  std::string id;
  bool deleted = false;
};

// What the logs of all workstations say the table holds: each row's last
// acknowledged state, and the one write a killed workstation had under way.
struct Expectation {
  std::map<int32_t, LoggedRow> acknowledged;
  // Writes begun and never acknowledged, by record (0: appends).
  std::multimap<int32_t, LoggedRow> inFlight;
  std::vector<std::string> problems;

  void Read(const std::string& path, bool mayBeCut) {
    std::ifstream in(path);
    std::optional<std::pair<int32_t, LoggedRow>> pending;
    char what = 0, kind = 0;
    int32_t record = 0;
    std::string id;
    int deleted = 0;
    while (in >> what >> kind >> record >> id >> deleted) {
      if (what == 'I') {
        pending = std::pair{record, LoggedRow{id, deleted != 0}};
        continue;
      }
      pending.reset();
      if (kind == 'N' && !acknowledged.emplace(record, LoggedRow{id, false}).second)
        problems.push_back("record " + std::to_string(record) + " appended twice (" + id + ")");
      if (kind != 'N') acknowledged[record] = {id, deleted != 0};
    }
    if (!pending) return;
    if (!mayBeCut) problems.push_back(path + ": a write never ended");
    inFlight.emplace(pending->first, pending->second);
  }
};

class SharedStressTest : public testing_support::MdxTest {
 protected:
  std::string table() const { return dir.file("S.DBF"); }

  // One workstation's share of the work, its writes logged to `log`.  Rows
  // it appended (and only those) get new keys and notes, are deleted and
  // recalled.  The first failure ends it, its text in `name`.err; the
  // answer tells the kind (2: 1202, 3: another raised error, 4: a stored
  // error, 5: a wrong answer, 6: no lock to be had).
  int Workstation(const std::string& name, unsigned seed, int operations) {
    WriteLog log(dir.file(name + ".log"));
    std::map<int32_t, std::string> mine;
    std::map<int32_t, bool> deleted;
    std::mt19937 random(seed);
    const std::string prefix = name + "-";
    int serial = 0;
    std::string failure;
    int status = 0;
    auto fail = [&](int code, const std::string& text) {
      status = code;
      failure = text;
      return false;
    };
    auto stored = [&](const char* what) {
      return EngineError.number == 0 ||
             fail(4, std::string(what) + ": " + std::to_string(EngineError.number) + " " + GetErrorMessage());
    };
    // Locks are tried once: a lock another workstation holds is tried
    // again a moment later.
    auto take = [&](bool (*lock)()) {
      // However loaded the machine, a lock is free again well within this.
      const auto until = std::chrono::steady_clock::now() + 30s;
      while (std::chrono::steady_clock::now() < until) {
        if (lock()) return true;
        std::this_thread::sleep_for(50us);
      }
      return fail(6, "no lock");
    };
    // The ID, a value and a note of its own.
    auto fill = [&](const std::string& id) {
      ConvertedRecord& image = *CurrentDbfArea()->Converted;
      image.SetText(0, id);
      image.SetNumber(1, static_cast<double>(random() % 100000) / 100.0);
      // The memo file's append lock is tried briefly and taken again a
      // moment later, as the table's locks are.
      for (int tries = 0; tries < 20000; ++tries) {
        std::string note = NoteOf(id);
        if (const int32_t block = AddMemo(note); block != 0) {
          image.SetMemoBlock(2, block);
          return true;
        }
        if (EngineError.number != 1017) return stored("note");
        ClearError();
        std::this_thread::sleep_for(50us);
      }
      return fail(6, "no memo lock");
    };
    auto step = [&]() -> bool {
      const unsigned kind = random() % 100;
      if (kind < 25 || mine.empty()) {  // a new row
        if (!take(ALock)) return false;
        ClearRecord();
        const std::string id = IdText(prefix, ++serial);
        if (!fill(id)) return false;
        log.Intent('N', 0, id, false);
        Append();
        const int32_t r = RecNo();
        Unlock();
        if (!stored("append")) return false;
        log.Acknowledged('N', r, id, false);
        mine[r] = id;
        return true;
      }
      auto own = mine.begin();
      std::advance(own, static_cast<long>(random() % mine.size()));
      if (kind < 45) {  // a new key and note for one of its rows
        GO(own->first);
        if (!stored("go") || !take(RLock)) return false;
        const std::string id = IdText(prefix, ++serial);
        if (!fill(id)) return false;
        log.Intent('C', own->first, id, deleted[own->first]);
        Replace();
        Unlock();
        if (!stored("replace")) return false;
        log.Acknowledged('C', own->first, id, deleted[own->first]);
        own->second = id;
        return true;
      }
      if (kind < 55) {  // one of its rows deleted, or a deleted one recalled
        GO(own->first);
        if (!stored("go") || !take(RLock)) return false;
        bool& gone = deleted[own->first];
        log.Intent('D', own->first, own->second, !gone);
        gone ? RecallRec() : DeleteRec();
        Unlock();
        if (!stored("delete")) return false;
        gone = !gone;
        log.Acknowledged('D', own->first, own->second, gone);
        return true;
      }
      if (kind < 80) {  // a seek for one of its keys
        if (!Find(own->second)) return stored("find") && fail(5, "not found: " + own->second);
        if (RecNo() != own->first) return fail(5, own->second + " found at " + std::to_string(RecNo()));
        return true;
      }
      // A walk of a few steps from the top or from one of its rows.
      if (random() % 2 == 0) {
        GoTop();
      } else if (!Find(own->second)) {
        return stored("find") && fail(5, "not found: " + own->second);
      }
      for (int i = 0; i < 10 && !dEOF(); ++i) {
        SKIP(1);
        if (!stored("skip")) return false;
      }
      return stored("walk");
    };
    try {
      UseTable(table());
      if (!stored("use") || !SetIndexTo("")) return 4;
      for (int i = 0; i < operations && step(); ++i) {
      }
      if (status == 0) {
        CloseIndexes();
        stored("close");
      }
    } catch (const EXbError& e) {
      fail(EngineError.number == 1202 ? 2 : 3, e.what());
    }
    if (status != 0) std::ofstream(dir.file(name + ".err")) << failure << '\n';
    std::ofstream(dir.file(name + ".done"));
    return status;
  }

  bool AllDone() const {
    for (int n = 1; n <= kProcesses; ++n)
      if (!FileExist(dir.file("P" + std::to_string(n) + ".done"))) return false;
    return true;
  }

  // A workstation that seeks and walks, or takes the index for an update
  // that changes nothing, until it is killed.
  void Reader(unsigned seed) {
    std::mt19937 random(seed);
    UseTable(table());
    if (EngineError.number != 0 || !SetIndexTo("")) return;
    for (;;) {
      if (random() % 4 == 0) {
        SetLockSemaphoreProc(true);
        SetLockSemaphoreProc(false);
      } else if (random() % 2 == 0) {
        Find(IdText("INIT-", static_cast<int>(random() % kFirstRows) + 1));
      } else {
        GoTop();
        for (int i = 0; i < 20 && !dEOF(); ++i) SKIP(1);
      }
    }
  }
};

TEST_F(SharedStressTest, FourWorkstationsKeepEveryAcknowledgedWriteAndOneIndexWhole) {
  std::vector<std::string> first;
  for (int i = 1; i <= kFirstRows; ++i) first.push_back(IdText("INIT-", i) + "    0.00          ");
  ASSERT_TRUE(testing_support::MakeTable(table(), {{"ID", 'C', 12}, {"VAL", 'N', 8, 2}, {"NOTE", 'M', 10}}, first));
  UseTable(table(), UseOptions().Exclusive());
  ASSERT_TRUE(MakeIndex({testing_support::Tag("ID", "ID", "", false, true), testing_support::Tag("BYVAL", "VAL")}, ""));
  CloseAll();

  const int operations = OperationsPerProcess();
  // The memo append lock is waited for in the workstations' own loop.
  struct RestoreMemoWait {
    int64_t was;
    ~RestoreMemoWait() { MemoAppendLockWaitMs = was; }
  } restoreMemoWait{std::exchange(MemoAppendLockWaitMs, 2)};
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (int n = 1; n <= kProcesses; ++n)
    stations.push_back(std::make_unique<ChildProcess>(
        [this, n, operations] { return Workstation("P" + std::to_string(n), static_cast<unsigned>(n * 7919), operations); }));
  // Meanwhile other workstations die at random moments: reading, holding
  // the index for an update, waiting in the queue, logging in or out, and
  // writing, some of them right after a record write of theirs, before its
  // keys (their update mark stays set).
  std::mt19937 random(3);
  int kills = 0, writers = 0;
  while (!AllDone() && kills < 400) {
    const unsigned seed = static_cast<unsigned>(random());
    const unsigned kind = random() % 3;
    const std::string name = "V" + std::to_string(writers);
    testing_support::KillOutcome outcome;
    if (kind == 0) {
      outcome = testing_support::RunKilledAfter(std::chrono::microseconds(random() % 20000), [this, seed] { Reader(seed); });
    } else {
      ++writers;
      const auto work = [this, name, seed] { Workstation(name, seed, 1000000); };
      outcome = kind == 1 ? testing_support::RunKilledAt("dbf.record.written", work, 1 + static_cast<int>(seed % 6))
                          : testing_support::RunKilledAfter(std::chrono::microseconds(random() % 20000), work);
    }
    if (outcome == testing_support::KillOutcome::Killed) ++kills;
  }
  EXPECT_GT(kills, 0);
  for (int n = 1; n <= kProcesses; ++n) {
    const int status = stations[static_cast<std::size_t>(n - 1)]->Wait();
    EXPECT_EQ(status, 0) << "workstation " << n << ": " << dir.read("P" + std::to_string(n) + ".err");
  }
  // Nobody is logged in any longer: the counts the killed left are stale,
  // and the next workstation in and out clears them and erases the file.
  UseTable(table());
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(SemaphoreStateOf(CurrentArea)->Users(), 1);
  CloseAll();
  EXPECT_FALSE(FileExist(dir.file("S.@S@")));

  // Every write a workstation saw succeed is in the table, the latest of
  // each row; a write under way when its workstation was killed is there
  // or not.  Nothing else is.
  Expectation logs;
  for (int n = 1; n <= kProcesses; ++n) logs.Read(dir.file("P" + std::to_string(n) + ".log"), false);
  for (int v = 0; v < writers; ++v) logs.Read(dir.file("V" + std::to_string(v) + ".log"), true);
  for (const std::string& problem : logs.problems) ADD_FAILURE() << problem;
  UseTable(table(), UseOptions().Exclusive());
  std::set<std::string> ids;
  int appendsInFlight = 0;
  for (int32_t r = 1; r <= RecCount(); ++r) {
    GO(r);
    const ConvertedRecord& image = *CurrentDbfArea()->Converted;
    const LoggedRow found{TrimRightStr(image.Text(0)), image.Deleted()};
    EXPECT_TRUE(ids.insert(found.id).second) << found.id << " twice";
    if (r <= kFirstRows) {
      EXPECT_EQ(found.id, IdText("INIT-", r)) << "record " << r;
      EXPECT_FALSE(found.deleted) << "record " << r;
      continue;
    }
    EXPECT_EQ(memo_testing::ReadMemo(image.MemoBlock(2)), NoteOf(found.id)) << "record " << r;
    const auto same = [&](const LoggedRow& row) { return row.id == found.id && row.deleted == found.deleted; };
    const auto written = logs.acknowledged.find(r);
    if (written == logs.acknowledged.end()) {
      // An append under way when its workstation died.
      const auto [from, to] = logs.inFlight.equal_range(0);
      EXPECT_TRUE(std::any_of(from, to, [&](const auto& pending) { return same(pending.second); }))
          << "record " << r << " (" << found.id << ") was never written";
      ++appendsInFlight;
      continue;
    }
    const auto [from, to] = logs.inFlight.equal_range(r);
    EXPECT_TRUE(same(written->second) || std::any_of(from, to, [&](const auto& pending) { return same(pending.second); }))
        << "record " << r << " holds " << found.id << (found.deleted ? " (deleted)" : "") << ", its last write "
        << written->second.id << (written->second.deleted ? " (deleted)" : "");
  }
  for (const auto& [r, row] : logs.acknowledged) EXPECT_LE(r, RecCount()) << row.id << " is not in the table";
  EXPECT_LE(appendsInFlight, static_cast<int>(logs.inFlight.count(0)));
  const int32_t records = RecCount();
  CloseAll();

  // The tags are sound and hold what a fresh build of the table holds.
  const TagReport id = ValidateTag(dir.file("S.MDX"), "ID");
  const TagReport value = ValidateTag(dir.file("S.MDX"), "BYVAL");
  EXPECT_TRUE(id.Sound()) << id.Problems();
  EXPECT_TRUE(value.Sound()) << value.Problems();
  UseTable(table(), UseOptions().Exclusive());
  ASSERT_TRUE(MakeIndex({testing_support::Tag("ID", "ID", "", false, true), testing_support::Tag("BYVAL", "VAL")},
                        "FRESH"));
  CloseAll();
  EXPECT_EQ(id.entries, ValidateTag(dir.file("FRESH.MDX"), "ID").entries);
  EXPECT_EQ(value.entries, ValidateTag(dir.file("FRESH.MDX"), "BYVAL").entries);
  EXPECT_EQ(id.entries.size(), static_cast<std::size_t>(records));
}

}  // namespace
}  // namespace xbase
