// Memo files: opening each layout, memo files written by other software,
// appending memos (also from two processes at once) and the dBASE IV
// free-block chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::MakeMemoTable;
using memo_testing::MemoAppendOfAnotherWorkstation;
using memo_testing::ReadMemo;
using memo_testing::WriteMemo;
using nlohmann::json;
using testing_support::Bytes;
using testing_support::ChildProcess;

const std::string kData = std::string(KESTRANE_TEST_DATA) + "/";

class MemoFileTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    MemoAppendLockWaitMs = 1000;
    EngineTest::TearDown();
  }
  std::string ReadFile(const std::string& name) const { return dir.read(name); }

  testing_support::TempDir dir;
};

// ---- Opening and closing ----

TEST_F(MemoFileTest, EachLayoutOpensWithItsBlockSize) {
  struct Case {
    const char* what;
    uint8_t version;
    int patchAt;     // where the header's block size is replaced, -1: kept
    bool bigEndian;
    uint16_t headerSize;
    uint16_t expected;
  };
  const Case cases[] = {
      {"dBASE III ignores its header", 0x83, 20, false, 64, 512},
      {"dBASE IV as created", 0x8B, -1, false, 0, 512},
      {"dBASE IV with 64-byte blocks", 0x8B, 20, false, 64, 64},
      {"dBASE IV with 0: the setting", 0x8B, 20, false, 0, 512},
      {"FoxPro with 64-byte blocks", 0xF5, 6, true, 64, 64},
      {"FoxPro with 0: the setting", 0xF5, 6, true, 0, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string memoPath = MakeMemoTable(dir.file("t.dbf"), c.version);
    const std::string memoName = memoPath.substr(dir.path().size() + 1);
    EXPECT_EQ(memoName, c.version == 0xF5 ? "t.fpt" : "t.dbt");
    if (c.patchAt >= 0) {
      std::string bytes = ReadFile(memoName);
      if (c.bigEndian) {
        WriteBE16(reinterpret_cast<uint8_t*>(bytes.data()) + c.patchAt, c.headerSize);
      } else {
        WriteLE16(reinterpret_cast<uint8_t*>(bytes.data()) + c.patchAt, c.headerSize);
      }
      dir.write(memoName, bytes);
    }
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    const MemoFileRecord* memo = CurrentDbfArea()->Memo;
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->memoType, c.version);
    EXPECT_EQ(memo->blockSize, c.expected);
    EXPECT_EQ(memo->fileName, memoPath);
    EXPECT_EQ(GetMemoType(), c.version);
    CloseArea();
  }
}

TEST_F(MemoFileTest, OpenFailuresLeaveNoMemoFile) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  // A second open in one area keeps the first file.
  UseTable(dir.file("t.dbf"));
  ASSERT_EQ(EngineError.number, 0);
  const MemoFileRecord* first = CurrentDbfArea()->Memo;
  OpenMemofile(dir.file("t"));
  EXPECT_EQ(EngineError.number, 1007);
  EXPECT_EQ(GetErrorMessage(), dir.file("t.dbt") + " [USE]");
  EXPECT_EQ(CurrentDbfArea()->Memo, first);
  CloseArea();

  // A missing memo file: the operating system's number, and no table.
  std::filesystem::remove(dir.file("t.dbt"));
  UseTable(dir.file("t.dbf"));
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(GetErrorMessage(), "Problem opening memo file [USE(" + dir.file("t.dbf") + ",<@Buffer>,16)]");
  EXPECT_EQ(CurrentDbfArea(), nullptr);

  // A dBASE IV header too short to hold its block size.
  dir.write("t.DBT", Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
  UseTable(dir.file("t.dbf"));
  EXPECT_EQ(EngineError.number, 100);
  EXPECT_EQ(CurrentDbfArea(), nullptr);

  // The block size 0 in the header and in the setting: no division by 0.
  CreateMemoFile(dir.file("t"), 0x8B, 512, "T");
  std::string bytes = ReadFile("t.DBT");
  bytes[21] = 0;
  bytes[20] = 0;
  dir.write("t.DBT", bytes);
  MemoBlockSize = 0;
  UseTable(dir.file("t.dbf"));
  EXPECT_EQ(EngineError.number, 1003);
  EXPECT_EQ(CurrentDbfArea(), nullptr);
}

TEST_F(MemoFileTest, AMemoFileLeftOpenByAReplacedDriverIsReleased) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  MakeMemoTable(dir.file("u.dbf"), 0x8B, {"a"});
  NetworkMode = false;  // exclusive opens
  UseTable(dir.file("t.dbf"));
  const MemoDriver saved = MemoHooks;
  ClearMemoHooks();
  CloseArea();  // without a close operation the memo file stays open
  MemoHooks = saved;
  platform::File probe;
  EXPECT_EQ(platform::File::Open(dir.file("t.dbt"), platform::OpenAccess::Read, platform::ShareMode::Exclusive, probe),
            32);
  UseTable(dir.file("u.dbf"));
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(platform::File::Open(dir.file("t.dbt"), platform::OpenAccess::Read, platform::ShareMode::Exclusive, probe),
            0);
}

