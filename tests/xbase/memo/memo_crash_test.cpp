// Memo rewrites in a dBASE IV file with a free-block chain, stopped by a kill
// between the memo write and the record write, inside the freeing of the old
// run and at random moments, and refused record writes: afterwards every
// record's memo is whole and its own, and no memo written later takes blocks
// that a record still uses.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/memo/memo_device.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::LE32Bytes;
using memo_testing::MakeMemoTable;
using memo_testing::ReadMemo;
using testing_support::Bytes;
using testing_support::KillOutcome;

constexpr int kRecords = 5;
constexpr uint32_t kBlock = 64;

// What record `record` holds in its memo, `length` characters long.
std::string Text(int record, int version, std::size_t length) {
  std::string text = "record " + std::to_string(record) + " version " + std::to_string(version) + " ";
  text.resize(std::max(length, text.size()), static_cast<char>('a' + record));
  return text;
}

// A run of blocks [first, first + count).
using BlockRun = std::pair<int64_t, int64_t>;
bool Overlap(const BlockRun& a, const BlockRun& b) {
  return a.first < b.first + b.second && b.first < a.first + a.second;
}

enum class Path { Lines, Stream };

// The memo of the current record rewritten with `text`, the way callers do:
// through the text-file device (the line table written back over the old
// block) or a byte stream of known size naming the old block.  The new
// block; 0 when it failed.
int32_t RewriteCurrent(Path path, const std::string& text) {
  int32_t block = CurrentDbfArea()->Converted->MemoBlock(1);
  if (path == Path::Lines) {
    auto file = MemoTextFile::Assign(block);
    if (!file || file->Rewrite() != kMemoDeviceOk || file->Write(text) != kMemoDeviceOk ||
        file->Close() != kMemoDeviceOk)
      return 0;
    return block;
  }
  const int32_t size = static_cast<int32_t>(text.size());
  const int32_t written = OpenBlobStream(false, block, kBlobWrite, size);
  if (written == 0 || WriteBlobStream(text.data(), size) != size) return 0;
  return DestroyBlobDescriptor() ? written : 0;
}

class MemoCrashTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    EngineTest::TearDown();
  }

  // t.dbf with five records, each owning a memo of 1 to 5 blocks, each memo
  // followed by a free group of 2 to 6 blocks; the chain links the groups in
  // order and ends at the end of the file.
  void Lay() {
    std::vector<std::string> rows;
    std::string body;
    std::vector<std::pair<std::size_t, uint32_t>> groups;  // offset in body, size
    for (int r = 1; r <= kRecords; ++r) {
      const uint32_t block = 1 + static_cast<uint32_t>(body.size() / kBlock);
      const std::string text = Text(r, 0, 40 + 50 * static_cast<std::size_t>(r));
      body += Bytes({0xFF, 0xFF, 0x08, 0x00}) + LE32Bytes(static_cast<uint32_t>(text.size() + 8)) + text;
      body.resize((body.size() + kBlock - 1) / kBlock * kBlock, '\x1F');
      groups.emplace_back(body.size(), static_cast<uint32_t>(r + 1));
      body += std::string((r + 1) * kBlock, '\0');
      std::string row = "r" + std::to_string(r);
      row.resize(10, ' ');
      const std::string number = std::to_string(block);
      rows.push_back(row + std::string(10 - number.size(), ' ') + number);
    }
    const uint32_t count = 1 + static_cast<uint32_t>(body.size() / kBlock);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const uint32_t next = g + 1 < groups.size() ? 1 + static_cast<uint32_t>(groups[g + 1].first / kBlock) : count;
      body.replace(groups[g].first, 8, LE32Bytes(next) + LE32Bytes(groups[g].second));
    }
    MakeMemoTable(dir.file("t.dbf"), 0x8B, rows);
    std::string header = dir.read("t.dbt").substr(0, 24);
    header.replace(0, 4, LE32Bytes(1 + static_cast<uint32_t>(groups[0].first / kBlock)));
    WriteLE16(reinterpret_cast<uint8_t*>(header.data()) + 20, kBlock);
    header.resize(kBlock, '\0');
    dir.write("t.dbt", header + body);
  }

  void Open() {
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  }

  // Rewrites the memo of `record` and stores it in the record; throws when
  // a step fails, so that a child doing it ends as failed.
  static void RewriteRecord(int record, int version, std::size_t length, Path path) {
    GO(record);
    if (!RLock()) throw std::runtime_error("record lock");
    const int32_t block = RewriteCurrent(path, Text(record, version, length));
    if (block == 0) throw std::runtime_error("memo write: " + GetErrorMessage());
    CurrentDbfArea()->Converted->SetMemoBlock(1, block);
    Replace();
    if (EngineError.number != 0) throw std::runtime_error("record write: " + GetErrorMessage());
    Unlock();
  }

  // Blocks 1.. of the free chain as the writers walk it.
  std::vector<BlockRun> FreeGroups() const {
    const std::string bytes = dir.read("t.dbt");
    const int64_t count = static_cast<int64_t>((bytes.size() + kBlock - 1) / kBlock);
    std::vector<BlockRun> groups;
    int64_t at = LE32(bytes, 0);
    while (at >= 1 && at < count && groups.size() < 1000) {
      const std::size_t offset = static_cast<std::size_t>(at) * kBlock;
      if (bytes.compare(offset, 4, Bytes({0xFF, 0xFF, 0x08, 0x00})) == 0) break;  // a stored memo ends it
      const int64_t link = LE32(bytes, offset), size = LE32(bytes, offset + 4);
      groups.emplace_back(at, size);
      if (link <= at) break;
      at = link;
    }
    return groups;
  }

  // The table opens with all its records; each record's memo reads as its
  // own, no two share a block and none lies in the free chain; then memos of
  // many sizes written after it take no block of theirs.
  void ExpectEveryMemoItsRecords() {
    Open();
    ASSERT_EQ(RecCount(), kRecords);
    const std::string bytes = dir.read("t.dbt");
    std::vector<BlockRun> owned;
    std::vector<std::string> texts;
    for (int r = 1; r <= kRecords; ++r) {
      SCOPED_TRACE(r);
      GO(r);
      const int32_t block = CurrentDbfArea()->Converted->MemoBlock(1);
      ASSERT_GT(block, 0);
      texts.push_back(ReadMemo(block));
      EXPECT_TRUE(texts.back().starts_with("record " + std::to_string(r) + " ")) << texts.back();
      const BlockRun run{block, (LE32(bytes, static_cast<std::size_t>(block) * kBlock + 4) + kBlock - 1) / kBlock};
      for (const BlockRun& other : owned) EXPECT_FALSE(Overlap(run, other)) << "shared blocks at " << block;
      for (const BlockRun& group : FreeGroups()) EXPECT_FALSE(Overlap(run, group)) << "free group at " << group.first;
      owned.push_back(run);
    }
    for (const int32_t size : {20, 60, 100, 150, 200, 300, 60, 20}) {
      const std::string text(static_cast<std::size_t>(size), 'n');
      const int32_t block = OpenBlobStream(false, 0, kBlobWrite, size);
      ASSERT_GT(block, 0) << GetErrorMessage();
      ASSERT_EQ(WriteBlobStream(text.data(), size), size);
      ASSERT_TRUE(DestroyBlobDescriptor()) << GetErrorMessage();
      const BlockRun run{block, (size + 8 + kBlock - 1) / kBlock};
      for (const BlockRun& other : owned)
        EXPECT_FALSE(Overlap(run, other)) << "a new memo took a record's block " << block;
    }
    for (int r = 1; r <= kRecords; ++r) {
      GO(r);
      EXPECT_EQ(ReadMemo(CurrentDbfArea()->Converted->MemoBlock(1)), texts[static_cast<std::size_t>(r - 1)]);
    }
    CloseAll();
  }

  testing_support::TempDir dir;
};

