// The record count of a table against the records its file really holds:
// headers that count too many or too few, files cut short while another
// process has them open, and tables at the largest count there is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

using testing_support::ChildProcess;
using testing_support::MakeTable;

constexpr uint64_t kHeader = 32 + 32 + 1;  // one field
constexpr uint64_t kRecord = 5;            // deletion flag and NAME C4

// Rows "R001" .. of the one-field table.
std::vector<std::string> Rows(int count) {
  std::vector<std::string> rows;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "R%03d", i);
    rows.push_back(name);
  }
  return rows;
}

// The first `n` bytes of a file (of a sparse one too).
std::string Head(const std::string& path, std::size_t n) {
  std::ifstream f(path, std::ios::binary);
  std::string bytes(n, '\0');
  f.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  return bytes;
}

uint32_t HeaderCount(const std::string& bytes) {
  return static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8 | static_cast<uint8_t>(bytes[6]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[7])) << 24;
}

void SetHeaderCount(std::string& bytes, uint32_t count) {
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(count >> (8 * i));
}

class RecordCountTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    EngineTest::TearDown();
  }
  std::string Name() { return std::string(CurrentDbfArea()->Converted->Text(0)); }
  // Every record of the file, as stored.
  std::vector<std::string> StoredRecords() {
    const std::string bytes = dir.read("t.dbf");
    std::vector<std::string> records;
    for (uint64_t at = kHeader; at + kRecord <= bytes.size(); at += kRecord) records.push_back(bytes.substr(at, kRecord));
    return records;
  }
  testing_support::TempDir dir;
  std::string path = dir.file("t.dbf");
};

TEST_F(RecordCountTest, AHeaderThatCountsMoreThanTheFileHolds) {
  // Header 5, three records and the end-of-file mark (a copy cut short, a
  // writer of other software): every open counts 3, and the next append goes
  // right after record 3.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(3)));
  std::string bytes = dir.read("t.dbf");
  SetHeaderCount(bytes, 5);
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    dir.write("t.dbf", bytes);
    UseTable(path, UseOptions().Exclusive(exclusive));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecCount(), 3);
    GoBottom();
    EXPECT_EQ(RecNo(), 3);
    SKIP(1);
    EXPECT_EQ(EngineError.number, 0);
    EXPECT_TRUE(dEOF());
    ASSERT_TRUE(exclusive || ALock());
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "NEW");
    Append();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecNo(), 4);
    CloseArea();
    const std::string after = dir.read("t.dbf");
    EXPECT_EQ(HeaderCount(after), 4u);
    EXPECT_EQ(after.size(), kHeader + 4 * kRecord + 1);
    EXPECT_EQ(after.substr(kHeader + 3 * kRecord), " NEW \x1A");
  }
}

TEST_F(RecordCountTest, AHeaderThatCountsFewerIsPutRightByAnOpenThatMayWrite) {
  // Records appended by a process that was killed before it wrote the header.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(3)));
  std::string bytes = dir.read("t.dbf");
  SetHeaderCount(bytes, 1);
  bytes.pop_back();  // nor the end-of-file mark
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    dir.write("t.dbf", bytes);
    // A workstation that may only read counts the records and writes nothing.
    OpenModeOverride = exclusive ? kModeReadExclusive : kModeReadDenyNone;
    UseTable(path, UseOptions().Exclusive(exclusive));
    OpenModeOverride = kNoOpenModeOverride;
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecCount(), 3);
    CloseArea();
    EXPECT_EQ(dir.read("t.dbf"), bytes);
    // One that may write puts the header right as it opens the table.
    UseTable(path, UseOptions().Exclusive(exclusive));
    EXPECT_EQ(RecCount(), 3);
    const std::string opened = dir.read("t.dbf");
    EXPECT_EQ(HeaderCount(opened), 3u);
    EXPECT_EQ(opened.size(), kHeader + 3 * kRecord + 1);
    EXPECT_EQ(opened.back(), '\x1A');
    GoBottom();
    EXPECT_EQ(Name(), "R003");
    CloseArea();
    EXPECT_EQ(HeaderCount(dir.read("t.dbf")), 3u);
  }
}