TEST_F(MemoFileTest, MemoFilesFollowTheirOwnTablesShareMode) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  MakeMemoTable(dir.file("u.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  const auto othersMayOpen = [&](const std::string& name) {
    platform::File probe;
    return platform::File::Open(dir.file(name), platform::OpenAccess::Read, platform::ShareMode::DenyNone, probe) == 0;
  };
  // t shared, then reopened exclusive in place: its memo file stays shared.
  Select(1);
  UseTable(dir.file("t.dbf"));
  ASSERT_EQ(ReopenExclusive(true), 0);
  EXPECT_TRUE(othersMayOpen("t.dbt"));
  // A table opened exclusive meanwhile holds its memo file exclusive too.
  Select(2);
  UseTable(dir.file("u.dbf"), UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_FALSE(othersMayOpen("u.dbt"));
}

TEST_F(MemoFileTest, TablesWithDotsInTheirNamesFindTheirMemoFiles) {
  struct Case {
    const char* table;  // as given to the creation and the open
    const char* memo;   // the memo file beside it
    uint8_t version;
  };
  const Case cases[] = {
      {"a.b.dbf", "a.b.dbt", 0x8B},
      {"a.b.c.DBF", "a.b.c.FPT", 0xF5},
      {"my.folder/t.dbf", "my.folder/t.dbt", 0x8B},
      {"bare.", "bare.DBT", 0x8B},                    // a name without extension
  };
  std::filesystem::create_directory(dir.file("my.folder"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    MakeMemoTable(dir.file(c.table), c.version, {"one"});
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.memo)));
    UseTable(dir.file(c.table));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_NE(CurrentDbfArea()->Memo, nullptr);
    EXPECT_EQ(CurrentDbfArea()->Memo->fileName, dir.file(c.memo));
    const int32_t block = WriteMemo("kept across a close");
    ASSERT_GT(block, 0);
    CloseArea();
    UseTable(dir.file(c.table));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(ReadMemo(block), "kept across a close");
    CloseArea();
  }
}

TEST_F(MemoFileTest, MemoOperationsNeedAMemoFile) {
  EXPECT_TRUE(CheckMemoArea("AddMemo"));
  EXPECT_EQ(EngineError.number, 215);
  EXPECT_EQ(GetErrorMessage(), " [AddMemo]");
  testing_support::MakeTable(dir.file("plain.dbf"), {{"A", 'C', 3}}, {"x"});
  UseTable(dir.file("plain.dbf"));
  std::string text = "hello";
  EXPECT_EQ(AddMemo(text), 0);
  EXPECT_EQ(EngineError.number, 1019);
  EXPECT_EQ(GetErrorMessage(), dir.file("plain.dbf") + " No Memo Field [AddMemo]");
}

TEST_F(MemoFileTest, RecreatingEmptiesTheMemoFile) {
  MakeMemoTable(dir.file("t.dbf"), 0xF5, {"a"});
  UseTable(dir.file("t.dbf"));
  ASSERT_GT(WriteMemo("to be dropped"), 0);
  RecreateMemofile(dir.file("t"));
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(ReadFile("t.fpt").size(), 512u);
  EXPECT_EQ(CurrentDbfArea()->Memo->memoType, 0xF5);
  EXPECT_EQ(WriteMemo("new"), 1);
  EXPECT_EQ(ReadMemo(1), "new");
}

// ---- Memo files written by other software ----

json Expected() {
  std::ifstream in(kData + "foreign/expected.json");
  return json::parse(in);
}

// The readers report text as decoded code page 1252.
std::string Ansi(const std::string& utf8) {
  std::string ansi;
  EXPECT_TRUE(platform::Utf8ToAnsi(utf8, ansi)) << utf8;
  return ansi;
}