// Kills at the named places: after a memo write, before its record's write
// (the old memo is still the record's); after the record write, before the
// old run is freed; and inside the freeing, between the link to the run and
// the run's own group bytes.  The child rewrites records 2, 4, 1, 3, 5 in
// turn, through both writers.
TEST_F(MemoCrashTest, KilledBetweenAMemoRewriteAndItsRecord) {
  const std::pair<const char*, int> points[] = {
      {"memo written", 1},       {"memo written", 2},       {"memo written", 4},
      {"memo record stored", 1}, {"memo record stored", 3}, {"memo run linked", 1},
      {"memo run linked", 2},
  };
  for (const auto& [point, occurrence] : points) {
    SCOPED_TRACE(std::string(point) + " #" + std::to_string(occurrence));
    Lay();
    const KillOutcome outcome = testing_support::RunKilledAt(
        point,
        [this] {
          Open();
          int version = 1;
          for (const int record : {2, 4, 1, 3, 5}) {
            const Path path = version % 2 == 0 ? Path::Stream : Path::Lines;
            RewriteRecord(record, version, 30 + 45 * static_cast<std::size_t>(version), path);
            ++version;
          }
        },
        occurrence);
    ASSERT_EQ(outcome, KillOutcome::Killed);
    ExpectEveryMemoItsRecords();
  }
}

// Rewrites of random records with random sizes, killed after random delays.
TEST_F(MemoCrashTest, KilledAtRandomWhileMemosAreRewritten) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    Lay();
    const unsigned seed = random();
    const auto delay = std::chrono::microseconds(2000 + random() % 30000);
    const KillOutcome outcome = testing_support::RunKilledAfter(delay, [this, seed] {
      Open();
      std::mt19937 choose(seed);
      for (int version = 1; version <= 400; ++version) {
        const int record = 1 + static_cast<int>(choose() % kRecords);
        const std::size_t length = 10 + choose() % 300;
        RewriteRecord(record, version, length, choose() % 2 == 0 ? Path::Lines : Path::Stream);
      }
    });
    ASSERT_NE(outcome, KillOutcome::Failed);
    ExpectEveryMemoItsRecords();
  }
}

// A record write refused because another process holds the record's lock:
// the old memo stays whole, the record's, and out of the chain; once the lock
// can be had, the record write frees it.
TEST_F(MemoCrashTest, ARefusedRecordWriteKeepsTheOldMemo) {
  Lay();
  testing_support::OtherProcess holder([this] {
    UseTable(dir.file("t.dbf"));
    GO(2);
    return EngineError.number == 0 && RLock();
  });
  ASSERT_TRUE(holder.Ready());
  Open();
  GO(2);
  const int32_t old = CurrentDbfArea()->Converted->MemoBlock(1);
  const std::string oldText = ReadMemo(old);
  const BlockRun oldRun{old, 3};  // 140 + 8 bytes
  int32_t latest = 0;
  for (const Path path : {Path::Lines, Path::Stream}) {
    GO(2);
    latest = RewriteCurrent(path, Text(2, 1, 120));
    ASSERT_GT(latest, 0) << GetErrorMessage();
    EXPECT_FALSE(RLock());
    CurrentDbfArea()->Converted->SetMemoBlock(1, latest);
    Replace();
    EXPECT_EQ(EngineError.number, 1200);
    ClearError();
  }
  GO(2);
  EXPECT_EQ(CurrentDbfArea()->Converted->MemoBlock(1), old);
  EXPECT_EQ(ReadMemo(old), oldText);
  for (const BlockRun& group : FreeGroups()) EXPECT_FALSE(Overlap(oldRun, group)) << "free group at " << group.first;
  for (const int32_t size : {100, 150, 60, 20}) {
    const std::string text(static_cast<std::size_t>(size), 'n');
    const int32_t block = OpenBlobStream(false, 0, kBlobWrite, size);
    ASSERT_GT(block, 0) << GetErrorMessage();
    ASSERT_EQ(WriteBlobStream(text.data(), size), size);
    ASSERT_TRUE(DestroyBlobDescriptor()) << GetErrorMessage();
    EXPECT_FALSE(Overlap(oldRun, {block, (size + 8 + kBlock - 1) / kBlock})) << "a new memo at " << block;
  }
  EXPECT_EQ(ReadMemo(old), oldText);

  holder.Release();
  GO(2);
  ASSERT_TRUE(RLock());
  CurrentDbfArea()->Converted->SetMemoBlock(1, latest);
  Replace();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  bool freed = false;
  for (const BlockRun& group : FreeGroups()) freed = freed || group == oldRun;
  EXPECT_TRUE(freed) << "the old memo's run joins the chain once its record is written";
  CloseAll();
  ExpectEveryMemoItsRecords();
}

}  // namespace
}  // namespace xbase