TEST_F(RecordCountTest, AHeaderThatCountsFewerWaitsForAPeerThatIsAppending) {
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(3)));
  std::string bytes = dir.read("t.dbf");
  SetHeaderCount(bytes, 1);
  dir.write("t.dbf", bytes);
  // A peer holds the append lock (it is appending): the header is left to it.
  testing_support::OtherProcess peer([&] {
    static platform::File held;
    return platform::File::Open(path, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, held) == 0 &&
           held.Lock(AppendLockOffset(), 1) == 0;
  });
  ASSERT_TRUE(peer.Ready());
  UseTable(path);
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(RecCount(), 3);
  EXPECT_EQ(dir.read("t.dbf"), bytes);
  CloseArea();
  EXPECT_EQ(dir.read("t.dbf"), bytes);
  EXPECT_EQ(peer.Release(), 0);
}

TEST_F(RecordCountTest, BytesAfterTheMarkStayNoRecordsWhenAnAppendWritesOverIt) {
  // Stale records after the end-of-file mark, which stands in the deletion
  // byte of record 3 (left so by other software's pack): the append that
  // takes the mark's place puts a new mark after itself.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(2)));
  dir.write("t.dbf", dir.read("t.dbf") + "OLD3 OLD4 OLD5");
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    UseTable(path, UseOptions().Exclusive(exclusive));
    EXPECT_EQ(RecCount(), exclusive ? 2 : 3);  // the mark ends the records
    ASSERT_TRUE(exclusive || ALock());
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, exclusive ? "NEW" : "TWO");
    Append();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecCount(), exclusive ? 3 : 4);
    CloseArea();
  }
  UseTable(path);
  EXPECT_EQ(RecCount(), 4);
  const std::vector<std::string> records = StoredRecords();
  ASSERT_GE(records.size(), 5u);
  EXPECT_EQ(records[2], " NEW ");
  EXPECT_EQ(records[3], " TWO ");
  EXPECT_EQ(records[4][0], '\x1A');
}

// A table of 100 records that another process cuts to 10 while this one has
// it open: the count comes down, no record beyond the cut is read, and the
// next append goes right after record 10.  (In exclusive use records read
// ahead before the cut are not checked again: nobody may change a table that
// is in exclusive use.  Here none beyond record 50 was read.)
TEST_F(RecordCountTest, ATableCutShortWhileOpen) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(100)));
    UseTable(path, UseOptions().Exclusive(exclusive));
    GoTop();
    GO(50);  // a jump reads just its record
    EXPECT_EQ(Name(), "R050");
    ChildProcess cut([&] { return ::truncate(path.c_str(), kHeader + 10 * kRecord) == 0 ? 0 : 1; });
    ASSERT_EQ(cut.Wait(), 0);

    // The first read past the cut fails once; it never serves a record the
    // file lost.  (The move after the jump reads ahead from the file.)
    SKIP(1);
    EXPECT_EQ(EngineError.number, 213);
    EXPECT_NE(Name(), "R051");
    EXPECT_EQ(RecCount(), 10);
    ClearError();
    GoTop();
    EXPECT_EQ(Name(), "R001");
    GO(10);
    EXPECT_EQ(Name(), "R010");
    SKIP(1);
    EXPECT_EQ(EngineError.number, 0);
    EXPECT_TRUE(dEOF());
    GO(50);
    EXPECT_EQ(EngineError.number, 212);

    ASSERT_TRUE(exclusive || ALock());
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "NEW");
    Append();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecNo(), 11);
    CloseArea();
    const std::vector<std::string> records = StoredRecords();
    ASSERT_EQ(records.size(), 11u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(records[i], " " + Rows(10)[i]);
    EXPECT_EQ(records[10], " NEW ");
    const std::string bytes = dir.read("t.dbf");
    EXPECT_EQ(HeaderCount(bytes), 11u);
    EXPECT_EQ(bytes.size(), kHeader + 11 * kRecord + 1);
  }
}