TEST_F(MemoFileTest, MemosWrittenByOtherSoftware) {
  FileMode = kModeReadDenyNone;
  int tables = 0, memos = 0, heads = 0;
  const json expected = Expected();
  for (auto& [name, e] : expected["files"].items()) {
    if (!e.contains("memo") || !e["memo"].is_object() || e["expect"]["result"] != "open") continue;
    // Refused by the table layer (a character field longer than 255).
    if (name == "php-xbase/pr90.dbf") continue;
    SCOPED_TRACE(name);
    ++tables;
    // A private copy: the memo file opens for reading and writing.
    const std::filesystem::path source = kData + "foreign/" + name;
    const std::string memoName = e["memo"]["file"];
    std::filesystem::copy_file(source, dir.file(source.filename().string()),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(source.parent_path() / memoName, dir.file(memoName),
                               std::filesystem::copy_options::overwrite_existing);
    UseTable(dir.file(source.filename().string()), UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    const TDbfArea& area = *CurrentDbfArea();
    ASSERT_NE(area.Memo, nullptr);
    EXPECT_EQ(area.Memo->blockSize, e["memo"]["block_size"].get<int>());
    for (auto& [field, lengths] : e["memo"]["lengths"].items()) {
      const uint8_t number = FieldNo(field);
      ASSERT_GT(number, 0) << field;
      ASSERT_EQ(lengths.size(), static_cast<std::size_t>(area.RecCount));
      for (int32_t n = 1; n <= area.RecCount; ++n) {
        GO(n);
        const int32_t block = area.Converted->MemoBlock(number - 1);
        const std::string text = block == 0 ? std::string() : ReadMemo(block);
        ASSERT_EQ(text.size(), lengths[n - 1].get<std::size_t>()) << field << " record " << n;
        ++memos;
        for (const char* which : {"first", "last"}) {
          const json& row = e[which];
          if (row["recno"] != n || !row["values"][field].contains("head")) continue;
          const std::string head = Ansi(row["values"][field]["head"]);
          EXPECT_EQ(text.substr(0, head.size()), head) << field << " record " << n;
          ++heads;
        }
      }
    }
    CloseArea();
  }
  EXPECT_EQ(tables, 9);
  EXPECT_EQ(memos, 1480);
  EXPECT_EQ(heads, 23);
}

TEST_F(MemoFileTest, MemosWrittenByPythonDbf) {
  const std::string texts[] = {"first memo\r\nsecond line", "", "deleted row memo", std::string(700, 'x')};
  for (const char* table : {"py_db3", "py_fox"}) {
    SCOPED_TRACE(table);
    const std::string memoName = std::string(table) + (std::string(table) == "py_db3" ? ".dbt" : ".fpt");
    std::filesystem::copy_file(kData + "pydbf/" + table + ".dbf", dir.file(std::string(table) + ".dbf"));
    std::filesystem::copy_file(kData + "pydbf/" + memoName, dir.file(memoName));
    UseTable(dir.file(std::string(table) + ".dbf"), UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_EQ(RecCount(), 4);
    for (int32_t n = 1; n <= 4; ++n) {
      GO(n);
      const int32_t block = CurrentDbfArea()->Converted->MemoBlock(5);
      EXPECT_EQ(block == 0 ? std::string() : ReadMemo(block, /*translate=*/true), texts[n - 1]) << n;
    }
    CloseArea();
  }
}

// ---- Appending ----

TEST_F(MemoFileTest, AddMemoAppendsBlocks) {
  const std::string memo = MakeMemoTable(dir.file("t.dbf"), 0x83, {"a"});
  UseTable(dir.file("t.dbf"));
  std::string blanks = "   \r\n ";
  EXPECT_EQ(AddMemo(blanks), 0);
  EXPECT_EQ(ReadFile("t.dbt").size(), 513u);
  std::string text = std::string(600, 'a') + "  ";
  EXPECT_EQ(AddMemo(text), 1);
  // Trailing line ends and control characters go with the blanks.
  std::string second = "second\r\n\t \r\n";
  EXPECT_EQ(AddMemo(second), 3);
  const std::string bytes = ReadFile("t.dbt");
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(LE32(bytes, 0), 4u);
  EXPECT_EQ(bytes.substr(512, 601), std::string(600, 'a') + "\x1A");
  EXPECT_EQ(bytes.substr(1113, 423), std::string(423, '\0'));
  EXPECT_EQ(ReadMemo(1), std::string(600, 'a'));
  EXPECT_EQ(bytes.substr(1536, 7), "second\x1A");
  EXPECT_EQ(ReadMemo(3), "second");
  CloseArea();

  // dBASE IV: the new file is padded to its first block.
  MakeMemoTable(dir.file("iv.dbf"), 0x8B, {"a"});
  UseTable(dir.file("iv.dbf"));
  std::string iv = "text \r\n";
  EXPECT_EQ(AddMemo(iv), 1);
  const std::string ivBytes = ReadFile("iv.dbt");
  EXPECT_EQ(ivBytes.size(), 512u + 12);
  EXPECT_EQ(ivBytes.substr(512), Bytes({0xFF, 0xFF, 0x08, 0x00, 12, 0, 0, 0}) + "text");
  EXPECT_EQ(LE32(ivBytes, 0), 2u);
}

TEST_F(MemoFileTest, FailedWritesAnswerNoBlock) {
  for (uint8_t version : {uint8_t{0x8B}, uint8_t{0xF5}, uint8_t{0x83}}) {
    SCOPED_TRACE(version);
    MakeMemoTable(dir.file("t.dbf"), version, {"a"});
    // Opened for reading only: every write fails.
    OpenModeOverride = kModeReadDenyNone;
    UseTable(dir.file("t.dbf"));
    OpenModeOverride = kNoOpenModeOverride;
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    std::string text = "never stored";
    EXPECT_EQ(AddMemo(text), 0);
    EXPECT_NE(EngineError.number, 0);
    EXPECT_FALSE(CurrentDbfArea()->Memo->appendLocked);
    ClearError();
    const int32_t block = OpenBlobStream(false, 0, kBlobWrite);
    if (block != 0) {
      EXPECT_EQ(WriteBlobStream(text.data(), int32_t(text.size())), 0);
    }
    EXPECT_NE(EngineError.number, 0);
    EXPECT_FALSE(CurrentDbfArea()->Memo->appendLocked);
    CloseArea();
  }
}

// Each child appends `count` memos to the shared table and reports the
// block and text of each on one line of `log`.
int AppendFromOtherProcess(const std::string& table, const std::string& log, int id, int count) {
  Select(20);
  UseTable(table);
  if (EngineError.number != 0) return 10;
  std::ofstream out(log);
  for (int i = 0; i < count; ++i) {
    // Lengths from 1 to 3 blocks, so that memos of both processes interleave.
    std::string text = "P" + std::to_string(id) + "#" + std::to_string(i) + ":";
    text += std::string(static_cast<std::size_t>((i * 97 + id * 31) % 1400), static_cast<char>('a' + i % 26));
    int32_t block;
    if (i % 2 == 0) {
      block = WriteMemo(text);
    } else {
      std::string copy = text;
      block = AddMemo(copy);
    }
    if (block <= 0) return 20;
    out << block << ' ' << text << '\n';
  }
  return 0;
}

TEST_F(MemoFileTest, TwoProcessesAppendToOneMemoFile) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  MemoAppendLockWaitMs = 5000;
  const std::string table = dir.file("t.dbf");
  {
    ChildProcess a([&] { return AppendFromOtherProcess(table, dir.file("a.log"), 1, 200); });
    ChildProcess b([&] { return AppendFromOtherProcess(table, dir.file("b.log"), 2, 200); });
    ASSERT_EQ(a.Wait(), 0);
    ASSERT_EQ(b.Wait(), 0);
  }
  UseTable(table);
  ASSERT_EQ(EngineError.number, 0);
  const uint16_t bs = CurrentDbfArea()->Memo->blockSize;
  std::map<int32_t, int32_t> runs;  // first block -> blocks
  int memos = 0;
  for (const char* log : {"a.log", "b.log"}) {
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.find(' ');
      const int32_t block = std::stoi(line.substr(0, space));
      const std::string text = line.substr(space + 1);
      EXPECT_EQ(ReadMemo(block), text) << block;
      EXPECT_TRUE(runs.emplace(block, static_cast<int32_t>(BlocksFor(int64_t(text.size()) + 8, bs))).second);
      ++memos;
    }
  }
  EXPECT_EQ(memos, 400);
  int32_t end = 1;
  for (const auto& [first, blocks] : runs) {
    EXPECT_GE(first, end) << "memo at " << first << " overlaps the one before";
    end = first + blocks;
  }
  const std::string bytes = ReadFile("t.dbt");
  EXPECT_EQ(LE32(bytes, 0), (bytes.size() + bs - 1) / bs);
  EXPECT_EQ(static_cast<int64_t>(LE32(bytes, 0)), end);
}

// Another workstation writes memos through write streams while this one
// appends.  The append waits for the lock, and takes it the moment the other
// workstation lets it go, also when that moment is short and the other takes
// the lock again right after it (as workstations writing memo after memo do):
// a wait that only looks now and then misses such moments, and gives up with
// 1017 although the lock was free.
TEST_F(MemoFileTest, AnAppendWaitsForAnOpenWriteStream) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  const std::string table = dir.file("t.dbf");
  UseTable(table);
  struct Case {
    int64_t childWaitMs;
    int64_t holdMs;
    int64_t gapMs;  // then the lock is free this long before another stream takes it; 0: no other stream
    int expected;   // the child's exit: 0 appended, 17 refused with 1017
  };
  for (const Case& c : {Case{200, 1200, 0, 17}, Case{3000, 300, 0, 0}, Case{1000, 640, 20, 0}}) {
    SCOPED_TRACE(testing::Message() << c.childWaitMs << " " << c.holdMs << " " << c.gapMs);
    const int32_t block = OpenBlobStream(false, 0, kBlobWrite);
    ASSERT_GT(block, 0);
    ASSERT_EQ(WriteBlobStream("held", 4), 4);
    int trying[2];
    ASSERT_EQ(::pipe(trying), 0);
    ChildProcess child([&] {
      Select(20);
      UseTable(table, UseOptions().Alias("OTHER"));
      if (EngineError.number != 0) return 10;
      MemoAppendLockWaitMs = c.childWaitMs;
      const auto start = std::chrono::steady_clock::now();
      if (::write(trying[1], "x", 1) != 1) return 11;
      std::string text = "from the other process";
      const int32_t added = AddMemo(text);
      const auto waited = std::chrono::steady_clock::now() - start;
      // Either way it has waited: for the stream to end, or its full time.
      if (waited < std::chrono::milliseconds(std::min(c.childWaitMs, c.holdMs))) return 30;
      if (added > 0) return ReadMemo(added) == text ? 0 : 31;
      return EngineError.number == 1017 ? 17 : 32;
    });
    char signal = 0;
    ASSERT_EQ(::read(trying[0], &signal, 1), 1);
    ::close(trying[0]);
    ::close(trying[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
    ASSERT_TRUE(DestroyBlobDescriptor());
    int32_t next = 0;
    if (c.gapMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
      MemoAppendLockWaitMs = 5000;  // the child may hold the lock now
      next = OpenBlobStream(false, 0, kBlobWrite);
      ASSERT_GT(next, 0);
      ASSERT_EQ(WriteBlobStream("next", 4), 4);
    }
    EXPECT_EQ(child.Wait(), c.expected);
    if (next > 0) {
      ASSERT_TRUE(DestroyBlobDescriptor());
      EXPECT_EQ(ReadMemo(next), "next");
    }
    EXPECT_EQ(ReadMemo(block), "held");
  }
}

// Opens t.dbf (one row, dBASE IV memos) shared in network mode with row 1
// locked, whose record buffer names a memo that replaced the one the row
// holds, and opens a write stream holding "held": the next Replace frees
// the old memo's blocks.  The stream's block and the replacement's.
void StreamOverAReplacedMemo(const testing_support::TempDir& dir, int32_t& streamed, int32_t& replacement) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  UseTable(dir.file("t.dbf"));
  GO(1);
  ASSERT_TRUE(RLock());
  std::string first = "the first memo of the row";
  const int32_t old = AddMemo(first);
  ASSERT_GT(old, 0);
  CurrentDbfArea()->Converted->SetMemoBlock(1, old);
  Replace();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  replacement = RewriteMemoText("the memo that replaces it", old, "Test");
  ASSERT_GT(replacement, 0);
  CurrentDbfArea()->Converted->SetMemoBlock(1, replacement);
  streamed = OpenBlobStream(false, 0, kBlobWrite);
  ASSERT_GT(streamed, 0);
  ASSERT_EQ(WriteBlobStream("held", 4), 4);
}

// A record whose memo was replaced is written while a write stream of the
// same table is open: freeing the replaced memo's blocks takes the append
// lock the stream holds already, and leaves it to the stream, so another
// workstation still waits until the stream ends.
TEST_F(MemoFileTest, ARecordWriteLeavesAnOpenStreamItsAppendLock) {
  const std::string table = dir.file("t.dbf");
  int32_t streamed = 0, replacement = 0;
  ASSERT_NO_FATAL_FAILURE(StreamOverAReplacedMemo(dir, streamed, replacement));
  Replace();  // the row now holds the replacement: the old memo's blocks are freed
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(MemoAppendOfAnotherWorkstation(table), 17) << "0: the stream's lock was let go while it wrote";
  ASSERT_TRUE(DestroyBlobDescriptor());
  EXPECT_EQ(ReadMemo(streamed), "held");
  EXPECT_EQ(ReadMemo(replacement), "the memo that replaces it");
  Unlock();
}

// A stream begun in shared use holds the file's lock; ending it while the
// table is exclusive for a moment (an index being made) still lets it go.
TEST_F(MemoFileTest, AStreamEndedWhileTheTableIsExclusiveLetsItsAppendLockGo) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  const std::string table = dir.file("t.dbf");
  UseTable(table);
  GO(1);
  const int32_t streamed = OpenBlobStream(false, 0, kBlobWrite);
  ASSERT_GT(streamed, 0);
  ASSERT_EQ(WriteBlobStream("held", 4), 4);
  ASSERT_EQ(ReopenExclusive(true), 0);
  ASSERT_TRUE(DestroyBlobDescriptor());
  ASSERT_EQ(ReopenExclusive(false), 0);
  EXPECT_EQ(MemoAppendOfAnotherWorkstation(table), 0) << "17: the ended stream's lock was kept";
  EXPECT_EQ(ReadMemo(streamed), "held");
}

