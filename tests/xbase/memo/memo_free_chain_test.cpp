// The dBASE IV free-block chain of memo files: free groups reused, broken
// chains, and the old runs of rewritten memos given back.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "tests/support/other_process.h"
#include "tests/xbase/memo/memo_test_support.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::MakeMemoTable;
using memo_testing::MemoFileTest;
using memo_testing::ReadMemo;
using memo_testing::WriteMemo;
using testing_support::Bytes;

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
      return EngineError.number != 0 && CurrentDbfArea()->Memo->appendLock.holder == AppendLockHolder::None ? 0 : 13;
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
