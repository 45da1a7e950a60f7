// Index files whose writes fail: every Nth write of an indexed append or of
// a table component's post fails as a failing disk fails it, or the disk is
// full.  Each failure is reported, and afterwards every tag is exact (the
// next open rebuilds what the failure left wrong).  This program puts its
// own pwrite() in front of the C library's.
#include <gtest/gtest.h>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fd_path.h"
#include "tests/support/real_call.h"
#include "tests/xbase/dataset/dataset_fixture.h"
#include "tests/xbase/mdx/mdx_validator.h"
#include "tests/xbase/mdx/mdx_writer.h"
#include "xbase/mdx/mdx.h"
#include "xbase/mdx/search.h"

namespace {

// Writes to index files fail: every `failEvery`-th one with EIO, or (with
// `diskFull`) every one that would make the file longer, with ENOSPC.
int failEvery = 0;
bool diskFull = false;
int writesSeen = 0;
int failuresInjected = 0;
// The next write of a record to a table file stops half-way, as on a disk
// that fills: its first half is written, then the write fails.
bool tearTableWrite = false;
bool tornWriteFails = false;
// Writes of an index file's 2048-byte header at offset 0 fail with ENOSPC.
bool failHeaderWrites = false;
// Writes to index files are counted in indexWrites; only the writes whose
// numbers are failWrite and failWriteToo (0: none) fail, with ENOSPC, and
// every one from failWritesFrom on (0: none), as on a disk that stays full.
bool countIndexWrites = false;
int indexWrites = 0;
int failWrite = 0;
int failWriteToo = 0;
int failWritesFrom = 0;

bool EndsIn(int fd, const char* extension) {
  const std::string path = testing_support::FdPath(fd);
  return path.size() > 4 && path.compare(path.size() - 4, 4, extension) == 0;
}

bool IsIndexFile(int fd) { return EndsIn(fd, ".MDX"); }

bool IsTableFile(int fd) { return EndsIn(fd, ".dbf"); }

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
  static const auto real = testing_support::RealCall<PwriteFunction>("pwrite");
  if ((tearTableWrite || tornWriteFails) && IsTableFile(fd)) {
    if (std::exchange(tornWriteFails, false)) {
      ++failuresInjected;
      errno = ENOSPC;
      return -1;
    }
    if (n > 2) {
      tearTableWrite = false;
      tornWriteFails = true;
      return real(fd, buffer, n / 2, offset);
    }
  }
  if (countIndexWrites && IsIndexFile(fd) &&
      (++indexWrites == failWrite || indexWrites == failWriteToo || (failWritesFrom > 0 && indexWrites >= failWritesFrom))) {
    ++failuresInjected;
    errno = ENOSPC;
    return -1;
  }
  if (failHeaderWrites && offset == 0 && n == 2048 && IsIndexFile(fd)) {
    ++failuresInjected;
    errno = ENOSPC;
    return -1;
  }
  if ((failEvery > 0 || diskFull) && IsIndexFile(fd)) {
    struct stat st {};
    const bool grows = ::fstat(fd, &st) == 0 && static_cast<off_t>(offset + n) > st.st_size;
    if ((diskFull && grows) || (failEvery > 0 && ++writesSeen % failEvery == 0)) {
      ++failuresInjected;
      errno = diskFull && grows ? ENOSPC : EIO;
      return -1;
    }
  }
  return real(fd, buffer, n, offset);
}

namespace {

using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;
using xbase::TXbDbf;

void Arm(int every, bool full) {
  failEvery = every;
  diskFull = full;
  writesSeen = 0;
}

class IndexWriteFailureTest : public testing_support::DatasetTest {
 protected:
  void TearDown() override {
    Arm(0, false);
    failHeaderWrites = countIndexWrites = false;
    failWrite = failWriteToo = failWritesFrom = 0;
    DatasetTest::TearDown();
  }
  std::string table() const { return dir.file("K.dbf"); }
  std::string mdx() const { return dir.file("K.MDX"); }

