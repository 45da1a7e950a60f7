// Small helpers of the memo tests: tables with a memo field, and whole memos
// read and written through the byte streams of the current table.
#pragma once

#include <gtest/gtest.h>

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

// Another workstation (a child process) opens `table` and adds a memo,
// waiting 100 ms for the memo file's append lock: 0 when it could, 17 when
// the lock stayed taken (1017), 10 or 11 on other failures.
inline int MemoAppendOfAnotherWorkstation(const std::string& table) {
  testing_support::ChildProcess other([&] {
    xbase::Select(20);
    xbase::UseTable(table, xbase::UseOptions().Alias("OTHER"));
    if (xbase::EngineError.number != 0) return 10;
    xbase::MemoAppendLockWaitMs = 100;
    std::string text = "from another workstation";
    return xbase::AddMemo(text) > 0 ? 0 : xbase::EngineError.number == 1017 ? 17 : 11;
  });
  return other.Wait();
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