// A stream begun in shared use holds the file's lock; a record written
// while the table is exclusive for a moment frees a replaced memo under the
// lock the stream holds, and leaves it as the stream took it: ending the
// stream still lets it go.
TEST_F(MemoFileTest, FreeingAReplacedMemoWhileExclusiveLeavesAStreamsLockToTheStream) {
  const std::string table = dir.file("t.dbf");
  int32_t streamed = 0, replacement = 0;
  ASSERT_NO_FATAL_FAILURE(StreamOverAReplacedMemo(dir, streamed, replacement));
  ASSERT_EQ(ReopenExclusive(true), 0);
  Replace();  // the old memo's blocks are freed
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ASSERT_TRUE(DestroyBlobDescriptor());
  ASSERT_EQ(ReopenExclusive(false), 0);
  EXPECT_EQ(MemoAppendOfAnotherWorkstation(table), 0) << "17: the ended stream's lock was kept";
  EXPECT_EQ(ReadMemo(streamed), "held");
  EXPECT_EQ(ReadMemo(replacement), "the memo that replaces it");
  Unlock();
}

// ---- The dBASE IV free-block chain ----

// A dBASE IV file of 64-byte blocks, laid out by hand:
//   block 1      memo "A" (neighbour)
//   blocks 2-3   free group, link 6, size 2
//   blocks 4-5   memo "B" (neighbour, two blocks)
//   blocks 6-8   free group, link 9 (the end), size 3
//   block 9      end of the file
class FreeChainTest : public MemoFileTest {
 protected:
  // A free group of `size` blocks; `blocks` when its bytes take another
  // number of blocks than it claims.
  static std::string Group(uint32_t link, uint32_t size, int blocks = -1) {
    std::string g(64 * static_cast<std::size_t>(blocks >= 0 ? blocks : size), '\0');
    WriteLE32(reinterpret_cast<uint8_t*>(g.data()), link);
    WriteLE32(reinterpret_cast<uint8_t*>(g.data()) + 4, size);
    return g;
  }
  static std::string Memo(const std::string& text, std::size_t blocks) {
    std::string m = Bytes({0xFF, 0xFF, 0x08, 0x00}) + std::string(4, '\0') + text;
    WriteLE32(reinterpret_cast<uint8_t*>(m.data()) + 4, static_cast<uint32_t>(text.size() + 8));
    m.resize(blocks * 64, '\x1F');
    return m;
  }
  // Header, then the blocks; opens the table (whose rows are given) on it.
  void Lay(uint32_t head, const std::string& blocks, const std::vector<std::string>& rows = {"a"}) {
    MakeMemoTable(dir.file("t.dbf"), 0x8B, rows);
    std::string header = ReadFile("t.dbt").substr(0, 24);
    WriteLE32(reinterpret_cast<uint8_t*>(header.data()), head);
    WriteLE16(reinterpret_cast<uint8_t*>(header.data()) + 20, 64);
    header.resize(64, '\0');
    dir.write("t.dbt", header + blocks);
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_EQ(CurrentDbfArea()->Memo->blockSize, 64);
  }
  std::string Block(const std::string& file, int n, int count = 1) const {
    return file.substr(static_cast<std::size_t>(n) * 64, static_cast<std::size_t>(count) * 64);
  }
  // Stores `block` as the memo of a record, as a caller does after a memo
  // write; false when the record write failed.
  static bool StoreInRecord(int32_t record, int32_t block) {
    GO(record);
    if (!RLock()) return false;
    CurrentDbfArea()->Converted->SetMemoBlock(1, block);
    xbase::Replace();
    const bool stored = EngineError.number == 0;
    Unlock();
    return stored;
  }
  const std::string a = Memo("neighbour A", 1);
  const std::string b = Memo(std::string(70, 'B'), 2);
  // Record 1 holds A, record 2 holds B.
  const std::vector<std::string> owners = {"one                1", "two                4"};
};