  // The table component's K: NAME C100 (nine keys to a page), AMT N5; tags
  // BYNAME and POS (NAME FOR AMT > 0); rows N001 .. N009.
  void Declare(TXbDbf& t) {
    t.Name = "T_K";
    t.DbfFields = {"NAME, C, 100, 0", "AMT, N, 5, 0"};
    t.IndexList = {"BYNAME,F,F,NAME", "", "POS,F,F,NAME", "AMT > 0"};
    t.SetDbfFileName(table());
  }
  void MakeK() {
    TXbDbf t;
    Declare(t);
    t.Open();
    for (int i = 1; i <= 9; ++i) Insert(t, Name(i), 1);
  }
  static std::string Name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "N%03d", i);
    return text;
  }
  static void Insert(TXbDbf& t, const std::string& name, int amt) {
    t.Insert();
    t.FieldByName("NAME").SetAsString(name);
    t.FieldByName("AMT").SetAsInteger(amt);
    t.Post();
  }

  // Appends a row of the current area with the name and AMT 1 (the caller
  // holds the append lock).
  static void AppendRow(const std::string& name) {
    xbase::ClearRecord();
    xbase::CurrentDbfArea()->Converted->SetText(0, name);
    xbase::CurrentDbfArea()->Converted->SetNumber(1, 1);
    xbase::Append();
  }

  // K with its rows in reverse order of their names, N009 first: a walk in
  // record order is no walk in tag order.
  void MakeReversedK() {
    TXbDbf t;
    Declare(t);
    t.Open();
    for (int i = 9; i >= 1; --i) Insert(t, Name(i), 1);
  }

  // For every pair of failing index writes of one append of N000 to K (on
  // this workstation, shared or exclusive) where the second falls in the
  // rebuild that the first one's failure asks at the end of the append, and
  // fails it too: `check` runs with K still open in the current area, after
  // the failures were reported and cleared.  Answers how many pairs did so.
  template <typename Check>
  int ForEachFailedRebuild(bool exclusive, Check check) {
    int failedRebuilds = 0;
    for (int first = 1; first <= 6; ++first) {
      for (int second = first + 1; second <= first + 12; ++second) {
        SCOPED_TRACE("index writes " + std::to_string(first) + " and " + std::to_string(second) + " fail");
        MakeReversedK();
        xbase::DeferErrors deferred;
        xbase::UseTable(table(), xbase::UseOptions().Exclusive(exclusive));
        EXPECT_TRUE(xbase::SetIndexTo("")) << xbase::GetErrorMessage();
        const int before = failuresInjected;
        countIndexWrites = true;
        indexWrites = 0;
        failWrite = first;
        failWriteToo = second;
        try {
          if (xbase::ALock()) AppendRow(Name(0));
        } catch (const std::exception&) {
        }
        countIndexWrites = false;
        failWrite = failWriteToo = 0;
        xbase::Unlock();
        xbase::ClearError();
        // The rebuild failed when it left the mark set.
        if (failuresInjected - before == 2 &&
            testing_support::LE32At(dir.read("K.MDX"), xbase::mdx::kHdrUpdateMark) == xbase::mdx::kUpdateMarkSet) {
          ++failedRebuilds;
          check();
        }
        xbase::CloseAll();
        xbase::ClearError();
        std::remove(table().c_str());
        std::remove(mdx().c_str());
      }
    }
    return failedRebuilds;
  }

  // The names a walk of the current area from its top meets, in order.
  static std::vector<std::string> Walk() {
    std::vector<std::string> names;
    xbase::GoTop();
    while (!xbase::dEOF() && names.size() < 20) {
      names.push_back(xbase::TrimRightStr(std::string(xbase::CurrentDbfArea()->Converted->Text(0))));
      xbase::SKIP(1);
    }
    return names;
  }

  // Opens the table as the next user does: every tag exact, every row
  // found by a seek.
  void ExpectIndexExact() {
    xbase::ClearError();
    TXbDbf t;
    Declare(t);
    t.Open();
    std::vector<TagEntry> all, positive;
    std::vector<std::string> names;
    xbase::Select(t.WorkArea());
    for (int32_t r = 1; r <= xbase::RecCount(); ++r) {
      xbase::Dbf4RawGo(r);
      const std::string name(xbase::CurrentDbfArea()->Converted->Text(0));
      const TagEntry entry{testing_support::CharKey(name, 100), static_cast<uint32_t>(r)};
      all.push_back(entry);
      if (xbase::CurrentDbfArea()->Converted->Number(1) > 0) positive.push_back(entry);
      names.push_back(xbase::TrimRightStr(name));
    }
    for (auto* entries : {&all, &positive})
      std::stable_sort(entries->begin(), entries->end(), [](const TagEntry& a, const TagEntry& b) { return a.key < b.key; });
    const TagReport byName = ValidateTag(mdx(), "BYNAME", all);
    const TagReport pos = ValidateTag(mdx(), "POS", positive);
    EXPECT_EQ(byName.problems, std::vector<std::string>{});
    EXPECT_EQ(pos.problems, std::vector<std::string>{});
    for (const std::string& name : names) EXPECT_TRUE(t.FindExact(name)) << name;
    EXPECT_EQ(testing_support::LE32At(dir.read("K.MDX"), xbase::mdx::kHdrUpdateMark), 0u);
  }
};

