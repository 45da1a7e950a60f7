// Four processes share one indexed table the way four workstations share a
// data folder, each appending, changing keys, deleting, seeking and walking
// at once, while further readers (and writers that take the index but change
// nothing) are killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"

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

class SharedStressTest : public testing_support::MdxTest {
 protected:
  std::string table() const { return dir.file("S.DBF"); }

  // One workstation's share of the work.  Its rows (record, ID, deleted) go
  // to p<n>.rows; the first failure ends it, its text in p<n>.err, and its
  // exit status tells the kind (2: 1202, 3: another raised error, 4: a
  // stored error, 5: a wrong answer, 6: no lock to be had).
  int Workstation(int n, int operations) {
    std::map<int32_t, std::string> mine;
    std::map<int32_t, bool> deleted;
    std::mt19937 random(static_cast<unsigned>(n * 7919));
    const std::string prefix = "P" + std::to_string(n) + "-";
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
      for (int tries = 0; tries < 20000; ++tries) {
        if (lock()) return true;
        std::this_thread::sleep_for(50us);
      }
      return fail(6, "no lock");
    };
    auto fill = [&](const std::string& id) {
      CurrentDbfArea()->Converted->SetText(0, id);
      CurrentDbfArea()->Converted->SetNumber(1, static_cast<double>(random() % 100000) / 100.0);
    };
    auto step = [&]() -> bool {
      const unsigned kind = random() % 100;
      if (kind < 25 || mine.empty()) {  // a new row
        if (!take(ALock)) return false;
        ClearRecord();
        const std::string id = IdText(prefix, ++serial);
        fill(id);
        Append();
        const int32_t r = RecNo();
        Unlock();
        if (!stored("append")) return false;
        mine[r] = id;
        return true;
      }
      auto own = mine.begin();
      std::advance(own, static_cast<long>(random() % mine.size()));
      if (kind < 45) {  // a new key for one of its rows
        GO(own->first);
        if (!stored("go") || !take(RLock)) return false;
        const std::string id = IdText(prefix, ++serial);
        fill(id);
        Replace();
        Unlock();
        if (!stored("replace")) return false;
        own->second = id;
        return true;
      }
      if (kind < 55) {  // one of its rows deleted, or a deleted one recalled
        GO(own->first);
        if (!stored("go") || !take(RLock)) return false;
        bool& gone = deleted[own->first];
        gone ? RecallRec() : DeleteRec();
        Unlock();
        if (!stored("delete")) return false;
        gone = !gone;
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
    std::ofstream rows(dir.file("p" + std::to_string(n) + ".rows"));
    for (const auto& [r, id] : mine) rows << r << ' ' << id << ' ' << deleted[r] << '\n';
    if (status != 0) std::ofstream(dir.file("p" + std::to_string(n) + ".err")) << failure << '\n';
    std::ofstream(dir.file("p" + std::to_string(n) + ".done"));
    return status;
  }

  bool AllDone() const {
    for (int n = 1; n <= kProcesses; ++n)
      if (!FileExist(dir.file("p" + std::to_string(n) + ".done"))) return false;
    return true;
  }

  // A workstation that seeks and walks, or takes the index for an update
  // that changes nothing, until it is killed.
  void Victim(unsigned seed) {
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

TEST_F(SharedStressTest, FourWorkstationsKeepOneIndexWhole) {
  std::vector<std::string> first;
  for (int i = 1; i <= kFirstRows; ++i) first.push_back(IdText("INIT-", i) + "    0.00");
  ASSERT_TRUE(testing_support::MakeTable(table(), {{"ID", 'C', 12}, {"VAL", 'N', 8, 2}}, first));
  UseTable(table(), UseOptions().Exclusive());
  ASSERT_TRUE(MakeIndex({testing_support::Tag("ID", "ID", "", false, true), testing_support::Tag("BYVAL", "VAL")}, ""));
  CloseAll();

  const int operations = OperationsPerProcess();
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (int n = 1; n <= kProcesses; ++n)
    stations.push_back(std::make_unique<ChildProcess>([this, n, operations] { return Workstation(n, operations); }));
  // Meanwhile other workstations die at random moments: reading, holding
  // the index for an update, waiting in the queue, logging in or out.
  std::mt19937 random(3);
  int kills = 0;
  while (!AllDone() && kills < 400) {
    const unsigned seed = static_cast<unsigned>(random());
    const auto delay = std::chrono::microseconds(random() % 20000);
    if (testing_support::RunKilledAfter(delay, [this, seed] { Victim(seed); }) == testing_support::KillOutcome::Killed)
      ++kills;
  }
  EXPECT_GT(kills, 0);
  for (int n = 1; n <= kProcesses; ++n) {
    const int status = stations[static_cast<std::size_t>(n - 1)]->Wait();
    EXPECT_EQ(status, 0) << "workstation " << n << ": " << dir.read("p" + std::to_string(n) + ".err");
  }
  // Nobody is logged in any longer: the counts the killed left are stale,
  // and the next workstation in and out clears them and erases the file.
  UseTable(table());
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(SemaphoreStateOf(CurrentArea)->Users(), 1);
  CloseAll();
  EXPECT_FALSE(FileExist(dir.file("S.@S@")));

  // Every row appended is there once, with the key its workstation gave it
  // last.
  UseTable(table(), UseOptions().Exclusive());
  std::map<int32_t, std::string> expected;
  std::map<int32_t, bool> deleted;
  for (int i = 1; i <= kFirstRows; ++i) expected[i] = IdText("INIT-", i);
  for (int n = 1; n <= kProcesses; ++n) {
    std::ifstream rows(dir.file("p" + std::to_string(n) + ".rows"));
    int32_t r;
    std::string id;
    bool gone = false;
    while (rows >> r >> id >> gone) {
      EXPECT_TRUE(expected.emplace(r, id).second) << "record " << r << " appended twice";
      deleted[r] = gone;
    }
  }
  EXPECT_EQ(RecCount(), static_cast<int32_t>(expected.size()));
  std::set<std::string> ids;
  for (int32_t r = 1; r <= RecCount(); ++r) {
    GO(r);
    const std::string id = TrimRightStr(CurrentDbfArea()->Converted->Text(0));
    EXPECT_EQ(id, expected[r]) << "record " << r;
    EXPECT_EQ(CurrentDbfArea()->Converted->Deleted(), deleted[r]) << "record " << r;
    EXPECT_TRUE(ids.insert(id).second) << id << " twice";
  }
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
  EXPECT_EQ(id.entries.size(), expected.size());
}

}  // namespace
}  // namespace xbase