TEST_F(FreeChainTest, KnownSizesReuseFreeGroupsFirstFit) {
  Lay(2, a + Group(6, 2) + b + Group(9, 3));
  // 8 + 100 bytes need two blocks: the first group fits exactly.
  const std::string first(100, '1');
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite, int32_t(first.size())), 2);
  // Meanwhile the header leads past the used group.
  EXPECT_EQ(LE32(ReadFile("t.dbt"), 0), 6u);
  ASSERT_EQ(WriteBlobStream(first.data(), int32_t(first.size())), int32_t(first.size()));
  ASSERT_TRUE(DestroyBlobDescriptor());
  EXPECT_EQ(ReadMemo(2), first);
  // 8 + 60 bytes need two blocks of 64, not one: the second group is split
  // and its last block stays free.
  const std::string second(60, '2');
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite, int32_t(second.size())), 6);
  ASSERT_EQ(WriteBlobStream(second.data(), int32_t(second.size())), int32_t(second.size()));
  ASSERT_TRUE(DestroyBlobDescriptor());
  const std::string file = ReadFile("t.dbt");
  EXPECT_EQ(Block(file, 8), Group(9, 1));
  EXPECT_EQ(ReadMemo(6), second);
  // 56 + 8 bytes fill exactly one block: the block left over is enough.
  const std::string third(56, '3');
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite, int32_t(third.size())), 8);
  ASSERT_EQ(WriteBlobStream(third.data(), int32_t(third.size())), int32_t(third.size()));
  ASSERT_TRUE(DestroyBlobDescriptor());
  // The chain is used up: the next memo goes to the end.
  EXPECT_EQ(WriteMemo("end"), 9);
  EXPECT_EQ(ReadMemo(2), first);
  EXPECT_EQ(ReadMemo(6), second);
  EXPECT_EQ(ReadMemo(8), third);
  EXPECT_EQ(Block(file, 1), a);
  EXPECT_EQ(Block(file, 4, 2), b);
  EXPECT_EQ(ReadMemo(1), "neighbour A");
  EXPECT_EQ(ReadMemo(4), std::string(70, 'B'));
  EXPECT_EQ(LE32(ReadFile("t.dbt"), 0), 10u);
}