// Every Nth index write of an engine append fails; every failure is
// reported, and the next open finds every tag exact.
TEST_F(IndexWriteFailureTest, EveryNthWriteOfAnIndexedAppendFails) {
  for (int every : {1, 2, 3, 5, 8}) {
    SCOPED_TRACE(every);
    MakeK();
    // The engine's own callers: failures are stored or raised, not shown.
    xbase::DeferErrors deferred;
    xbase::UseTable(table());
    ASSERT_TRUE(xbase::SetIndexTo(""));
    for (int i = 10; i <= 30; ++i) {
      const int before = failuresInjected;
      Arm(every, false);
      bool reported = false;
      try {
        ASSERT_TRUE(xbase::ALock());
        xbase::ClearRecord();
        xbase::CurrentDbfArea()->Converted->SetText(0, Name(i));
        xbase::CurrentDbfArea()->Converted->SetNumber(1, i % 3);
        xbase::Append();
        reported = xbase::EngineError.number != 0;
      } catch (const std::exception&) {
        reported = true;
      }
      Arm(0, false);
      xbase::Unlock();
      // Only the clearing of the update mark may fail unreported: the tags
      // are whole, and the mark stays for the next open to rebuild them.
      if (failuresInjected > before && !reported) {
        EXPECT_EQ(testing_support::LE32At(dir.read("K.MDX"), xbase::mdx::kHdrUpdateMark), xbase::mdx::kUpdateMarkSet)
            << "append " << i;
      }
      xbase::ClearError();
    }
    xbase::CloseAll();
    ExpectIndexExact();
    xbase::CloseAll();
  }
}

// A record rewrite that stops half-way leaves the record's new key in the
// table and the old one in the tags: the write is reported, and the tags
// are rebuilt to hold what the table holds.
TEST_F(IndexWriteFailureTest, ARecordWriteThatStopsHalfWayLeavesTheIndexExact) {
  MakeK();
  xbase::DeferErrors deferred;
  xbase::UseTable(table());
  ASSERT_TRUE(xbase::SetIndexTo(""));
  xbase::GO(3);
  ASSERT_TRUE(xbase::RLock());
  xbase::CurrentDbfArea()->Converted->SetText(0, "AAA");
  tearTableWrite = true;
  bool reported = false;
  try {
    xbase::Replace();
    reported = xbase::EngineError.number != 0;
  } catch (const std::exception&) {
    reported = true;
  }
  tearTableWrite = tornWriteFails = false;
  EXPECT_TRUE(reported);
  xbase::ClearError();
  xbase::Unlock();
  xbase::CloseAll();
  ExpectIndexExact();
  xbase::CloseAll();
}

