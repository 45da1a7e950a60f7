// Memo files: opening each layout, memo files written by other software and
// appending memos (also from two processes at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/support/lock_waiters.h"
#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::MakeMemoTable;
using memo_testing::MemoAppendOfAnotherWorkstation;
using memo_testing::MemoFileTest;
using memo_testing::OtherWorkstationsAppend;
using memo_testing::ReadMemo;
using memo_testing::StreamOverAReplacedMemo;
using memo_testing::WriteMemo;
using nlohmann::json;
using testing_support::Bytes;
using testing_support::ChildProcess;

const std::string kData = std::string(KESTRANE_TEST_DATA) + "/";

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
    EXPECT_EQ(CurrentDbfArea()->Memo->appendLock.holder, AppendLockHolder::None);
    ClearError();
    const int32_t block = OpenBlobStream(false, 0, kBlobWrite);
    if (block != 0) {
      EXPECT_EQ(WriteBlobStream(text.data(), int32_t(text.size())), 0);
    }
    EXPECT_NE(EngineError.number, 0);
    EXPECT_EQ(CurrentDbfArea()->Memo->appendLock.holder, AppendLockHolder::None);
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

// Another workstation appends while this one's write stream is open.  Its
// append waits on the lock itself, so that it takes it the moment the stream
// lets it go, also when this workstation takes it again at once for its next
// memo (as workstations writing memo after memo do), and gives up with 1017
// when its time runs out first.  A wait that only tried now and then would
// miss such free moments: the test goes on only once the kernel shows the
// append blocked on the lock.
TEST_F(MemoFileTest, AnAppendWaitsForAnOpenWriteStream) {
  const std::string memo = MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  NetworkMode = true;
  const std::string table = dir.file("t.dbf");
  UseTable(table);
  MemoAppendLockWaitMs = 30000;  // the next stream waits while the other appends
  struct Case {
    int64_t otherWaitMs;
    bool streamEnds;  // then the next memo's stream starts at once
    int expected;     // the other's exit: 0 appended, 17 refused with 1017
  };
  for (const Case& c : {Case{30000, true, 0}, Case{300, false, 17}}) {
    SCOPED_TRACE(c.otherWaitMs);
    const int32_t block = OpenBlobStream(false, 0, kBlobWrite);
    ASSERT_GT(block, 0);
    ASSERT_EQ(WriteBlobStream("held", 4), 4);
    OtherWorkstationsAppend other(table, c.otherWaitMs);
    ASSERT_TRUE(testing_support::AwaitLockRequest(memo, 10)) << "the append never waited on the lock";
    // The other is waited for only once this workstation let the lock go
    // (or it could only time out).
    int32_t next = 0;
    if (c.streamEnds) {
      ASSERT_TRUE(DestroyBlobDescriptor());
      next = WriteMemo("next");
      ASSERT_GT(next, 0) << GetErrorMessage();
    }
    int32_t added = 0;
    EXPECT_EQ(other.Wait(&added), c.expected);
    if (!c.streamEnds) {
      ASSERT_TRUE(DestroyBlobDescriptor());
    }
    EXPECT_EQ(ReadMemo(block), "held");
    if (next > 0) {
      EXPECT_EQ(ReadMemo(next), "next");
    }
    if (added > 0) {
      EXPECT_EQ(ReadMemo(added), memo_testing::kOtherWorkstationsMemo);
    }
  }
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

}  // namespace
}  // namespace xbase
