// Packs killed at each of their steps and at random moments, in each memo
// layout: afterwards the table opens, its records and memo file are wholly as
// before the pack or wholly packed, every memo belongs to its own record, and
// nothing the kill left behind stands in the way of a later pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/strings.h"
#include "xbase/memo/memo_pack.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;
using memo_testing::BlockField;
using memo_testing::MakeMemoTable;
using memo_testing::ReadMemo;
using testing_support::KillOutcome;
using testing_support::RunKilledAfter;
using testing_support::RunKilledAt;
using testing_support::TempDir;

constexpr uint8_t kVersions[] = {0x83, 0x8B, 0xF5};

// The memo of record r names its record; the lengths vary, so that memos
// span different numbers of blocks.
std::string TextOf(int32_t record) {
  return "memo of record " + std::to_string(record) + std::string(static_cast<std::size_t>(record * 53 % 700), '.');
}

// Appends `text` to the bytes of a memo file as a memo of the layout
// `version` selects, at the next block boundary; its first block.
int32_t AppendMemoBytes(std::string& file, uint8_t version, uint16_t blockSize, const std::string& text) {
  file.resize((file.size() + blockSize - 1) / blockSize * blockSize, '\0');
  const auto block = static_cast<int32_t>(file.size() / blockSize);
  const auto length = static_cast<uint32_t>(text.size());
  if (version == 0x83) {
    file += text + '\x1A';
  } else if (version == 0xF5) {
    file += testing_support::Bytes({0, 0, 0, 1, int(length >> 24), int(length >> 16 & 0xFF), int(length >> 8 & 0xFF),
                                    int(length & 0xFF)}) +
            text;
  } else {
    const uint32_t stored = length + 8;
    file += testing_support::Bytes({0xFF, 0xFF, 8, 0, int(stored & 0xFF), int(stored >> 8 & 0xFF),
                                    int(stored >> 16 & 0xFF), int(stored >> 24)}) +
            text;
  }
  return block;
}

// Makes t.dbf in `dir` with `records` records and a memo file of the layout
// `version` selects, in which each record's memo follows a dead one (so that
// a pack moves every memo); answers the memo file's name.  The memos are laid
// out by hand: the engine's writer flushes each one, which thousands of memos
// cannot afford.
std::string LayOutTable(const TempDir& dir, uint8_t version, int32_t records) {
  const std::string memoName =
      fs::path(MakeMemoTable(dir.file("t.dbf"), version, std::vector<std::string>(records, "x"))).filename();
  std::string memo = dir.read(memoName);
  std::string dbf = dir.read("t.dbf");
  const auto blockSize = static_cast<uint16_t>(version == 0x83   ? 512
                                               : version == 0xF5 ? memo_testing::BE32(memo, 4) & 0xFFFF
                                                                 : memo_testing::LE32(memo, 20) & 0xFFFF);
  memo.resize(512);  // the header block, without a new dBASE III file's end byte
  const std::size_t headerLength = memo_testing::LE32(dbf, 8) & 0xFFFF;
  const std::size_t recordLength = memo_testing::LE32(dbf, 10) & 0xFFFF;
  for (int32_t record = 1; record <= records; ++record) {
    AppendMemoBytes(memo, version, blockSize, std::string(static_cast<std::size_t>(record * 37 % 600 + 1), 'd'));
    const int32_t block = AppendMemoBytes(memo, version, blockSize, TextOf(record));
    // After the deletion byte and NAME.
    dbf.replace(headerLength + static_cast<std::size_t>(record - 1) * recordLength + 11, 10, BlockField(block));
  }
  // The header's first word: the block count.
  const auto count = static_cast<uint32_t>((memo.size() + blockSize - 1) / blockSize);
  for (int i = 0; i < 4; ++i)
    memo[static_cast<std::size_t>(i)] = static_cast<char>(version == 0xF5 ? count >> (24 - 8 * i) : count >> (8 * i));
  dir.write(memoName, memo);
  dir.write("t.dbf", dbf);
  return memoName;
}

// A table's memo fields, record by record, and its memo file's bytes.
struct Snapshot {
  std::vector<std::string> fields;
  std::string memo;
  bool operator==(const Snapshot&) const = default;
};

class MemoPackCrashTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    MemoPackFailAt = PackStep::None;
    CloseAll();
    EngineTest::TearDown();
  }

  // The table of LayOutTable, made once and copied into the work folder
  // afresh for every case, with its snapshots before and after a pack that
  // is not killed.
  void Prepare(uint8_t version, int32_t records) {
    records_ = records;
    const std::string key = std::to_string(version) + "/" + std::to_string(records);
    auto& made = Templates()[key];
    if (!made) {
      made = std::make_unique<Template>();
      made->memoName = LayOutTable(made->dir, version, records);
      UseTable(made->dir.file("t.dbf"), UseOptions().Exclusive());
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      made->before = Take(made->dir, made->memoName);
      CloseAll();
      TempDir packed;
      Copy(made->dir, packed, made->memoName);
      UseTable(packed.file("t.dbf"), UseOptions().Exclusive());
      ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
      made->after = Take(packed, made->memoName);
      CloseAll();
      ASSERT_NE(made->before, made->after);
    }
    template_ = made.get();
    Reset();
  }

  // The work folder as the template has it.
  void Reset() {
    fs::remove_all(work_.path());
    fs::create_directories(work_.path());
    Copy(template_->dir, work_, template_->memoName);
  }

  std::string Dbf() const { return work_.file("t.dbf"); }
  std::string DbfBytes() const { return work_.read("t.dbf"); }
  void WriteDbf(const std::string& bytes) const { work_.write("t.dbf", bytes); }
  std::string Leftover(const char* extension) const {
    return ForceExtension(work_.file(template_->memoName), extension);
  }
  const Snapshot& Before() const { return template_->before; }
  const Snapshot& After() const { return template_->after; }

  // A child's whole work: open the table and pack it.
  void PackInChild() {
    UseTable(Dbf(), UseOptions().Exclusive());
    PackMemofile();
    CloseAll();
  }

  // After a kill: the table opens, holds `expected` (or, with none given,
  // either snapshot), every memo is its record's own, no leftover is in the
  // way, and a second pack makes the table as a pack without a kill does.
  void ExpectWhole(const Snapshot* expected = nullptr) {
    UseTable(Dbf(), UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecCount(), records_);
    const Snapshot now = Take(work_, template_->memoName);
    if (expected != nullptr) {
      EXPECT_TRUE(now == *expected) << (expected == &Before() ? "expected as before the pack" : "expected packed");
    } else {
      EXPECT_TRUE(now == Before() || now == After()) << "neither as before the pack nor packed";
    }
    int wrong = 0;
    for (int32_t record = 1; record <= records_; ++record) {
      if (ReadMemo(IntValue(now.fields[record - 1])) != TextOf(record) && ++wrong == 1)
        ADD_FAILURE() << "record " << record << " shows another memo";
    }
    EXPECT_EQ(wrong, 0) << "records with another memo";
    EXPECT_FALSE(fs::exists(Leftover("$$$")));
    EXPECT_FALSE(fs::exists(Leftover("$$J")));
    ASSERT_TRUE(PackMemofile()) << GetErrorMessage();
    EXPECT_TRUE(Take(work_, template_->memoName) == After());
    CloseAll();
  }

 private:
  struct Template {
    TempDir dir;
    std::string memoName;
    Snapshot before, after;
  };
  static std::map<std::string, std::unique_ptr<Template>>& Templates() {
    static std::map<std::string, std::unique_ptr<Template>> templates;
    return templates;
  }
  static void Copy(const TempDir& from, const TempDir& to, const std::string& memoName) {
    for (const std::string& name : {std::string("t.dbf"), memoName})
      fs::copy_file(from.file(name), to.file(name), fs::copy_options::overwrite_existing);
  }
  // The table open in the current area.
  Snapshot Take(const TempDir& dir, const std::string& memoName) {
    Snapshot snapshot;
    for (int32_t record = 1; record <= RecCount(); ++record) snapshot.fields.push_back(Peek(2, record));
    snapshot.memo = dir.read(memoName);
    return snapshot;
  }

  TempDir work_;
  const Template* template_ = nullptr;
  int32_t records_ = 0;
};

// A kill at each step of the pack, three records (the memo of record 1 in
// front of record 2's once their blocks are rewritten) in each layout.
TEST_F(MemoPackCrashTest, KilledAtEachStepThePackIsWhollyUndoneOrWhollyDone) {
  struct Kill {
    const char* point;
    int occurrence;
    bool packed;    // what the table holds afterwards
    bool copyLeft;  // the new file still beside the old one after the kill
    PackStep fail = PackStep::None;
  };
  const Kill kills[] = {
      {"memo-pack.copy", 1, false, true},
      {"memo-pack.copy", 3, false, true},
      {"memo-pack.copied", 1, false, true},
      {"memo-pack.journal-unsealed", 1, false, true},
      {"memo-pack.committed", 1, true, true},
      {"memo-pack.record", 1, true, true},
      {"memo-pack.record", 2, true, true},
      {"memo-pack.records-synced", 1, true, true},
      {"memo-pack.renamed", 1, true, false},
      // A failed rename, killed while the records get their old blocks back.
      {"memo-pack.undo-record", 2, true, true, PackStep::Swap},
  };
  for (const uint8_t version : kVersions) {
    Prepare(version, 3);
    for (const Kill& kill : kills) {
      SCOPED_TRACE(std::to_string(version) + " killed at " + kill.point + " #" + std::to_string(kill.occurrence));
      Reset();
      const KillOutcome outcome = RunKilledAt(
          kill.point,
          [&] {
            MemoPackFailAt = kill.fail;
            PackInChild();
          },
          kill.occurrence);
      ASSERT_EQ(outcome, KillOutcome::Killed);
      EXPECT_EQ(fs::exists(Leftover("$$$")), kill.copyLeft);
      ExpectWhole(kill.packed ? &After() : &Before());
    }
  }
}