TEST_F(RecordCountTest, ACutBeforeAnyReadBringsTheCountDownBeforeTheNextMove) {
  // Shared areas go by the file at every refresh: no read ever fails.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(100)));
  UseTable(path);
  GO(50);
  ASSERT_EQ(::truncate(path.c_str(), kHeader + 10 * kRecord + 3), 0);  // and part of record 11
  EXPECT_EQ(RecCount(), 10);
  GoBottom();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Name(), "R010");
  // A shared rewrite of a record that is gone writes nothing.  (In
  // exclusive use nobody else may have the file open, so a rewrite does not
  // ask the file's size first.)
  GO(8);
  ASSERT_EQ(Name(), "R008");
  ASSERT_TRUE(RLock());
  ASSERT_EQ(::truncate(path.c_str(), kHeader + 5 * kRecord), 0);
  CurrentDbfArea()->Converted->SetText(0, "BAD");
  Replace();
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(std::filesystem::file_size(path), kHeader + 5 * kRecord);
  EXPECT_EQ(RecCount(), 5);
  Unlock();
}

TEST_F(RecordCountTest, ExclusiveUseBeginsWithTheExactCount) {
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(10)));
  UseTable(path);
  GoBottom();
  ASSERT_EQ(RecNo(), 10);
  // A peer appends two rows and closes; another appends one and is killed
  // before its header is written.
  ChildProcess peer([&] {
    UseTable(path);
    if (!ALock()) return 1;
    for (const char* name : {"P11", "P12"}) {
      ClearRecord();
      CurrentDbfArea()->Converted->SetText(0, name);
      Append();
    }
    CloseArea();
    return EngineError.number == 0 ? 0 : 2;
  });
  ASSERT_EQ(peer.Wait(), 0);
  EXPECT_EQ(testing_support::RunKilledAt("dbf.record.written",
                                         [&] {
                                           UseTable(path);
                                           ALock();
                                           ClearRecord();
                                           CurrentDbfArea()->Converted->SetText(0, "K13");
                                           Append();
                                         }),
            testing_support::KillOutcome::Killed);
  ASSERT_EQ(ReopenExclusive(true), 0);
  EXPECT_EQ(RecCount(), 13);
  GoBottom();
  EXPECT_EQ(Name(), "K13 ");
  ClearRecord();
  CurrentDbfArea()->Converted->SetText(0, "X14");
  Append();
  EXPECT_EQ(RecNo(), 14);
  CloseArea();
  EXPECT_EQ(HeaderCount(dir.read("t.dbf")), 14u);
}

// ---- Tables at the largest count ----

// A table of `count` records of NAME C1 (record length 2) in a sparse file:
// record 1 holds "a", the last one "z".  The header says `header`.
void WriteFullTable(const std::string& path, uint32_t header, uint64_t count) {
  std::string head(kHeader, '\0');
  head[0] = 0x03;
  head[1] = 124;
  head[2] = 1;
  head[3] = 1;
  SetHeaderCount(head, header);
  head[8] = static_cast<char>(kHeader);
  head[10] = 2;
  std::memcpy(&head[32], "NAME", 4);
  head[32 + 11] = 'C';
  head[32 + 16] = 1;
  head[64] = 0x0D;
  std::fstream f(path, std::ios::out | std::ios::binary | std::ios::trunc);
  f << head << " a";
  f.seekp(static_cast<std::streamoff>(kHeader + (count - 1) * 2));
  f << " z\x1A";
  ASSERT_TRUE(f.good());
}