// Every Nth index write of a table component's post fails; so does every
// write that needs more disk.
TEST_F(IndexWriteFailureTest, PostsWhoseIndexWritesFailLeaveTheIndexExact) {
  const struct {
    int every;
    bool full;
  } cases[] = {{2, false}, {3, false}, {7, false}, {0, true}};
  for (const auto& [every, full] : cases) {
    SCOPED_TRACE(std::to_string(every) + (full ? " disk full" : ""));
    MakeK();
    {
      TXbDbf t;
      Declare(t);
      t.Open();
      int reported = 0;
      const int before = failuresInjected;
      for (int i = 10; i <= 40; ++i) {
        Arm(every, full);
        try {
          if (i % 2 == 0) {
            Insert(t, Name(i), i % 3);
          } else {
            t.First();
            t.Edit();
            t.FieldByName("NAME").SetAsString(Name(100 + i));
            t.FieldByName("AMT").SetAsInteger(i % 3);
            t.Post();
          }
        } catch (const std::exception&) {
          ++reported;
          Arm(0, false);
          if (t.State() != platform::TDataSetState::dsBrowse) t.Cancel();
        }
        Arm(0, false);
      }
      EXPECT_GT(failuresInjected, before);
      EXPECT_GT(reported, 0);
    }
    ExpectIndexExact();
  }
}

// The index file's header cannot be written after the keys (a full disk):
// the append or rewrite reports the engine's own error, stored or raised as
// EXbError, never the run time's input/output exception, and the next open
// finds every tag exact.
TEST_F(IndexWriteFailureTest, AFailedHeaderWriteReachesTheCallerAsTheEnginesError) {
  const struct {
    bool replace;
    bool raise;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& [replace, raise] : cases) {
    SCOPED_TRACE(std::string(replace ? "replace" : "append") + (raise ? ", raised" : ", stored"));
    MakeK();
    xbase::DeferErrors deferred;
    xbase::UseTable(table());
    ASSERT_TRUE(xbase::SetIndexTo(""));
    // With immediate handling on, raise mode turns each failure into EXbError.
    xbase::SetProcessImmediately(raise);
    const bool raiseBefore = xbase::SetRaiseMode(raise);
    int engineErrors = 0;
    const int before = failuresInjected;
    for (int i = 10; i <= 40; ++i) {
      if (replace) {
        xbase::GO(1 + i % 9);
        ASSERT_TRUE(xbase::RLock());
      } else {
        ASSERT_TRUE(xbase::ALock());
        xbase::ClearRecord();
      }
      xbase::CurrentDbfArea()->Converted->SetText(0, Name(i));
      xbase::CurrentDbfArea()->Converted->SetNumber(1, 1);
      failHeaderWrites = true;
      try {
        replace ? xbase::Replace() : xbase::Append();
        if (xbase::EngineError.number != 0) {
          ++engineErrors;
          EXPECT_FALSE(raise) << "stored, not raised: " << xbase::GetErrorMessage();
          EXPECT_EQ(xbase::EngineError.number, 101);
          EXPECT_NE(xbase::GetErrorMessage().find("K.MDX"), std::string::npos);
        }
      } catch (const xbase::EXbError& e) {
        ++engineErrors;
        EXPECT_TRUE(raise) << e.what();
        EXPECT_NE(std::string(e.what()).find("Error # 101"), std::string::npos) << e.what();
      } catch (const xbase::EInOutError& e) {
        ADD_FAILURE() << "the run time's exception escaped: " << e.what();
      }
      failHeaderWrites = false;
      xbase::Unlock();
      xbase::ClearError();
    }
    xbase::SetRaiseMode(raiseBefore);
    xbase::SetProcessImmediately(false);
    EXPECT_GT(failuresInjected, before);
    EXPECT_GT(engineErrors, 0);
    xbase::CloseAll();
    ExpectIndexExact();
    xbase::CloseAll();
  }
}