// The open that finishes an interrupted pack, itself killed at each step.
TEST_F(MemoPackCrashTest, AKillWhileAnOpenFinishesAPackIsMendedByTheNextOpen) {
  const std::pair<const char*, int> kills[] = {
      {"memo-pack.recover-record", 1},
      {"memo-pack.recover-record", 3},
      {"memo-pack.recover-synced", 1},
      {"memo-pack.recover-renamed", 1},
  };
  for (const uint8_t version : kVersions) {
    Prepare(version, 6);
    for (const auto& [point, occurrence] : kills) {
      SCOPED_TRACE(std::to_string(version) + " open killed at " + point + " #" + std::to_string(occurrence));
      Reset();
      ASSERT_EQ(RunKilledAt("memo-pack.record", [&] { PackInChild(); }, 2), KillOutcome::Killed);
      ASSERT_EQ(RunKilledAt(point, [&] { UseTable(Dbf(), UseOptions().Exclusive()); }, occurrence),
                KillOutcome::Killed);
      ExpectWhole(&After());
    }
  }
}

TEST_F(MemoPackCrashTest, KilledAtRandomMomentsAPackOfAThousandRecordsIsWhollyUndoneOrWhollyDone) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRounds = 10;
  const unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (const uint8_t version : kVersions) {
    SCOPED_TRACE(int{version});
    Prepare(version, 1000);
    // The kills fall anywhere from the child's start to a little past the
    // time an unharmed pack takes (the shorter of two, as the first may
    // find the files still cold).
    auto whole = std::chrono::microseconds::max();
    for (int run = 0; run < 2; ++run) {
      const auto start = Clock::now();
      ASSERT_EQ(testing_support::ChildProcess([&] {
                  PackInChild();
                  return 0;
                }).Wait(),
                0);
      whole = std::min(whole, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
      Reset();
    }
    // A kill that came after the pack ended narrows the range: on a loaded
    // machine the measured runs may have taken far longer than the packs
    // being killed, and some kill must land while one runs.
    int64_t range = whole.count() * 11 / 10;
    int killed = 0;
    for (int round = 0; round < kRounds || (killed == 0 && round < 4 * kRounds); ++round) {
      const std::chrono::microseconds after(std::uniform_int_distribution<int64_t>(0, range)(random));
      SCOPED_TRACE("killed after " + std::to_string(after.count()) + " us of " + std::to_string(whole.count()));
      Reset();
      const KillOutcome outcome = RunKilledAfter(after, [&] { PackInChild(); });
      ASSERT_NE(outcome, KillOutcome::Failed);
      killed += outcome == KillOutcome::Killed;
      if (outcome != KillOutcome::Killed) range = std::max<int64_t>(range * 3 / 4, 1);
      ExpectWhole();
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(killed, 0);
  }
}

TEST_F(MemoPackCrashTest, ACommittedPackThatNoLongerFitsTheTableIsLeftAlone) {
  Prepare(0x8B, 3);
  ASSERT_EQ(RunKilledAt("memo-pack.committed", [&] { PackInChild(); }), KillOutcome::Killed);
  // Another program gave record 2 a memo of its own meanwhile.
  const std::string dbf = DbfBytes();
  // Record 2's memo field, after the deletion byte and NAME.
  const std::size_t at = memo_testing::LE32(dbf, 8) % 0x10000 + memo_testing::LE32(dbf, 10) % 0x10000 + 11;
  std::string changed = dbf;
  changed.replace(at, 10, BlockField(1));
  WriteDbf(changed);
  UseTable(Dbf(), UseOptions().Exclusive());
  EXPECT_EQ(EngineError.number, 1003);
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  ClearError();
  EXPECT_EQ(DbfBytes(), changed);
  EXPECT_TRUE(fs::exists(Leftover("$$$")));
  EXPECT_TRUE(fs::exists(Leftover("$$J")));
  // As the pack left it, it is finished.
  WriteDbf(dbf);
  ExpectWhole(&After());
}

TEST_F(MemoPackCrashTest, ASharedOpenFinishesAPackOnlyWhileNobodyElseHasTheTable) {
  Prepare(0xF5, 3);
  ASSERT_EQ(RunKilledAt("memo-pack.record", [&] { PackInChild(); }), KillOutcome::Killed);
  NetworkMode = true;
  {
    platform::File held;
    testing_support::OtherProcess other([&] {
      return platform::File::Open(Dbf(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, held) == 0;
    });
    ASSERT_TRUE(other.Ready());
    UseTable(Dbf());
    EXPECT_EQ(EngineError.number, 32);
    EXPECT_EQ(CurrentDbfArea(), nullptr);
    ClearError();
    EXPECT_TRUE(fs::exists(Leftover("$$J")));
  }
  UseTable(Dbf());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_FALSE(fs::exists(Leftover("$$J")));
  // Shared again: another workstation may open the table too.
  testing_support::OtherProcess other([&] {
    platform::File file;
    return platform::File::Open(Dbf(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, file) == 0;
  });
  EXPECT_TRUE(other.Ready());
  other.Release();
  CloseAll();
  ExpectWhole(&After());
}

}  // namespace
}  // namespace xbase