TEST_F(RecordCountTest, ATableAtTheLargestCount) {
  const int32_t full = INT32_MAX - 1;
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    WriteFullTable(path, static_cast<uint32_t>(full), static_cast<uint64_t>(full));
    const uint64_t size = std::filesystem::file_size(path);
    UseTable(path, UseOptions().Exclusive(exclusive));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(RecCount(), full);
    EXPECT_EQ(Name(), "a");
    GoBottom();
    EXPECT_EQ(RecNo(), full);
    EXPECT_EQ(Name(), "z");
    SKIP(1);
    EXPECT_EQ(RecNo(), INT32_MAX);  // the phantom record
    EXPECT_TRUE(dEOF());
    SKIP(-1);
    EXPECT_EQ(RecNo(), full);
    // Deleting and recalling the last record.
    ASSERT_TRUE(exclusive || RLock());
    DeleteRec();
    EXPECT_EQ(EngineError.number, 0);
    RecallRec();
    EXPECT_EQ(EngineError.number, 0);
    Unlock();
    // CONTINUE from the phantom record finds nothing.
    Locate("NAME", "a");
    EXPECT_EQ(RecNo(), 1);
    GO(full);
    SKIP(1);
    Continue();
    EXPECT_EQ(EngineError.number, 0);
    EXPECT_TRUE(dEOF());
    GO(INT32_MAX);
    EXPECT_EQ(EngineError.number, 212);
    // A full table takes no more records, and says so.
    ASSERT_TRUE(exclusive || ALock());
    ClearRecord();
    Append();
    EXPECT_EQ(EngineError.number, 212);
    EXPECT_EQ(GetErrorMessage(), "Database \"" + path + "\" is full: a table holds at most 2147483646 records "
                                                         "[Replace/Append/PutDbfRecord]");
    EXPECT_EQ(RecCount(), full);
    CloseArea();
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(HeaderCount(Head(path, 8)), static_cast<uint32_t>(full));
  }
}

TEST_F(RecordCountTest, AHeaderCountBeyondTheLargest) {
  // 0x7FFFFFFF records really held: more than a table can number with its
  // phantom record, so the table is refused and left as it is.
  WriteFullTable(path, 0x7FFFFFFF, 0x7FFFFFFF);
  const std::string before = Head(path, kHeader);
  UseTable(path, UseOptions().Exclusive());
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), path + " holds more records than a table can (2147483646) [USE/OpenDbf]");
  EXPECT_EQ(CurrentDbfArea(), nullptr);
  EXPECT_EQ(Head(path, kHeader), before);
  // The same count over a file of three records is a header gone wrong: the
  // records count.
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 4}}, Rows(3)));
  std::string bytes = dir.read("t.dbf");
  SetHeaderCount(bytes, 0x7FFFFFFF);
  dir.write("t.dbf", bytes);
  UseTable(path, UseOptions().Exclusive());
  EXPECT_EQ(RecCount(), 3);
  ClearRecord();
  Append();
  EXPECT_EQ(RecNo(), 4);
  CloseArea();
  EXPECT_EQ(HeaderCount(dir.read("t.dbf")), 4u);
}

TEST_F(RecordCountTest, ADbaseTwoTableAtItsLargestCount) {
  // 65535 records of one character, the most its header can count.
  std::string t(521, '\0');
  t[0] = 0x02;
  t[1] = t[2] = '\xFF';
  t[6] = 2;
  std::memcpy(&t[8], "A", 1);
  t[8 + 11] = 'C';
  t[8 + 12] = 1;
  t[8 + 16] = 0x0D;
  std::string records;
  for (int i = 0; i < 0xFFFF; ++i) records += i == 0xFFFE ? " z" : " a";
  dir.write("two.dbf", t + records + "\x1A");
  UseTable(dir.file("two.dbf"), UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(RecCount(), 0xFFFF);
  GoBottom();
  EXPECT_EQ(Name(), "z");
  ClearRecord();
  Append();
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(RecCount(), 0xFFFF);
  CloseArea();
  EXPECT_EQ(dir.read("two.dbf").size(), 521u + 2 * 0xFFFF + 1);
}

}  // namespace
}  // namespace xbase