// An index build whose n-th write to the index file fails, for every n:
// MakeIndex answers false with the failure stored (it never raises), and
// leaves no file that passes for an index: the next open finds none (2) or
// refuses it with 222, never opens it short of a tag.  The table component
// then builds it whole.
TEST_F(IndexWriteFailureTest, ABuildThatFailsAtAnyWriteLeavesNoIndex) {
  MakeK();
  std::vector<xbase::TTagDef> tags(2);
  tags[0].name = "BYNAME";
  tags[0].keyExpr = "NAME";
  tags[1].name = "POS";
  tags[1].keyExpr = "NAME";
  tags[1].forExpr = "AMT > 0";
  xbase::DeferErrors deferred;
  xbase::UseTable(table());
  countIndexWrites = true;
  indexWrites = 0;
  ASSERT_TRUE(xbase::MakeIndex(tags, "")) << xbase::GetErrorMessage();
  const int writes = indexWrites;
  ASSERT_GE(writes, 5);  // the header, the mark, pages and tag headers, the header again
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
    indexWrites = 0;
    failWrite = n;
    bool made = true;
    std::string raised;
    try {
      made = xbase::MakeIndex(tags, "");
    } catch (const std::exception& e) {
      raised = e.what();
    }
    failWrite = 0;
    EXPECT_EQ(raised, "");
    EXPECT_FALSE(made);
    EXPECT_EQ(xbase::EngineError.number, 101);
    EXPECT_NE(xbase::GetErrorMessage().find("K.MDX [MakeIndex]"), std::string::npos);
    xbase::ClearError();
    try {
      EXPECT_FALSE(xbase::SetIndexTo("")) << "an index short of tags opened";
      EXPECT_EQ(xbase::EngineError.number, 2);
    } catch (const xbase::EXbError& e) {
      EXPECT_EQ(xbase::EngineError.number, 222) << e.what();
      EXPECT_NE(std::string(e.what()).find("K.MDX"), std::string::npos) << e.what();
    }
    xbase::CloseIndexes();
    xbase::ClearError();
  }
  xbase::CloseAll();
  ExpectIndexExact();
}

// An append whose index write fails asks a rebuild of the tags at its end;
// a write of that rebuild fails too (the disk is full).  The area keeps its
// order: once a later append rebuilt the tags, a walk meets every row in the
// order of the controlling tag, not in record order.
TEST_F(IndexWriteFailureTest, ARebuildThatFailsPartWayLeavesTheAreaInTagOrder) {
  const int failedRebuilds = ForEachFailedRebuild(false, [&] {
    EXPECT_FALSE(xbase::NaturalOrder());
    ASSERT_TRUE(xbase::ALock());
    AppendRow(Name(100));
    EXPECT_EQ(xbase::EngineError.number, 0) << xbase::GetErrorMessage();
    xbase::Unlock();
    EXPECT_FALSE(xbase::NaturalOrder());
    const std::vector<std::string> names = Walk();
    EXPECT_EQ(names.size(), 11u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << testing::PrintToString(names);
  });
  EXPECT_GT(failedRebuilds, 0);
}

// After such a failed rebuild the same workstation reads at once, shared or
// exclusive: the read rebuilds the tags first and finds every row; while
// the disk stays full, every seek reports the index's own error, naming the
// file, never an empty result.  Once there is room again, every row is
// found.
TEST_F(IndexWriteFailureTest, AReadAfterAFailedRebuildFindsEveryRowOrReportsTheIndex) {
  const struct {
    bool exclusive;
    bool diskStaysFull;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& [exclusive, diskStaysFull] : cases) {
    SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (diskStaysFull ? ", disk stays full" : ""));
    // Every name either found, or the seek reports 222 naming K.MDX; how
    // many were found.
    auto seekAll = [&] {
      int found = 0;
      for (int i = 0; i <= 9; ++i) {
        xbase::ClearError();
        try {
          if (xbase::Find(Name(i))) {
            ++found;
            continue;
          }
          EXPECT_EQ(xbase::EngineError.number, 222) << Name(i) << " not found: " << xbase::GetErrorMessage();
          EXPECT_NE(xbase::GetErrorMessage().find("K.MDX"), std::string::npos) << xbase::GetErrorMessage();
        } catch (const xbase::EXbError& e) {
          EXPECT_NE(std::string(e.what()).find("Error # 222"), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find("K.MDX"), std::string::npos) << e.what();
        }
      }
      xbase::ClearError();
      return found;
    };
    const int failedRebuilds = ForEachFailedRebuild(exclusive, [&] {
      countIndexWrites = diskStaysFull;
      indexWrites = 0;
      failWritesFrom = diskStaysFull ? 1 : 0;
      EXPECT_EQ(seekAll(), diskStaysFull ? 0 : 10);
      countIndexWrites = false;
      failWritesFrom = 0;
      EXPECT_EQ(seekAll(), 10);
      const std::vector<std::string> names = Walk();
      EXPECT_EQ(names.size(), 10u);
      EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << testing::PrintToString(names);
    });
    EXPECT_GT(failedRebuilds, 0);
  }
}

}  // namespace