TEST_F(FreeChainTest, BrokenChainsEndTheWalkWithoutTouchingMemos) {
  struct Case {
    const char* what;
    uint32_t head;
    std::string blocks;
  };
  const Case cases[] = {
      {"a cycle back to the first group", 2, a + Group(6, 2) + b + Group(2, 3)},
      {"a group that links to itself", 2, a + Group(2, 2) + b + Group(9, 3)},
      {"a link into a stored memo", 2, a + Group(4, 2) + b + Group(9, 3)},
      {"a head at a stored memo", 4, a + Group(6, 2) + b + Group(9, 3)},
      {"a group reaching into the next memo", 2, a + Group(6, 3, 2) + b + Group(9, 3)},
      {"a group larger than the file", 6, a + Group(9, 2) + b + Group(9, 300, 3)},
      {"a group of size 0", 6, a + Group(9, 2) + b + Group(9, 0, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.head, c.blocks);
    const std::string before = ReadFile("t.dbt");
    for (int32_t size : {150, 100, 60, 10, 0}) {
      const std::string text(static_cast<std::size_t>(size > 0 ? size : 20), 'n');
      const int32_t block = OpenBlobStream(false, 0, kBlobWrite, size);
      ASSERT_GT(block, 0) << size << " " << GetErrorMessage();
      ASSERT_EQ(WriteBlobStream(text.data(), int32_t(text.size())), int32_t(text.size()));
      ASSERT_TRUE(DestroyBlobDescriptor());
      EXPECT_EQ(ReadMemo(block), text) << size;
    }
    const std::string after = ReadFile("t.dbt");
    // Every stored memo of the hand-made file is unchanged.
    for (int n = 1; n <= 8; ++n) {
      const std::string old = Block(before, n);
      if (old.compare(0, 4, Bytes({0xFF, 0xFF, 0x08, 0x00})) != 0) continue;
      const int32_t blocks = static_cast<int32_t>(BlocksFor(LE32(old, 4), 64));
      EXPECT_EQ(Block(after, n, blocks), Block(before, n, blocks)) << "memo at block " << n;
    }
    CloseArea();
  }
}

TEST_F(FreeChainTest, FreeingReturnsOnlySpareRuns) {
  // Blocks 9-10 hold memo C, 11-12 are spare at the end of the chain.
  const std::string c = Memo(std::string(60, 'C'), 2);
  Lay(2, a + Group(6, 2) + b + Group(13, 3) + c + std::string(128, '\0'));
  // Spare: 11-12 go behind the group at 6, keeping the end of the chain.
  EXPECT_TRUE(FreeBlocks(11, 128, "T"));
  const std::string file = ReadFile("t.dbt");
  EXPECT_EQ(Block(file, 11), Group(13, 2, 1));
  EXPECT_EQ(LE32(file, 6 * 64), 11u);
  // Not spare: inside a free group, overlapping the next group, past the
  // end, the header block.
  for (auto [first, bytes] : {std::pair{7, 64}, std::pair{5, 128}, std::pair{12, 200}, std::pair{0, 64},
                              std::pair{3, 64}}) {
    SCOPED_TRACE(first);
    EXPECT_TRUE(FreeBlocks(first, bytes, "T"));
    EXPECT_EQ(ReadFile("t.dbt"), file);
  }
  EXPECT_EQ(ReadMemo(9), std::string(60, 'C'));
}

// The two ways a memo is replaced: the line table written back over the old
// block, and a write stream of known size naming the old block.
enum class Rewrite { Lines, Stream };

int32_t RewriteMemo(Rewrite how, int32_t oldBlock, const std::string& text) {
  if (how == Rewrite::Lines) {
    InitLineTable();
    MemoLineCount = 1;  // nothing but the pending text
    return CloseMemo(oldBlock, text);
  }
  const int32_t size = static_cast<int32_t>(text.size());
  const int32_t block = OpenBlobStream(false, oldBlock, kBlobWrite, size);
  if (block == 0 || WriteBlobStream(text.data(), size) != size) return 0;
  return DestroyBlobDescriptor() ? block : 0;
}

TEST_F(FreeChainTest, ARewrittenMemoGoesToAFreeGroupAndItsOldRunIsFreedOnceItsRecordIsWritten) {
  for (Rewrite how : {Rewrite::Lines, Rewrite::Stream}) {
    SCOPED_TRACE(how == Rewrite::Lines ? "lines" : "stream");
    Lay(2, a + Group(6, 2) + b + Group(9, 3), owners);
    // B (blocks 4-5) rewritten with 100 bytes: two blocks, the first group.
    const std::string newB(100, 'b');
    GO(2);
    ASSERT_EQ(RewriteMemo(how, 4, newB), 2) << GetErrorMessage();
    std::string file = ReadFile("t.dbt");
    // Record 2 still holds B: B stays whole and out of the chain.
    EXPECT_EQ(LE32(file, 0), 6u);
    EXPECT_EQ(Block(file, 4, 2), b);
    // Another record written changes nothing.
    ASSERT_TRUE(StoreInRecord(1, 1));
    EXPECT_EQ(ReadFile("t.dbt"), file);
    ASSERT_TRUE(StoreInRecord(2, 2));
    file = ReadFile("t.dbt");
    // Chain: header -> 4 (B's old run, 2 blocks) -> 6 (3 blocks) -> 9.
    EXPECT_EQ(LE32(file, 0), 4u);
    EXPECT_EQ(LE32(file, 4 * 64), 6u);
    EXPECT_EQ(LE32(file, 4 * 64 + 4), 2u);
    EXPECT_EQ(Block(file, 6, 3), Group(9, 3));
    EXPECT_EQ(ReadMemo(2), newB);
    // A (block 1) rewritten with 150 bytes needs three blocks: the freed run
    // is too small, the group at 6 fits; A's block then heads the chain.
    const std::string newA(150, 'a');
    GO(1);
    ASSERT_EQ(RewriteMemo(how, 1, newA), 6) << GetErrorMessage();
    ASSERT_TRUE(StoreInRecord(1, 6));
    file = ReadFile("t.dbt");
    EXPECT_EQ(LE32(file, 0), 1u);
    EXPECT_EQ(LE32(file, 64), 4u);
    EXPECT_EQ(LE32(file, 64 + 4), 1u);
    EXPECT_EQ(LE32(file, 4 * 64), 9u);
    EXPECT_EQ(file.size(), 9u * 64);
    EXPECT_EQ(ReadMemo(2), newB);
    EXPECT_EQ(ReadMemo(6), newA);
    // The next memo reuses A's old block.
    EXPECT_EQ(RewriteMemo(how, 0, "short"), 1);
    EXPECT_EQ(ReadMemo(6), newA);
    CloseArea();
  }
}

TEST_F(FreeChainTest, AStreamGivesBackWhatItDidNotUseAndFreesTheOldMemoOnlyAtKnownSize) {
  struct Case {
    const char* what;
    std::string blocks;  // after block 0; B at 4 is replaced
    int32_t size;        // 0: unknown
    std::string text;    // written
    int32_t block;       // where the stream puts it
    uint32_t head;       // the header's word afterwards
    std::string freed;   // then at blocks 2-3
  };
  const Case cases[] = {
      // The first group is taken; nothing is written: it is free again.
      {"a known size, nothing written", a + Group(6, 2) + b + Group(9, 3), 100, "", 2, 2, Group(6, 2)},
      // The same with the only group, whose taking emptied the chain.
      {"the only group, nothing written", a + Group(6, 2) + b, 100, "", 2, 2, Group(6, 2)},
      // Two blocks taken, one used: the other is free again.
      {"a known size, less written", a + Group(6, 2) + b + Group(9, 3), 100, std::string(10, 'k'), 2, 3,
       Memo(std::string(10, 'k'), 1).substr(0, 18) + std::string(46, '\0') + Group(6, 1)},
      // The end of the file; B was not named with a size.
      {"an unknown size", a + Group(6, 2) + b + Group(9, 3), 0, std::string(100, 'u'), 9, 2, Group(6, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(2, c.blocks, owners);
    const std::string before = ReadFile("t.dbt");
    GO(2);
    ASSERT_EQ(OpenBlobStream(false, 4, kBlobWrite, c.size), c.block);
    const int32_t length = static_cast<int32_t>(c.text.size());
    if (length > 0) {
      ASSERT_EQ(WriteBlobStream(c.text.data(), length), length);
    }
    ASSERT_TRUE(DestroyBlobDescriptor()) << GetErrorMessage();
    std::string file = ReadFile("t.dbt");
    EXPECT_EQ(LE32(file, 0), c.head);
    EXPECT_EQ(Block(file, 2, 2), c.freed);
    if (length == 0) {
      EXPECT_EQ(file, before);
      CloseArea();
      continue;
    }
    EXPECT_EQ(ReadMemo(c.block), c.text);
    // Stored in its record, a memo of known size frees B; one of unknown
    // size does not.
    EXPECT_EQ(Block(file, 4, 2), b);
    ASSERT_TRUE(StoreInRecord(2, c.block));
    file = ReadFile("t.dbt");
    if (c.size > 0) {
      EXPECT_EQ(LE32(file, 3 * 64), 4u);
      EXPECT_EQ(LE32(file, 4 * 64), 6u);
      EXPECT_EQ(LE32(file, 4 * 64 + 4), 2u);
    } else {
      EXPECT_EQ(Block(file, 4, 2), b);
    }
    CloseArea();
  }
}

TEST_F(FreeChainTest, OldRunsStayWhereNothingMayBeFreed) {
  struct Case {
    const char* what;
    uint32_t head;
    std::string blocks;
    int32_t old;
  };
  const Case cases[] = {
      // The header's word is the block count: the chain is empty.
      {"an empty chain", 4, a + b, 2},
      // The old block does not start a memo, or lies past the file.
      {"an old block inside a memo", 2, a + Group(6, 2) + b + Group(9, 3), 5},
      {"an old block in a free group", 2, a + Group(6, 2) + b + Group(9, 3), 3},
      {"an old block past the file", 2, a + Group(6, 2) + b + Group(9, 3), 40},
      // A header claiming a run that would reach past the file.
      {"a memo claiming too much", 2, a + Group(6, 2) + Memo("x", 2).replace(4, 4, "\xFF\x0F\0\0", 4) + Group(9, 3), 4},
      // A header claiming blocks 1-4 while B starts at block 4.
      {"a memo claiming a neighbour's block", 6, Memo(std::string(200, 'a'), 3) + b + Group(9, 3), 1},
  };
  for (Rewrite how : {Rewrite::Lines, Rewrite::Stream}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (how == Rewrite::Lines ? " (lines)" : " (stream)"));
      Lay(c.head, c.blocks);
      const std::string before = ReadFile("t.dbt");
      const std::string text(300, 'n');  // five blocks: always the end
      const int32_t block = RewriteMemo(how, c.old, text);
      ASSERT_EQ(block, static_cast<int32_t>(before.size() / 64)) << GetErrorMessage();
      EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
      const std::string after = ReadFile("t.dbt");
      // Before the new memo only the last free group's link changed: it
      // leads to the new end.
      std::string expected = before;
      if (c.head != 4) {
        WriteLE32(reinterpret_cast<uint8_t*>(expected.data()) + 6 * 64, uint32_t(block) + 5);
        EXPECT_EQ(LE32(after, 0), c.head);
      }
      EXPECT_EQ(after.substr(64, before.size() - 64), expected.substr(64));
      EXPECT_EQ(ReadMemo(block), text);
      CloseArea();
    }
  }
}

TEST_F(FreeChainTest, AFailedRewriteKeepsTheOldMemoOutOfTheChain) {
  for (Rewrite how : {Rewrite::Lines, Rewrite::Stream}) {
    SCOPED_TRACE(how == Rewrite::Lines ? "lines" : "stream");
    Lay(2, a + Group(6, 2) + b + Group(9, 3));
    CloseArea();
    const std::string before = ReadFile("t.dbt");
    // Another process whose files may not grow past 700 bytes: a memo of
    // 500 bytes must go to the end of the 576-byte file and cannot.
    testing_support::ChildProcess child([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{700, 700};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      UseTable(dir.file("t.dbf"));
      if (EngineError.number != 0) return 11;
      if (RewriteMemo(how, 4, std::string(500, 'z')) != 0) return 12;
      return EngineError.number != 0 && !CurrentDbfArea()->Memo->appendLocked ? 0 : 13;
    });
    ASSERT_EQ(child.Wait(), 0);
    UseTable(dir.file("t.dbf"));
    const std::string after = ReadFile("t.dbt");
    // B is whole and no link leads to it.
    EXPECT_EQ(Block(after, 4, 2), Block(before, 4, 2));
    EXPECT_EQ(LE32(after, 0), 2u);
    EXPECT_EQ(LE32(after, 2 * 64), 6u);
    EXPECT_EQ(ReadMemo(4), std::string(70, 'B'));
    // The chain still serves: the two free groups are used as before.
    EXPECT_EQ(RewriteMemo(how, 0, std::string(100, '1')), 2);
    EXPECT_EQ(RewriteMemo(how, 0, std::string(150, '3')), 6);
    EXPECT_EQ(ReadMemo(4), std::string(70, 'B'));
    CloseArea();
  }
}

}  // namespace
}  // namespace xbase
