// Small helpers of the memo tests: tables with a memo field, and whole memos
// read and written through the byte streams of the current table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace memo_testing {

// Creates `path` (NAME C10, NOTE M10) with a memo file of the layout that
// `version` selects and the given rows; answers the memo file's path.
inline std::string MakeMemoTable(const std::string& path, uint8_t version, const std::vector<std::string>& rows = {}) {
  const uint8_t saved = xbase::CreateVersion;
  xbase::CreateVersion = version;
  const bool made = testing_support::MakeTable(path, {{"NAME", 'C', 10}, {"NOTE", 'M', 10}}, rows);
  xbase::CreateVersion = saved;
  EXPECT_TRUE(made) << xbase::GetErrorMessage();
  return xbase::CompanionFileName(path, xbase::MemoExtension(version));
}

// Makes t.dbf in `dir` (one row) with a memo file of the layout `version`
// selects and opens it in the current area; answers the memo file's path.
inline std::string OpenMemoTable(const testing_support::TempDir& dir, uint8_t version) {
  const std::string memo = MakeMemoTable(dir.file("t.dbf"), version, {"one"});
  xbase::UseTable(dir.file("t.dbf"));
  EXPECT_EQ(xbase::EngineError.number, 0) << xbase::GetErrorMessage();
  return memo;
}

// The whole memo at `block`, read in pieces of `piece` bytes.
inline std::string ReadMemo(int32_t block, bool translate = false, int32_t piece = 4096) {
  std::string text;
  if (xbase::OpenBlobStream(translate, block, xbase::kBlobRead) == 0) return "<open failed>";
  std::vector<char> buffer(static_cast<std::size_t>(piece));
  for (int32_t n; (n = xbase::ReadBlobStream(buffer.data(), piece)) > 0;) text.append(buffer.data(), n);
  xbase::DestroyBlobDescriptor();
  return text;
}

// Writes `text` as a new memo in one stream; the block the stream answered.
inline int32_t WriteMemo(const std::string& text, bool translate = false) {
  const int32_t block = xbase::OpenBlobStream(translate, 0, xbase::kBlobWrite);
  if (block == 0) return 0;
  if (xbase::WriteBlobStream(text.data(), static_cast<int32_t>(text.size())) != static_cast<int32_t>(text.size()))
    return 0;
  return xbase::DestroyBlobDescriptor() ? block : 0;
}

// The four bytes of `v`, least significant first.
inline std::string LE32Bytes(uint32_t v) {
  std::string s(4, '\0');
  xbase::WriteLE32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// A memo field's ten characters pointing at `block`.
inline std::string BlockField(int32_t block) {
  const std::string s = std::to_string(block);
  return std::string(10 - s.size(), ' ') + s;
}

inline uint32_t LE32(const std::string& bytes, std::size_t at) {
  return xbase::ReadLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
inline uint32_t BE32(const std::string& bytes, std::size_t at) {
  return xbase::ReadBE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}

// The memo another workstation adds (MemoAppendOfAnotherWorkstation).
inline const std::string kOtherWorkstationsMemo = "from another workstation";

// Another workstation (a child process, started at once) opens `table` and
// adds the memo kOtherWorkstationsMemo, waiting up to `waitMs` for the memo
// file's append lock.
class OtherWorkstationsAppend {
 public:
  OtherWorkstationsAppend(const std::string& table, int64_t waitMs)
      : report_(Pipe()), child_([table, waitMs, out = report_[1]] {
          xbase::Select(20);
          xbase::UseTable(table, xbase::UseOptions().Alias("OTHER"));
          if (xbase::EngineError.number != 0) return 10;
          xbase::MemoAppendLockWaitMs = waitMs;
          std::string text = kOtherWorkstationsMemo;
          const int32_t block = xbase::AddMemo(text);
          if (::write(out, &block, sizeof block) != sizeof block) return 12;
          return block > 0 ? 0 : xbase::EngineError.number == 1017 ? 17 : 11;
        }) {
    // Only the child writes: a child that ends without a word reads as none.
    ::close(report_[1]);
  }
  ~OtherWorkstationsAppend() { ::close(report_[0]); }
  OtherWorkstationsAppend(const OtherWorkstationsAppend&) = delete;
  OtherWorkstationsAppend& operator=(const OtherWorkstationsAppend&) = delete;

  // Waits for it to end: 0 when it added its memo, 17 when the lock stayed
  // taken (1017), 10 to 12 on other failures.  `stored`, when given,
  // receives the block its add answered.
  int Wait(int32_t* stored = nullptr) {
    const int status = child_.Wait();
    int32_t block = 0;
    if (::read(report_[0], &block, sizeof block) != sizeof block) block = 0;
    if (stored != nullptr) *stored = block;
    return status;
  }

 private:
  static std::array<int, 2> Pipe() {
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::pipe(fds.data()), 0);
    return fds;
  }
  std::array<int, 2> report_;
  testing_support::ChildProcess child_;
};

// Another workstation adds a memo, waiting 100 ms for the append lock; as
// OtherWorkstationsAppend::Wait.
inline int MemoAppendOfAnotherWorkstation(const std::string& table, int32_t* stored = nullptr) {
  return OtherWorkstationsAppend(table, 100).Wait(stored);
}

// Opens t.dbf in `dir` (one row, dBASE IV memos) shared in network mode with
// row 1 locked, whose record buffer names a memo that replaced the one the
// row holds, and opens a write stream holding "held": the next Replace frees
// the old memo's blocks.  The stream's block and the replacement's.
inline void StreamOverAReplacedMemo(const testing_support::TempDir& dir, int32_t& streamed, int32_t& replacement) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"a"});
  xbase::NetworkMode = true;
  xbase::UseTable(dir.file("t.dbf"));
  xbase::GO(1);
  ASSERT_TRUE(xbase::RLock());
  std::string first = "the first memo of the row";
  const int32_t old = xbase::AddMemo(first);
  ASSERT_GT(old, 0);
  xbase::CurrentDbfArea()->Converted->SetMemoBlock(1, old);
  xbase::Replace();
  ASSERT_EQ(xbase::EngineError.number, 0) << xbase::GetErrorMessage();
  replacement = xbase::RewriteMemoText("the memo that replaces it", old, "Test");
  ASSERT_GT(replacement, 0);
  xbase::CurrentDbfArea()->Converted->SetMemoBlock(1, replacement);
  streamed = xbase::OpenBlobStream(false, 0, xbase::kBlobWrite);
  ASSERT_GT(streamed, 0);
  ASSERT_EQ(xbase::WriteBlobStream("held", 4), 4);
}

// The memo-file tests' fixture: a temporary folder, every table closed and
// the memo append lock's wait set back after each test.
class MemoFileTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    xbase::CloseAll();
    xbase::MemoAppendLockWaitMs = 1000;
    EngineTest::TearDown();
  }
  std::string ReadFile(const std::string& name) const { return dir.read(name); }

  testing_support::TempDir dir;
};

}  // namespace memo_testing
