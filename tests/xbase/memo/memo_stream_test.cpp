// Memo byte streams: the bytes a write stream leaves in each layout, round
// trips with and without code-page translation, and memo files whose
// addresses and lengths are wrong.
#include <gtest/gtest.h>

#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/memo/memo_lines.h"

namespace xbase {
namespace {

using memo_testing::BE32;
using memo_testing::LE32;
using memo_testing::MakeMemoTable;
using memo_testing::ReadMemo;
using memo_testing::WriteMemo;
using testing_support::Bytes;

class MemoStreamTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    EngineTest::TearDown();
  }
  std::string Open(uint8_t version) { return memo_testing::OpenMemoTable(dir, version); }
  std::string Read(const std::string& path) const { return dir.read(path.substr(dir.path().size() + 1)); }
  void Write(const std::string& path, const std::string& bytes) const {
    dir.write(path.substr(dir.path().size() + 1), bytes);
  }

  testing_support::TempDir dir;
};

TEST_F(MemoStreamTest, NewMemoBytesInEachLayout) {
  {
    const std::string memo = Open(0x8B);
    EXPECT_EQ(WriteMemo("0123456789"), 1);
    const std::string bytes = Read(memo);
    ASSERT_EQ(bytes.size(), 512u + 8 + 10);
    EXPECT_EQ(LE32(bytes, 0), 2u);  // the header's first word: the block count
    EXPECT_EQ(bytes.substr(24, 488), std::string(488, '\0'));  // padding of block 0
    EXPECT_EQ(bytes.substr(512), Bytes({0xFF, 0xFF, 0x08, 0x00, 18, 0, 0, 0}) + "0123456789");
    EXPECT_EQ(ReadMemo(1), "0123456789");
    CloseArea();
  }
  {
    // A dBASE III table: the block comes negated and the memo carries the
    // dBASE IV block header; the end byte of the new file is overwritten.
    const std::string memo = Open(0x83);
    EXPECT_EQ(WriteMemo("abc"), -1);
    EXPECT_EQ(WriteMemo("de"), -2);
    const std::string bytes = Read(memo);
    ASSERT_EQ(bytes.size(), 1024u + 8 + 2);
    EXPECT_EQ(LE32(bytes, 0), 3u);
    EXPECT_EQ(bytes.substr(512, 11), Bytes({0xFF, 0xFF, 0x08, 0x00, 11, 0, 0, 0}) + "abc");
    EXPECT_EQ(bytes.substr(523, 501), std::string(501, '\0'));
    EXPECT_EQ(bytes.substr(1024), Bytes({0xFF, 0xFF, 0x08, 0x00, 10, 0, 0, 0}) + "de");
    EXPECT_EQ(ReadMemo(-1), "abc");
    EXPECT_EQ(ReadMemo(2), "de");
    CloseArea();
  }
  {
    MemoBlockSize = 64;
    const std::string memo = Open(0xF5);
    const std::string text(100, 'f');
    EXPECT_EQ(WriteMemo(text), 8);  // 512 bytes of header are 8 blocks of 64
    EXPECT_EQ(WriteMemo("g"), 10);  // 8 + 100 bytes take two blocks
    const std::string bytes = Read(memo);
    ASSERT_EQ(bytes.size(), 640u + 9);
    EXPECT_EQ(BE32(bytes, 0), 11u);
    EXPECT_EQ(bytes.substr(6, 2), Bytes({0, 64}));
    EXPECT_EQ(bytes.substr(512, 8), Bytes({0, 0, 0, 1, 0, 0, 0, 100}));
    EXPECT_EQ(bytes.substr(520, 100), text);
    EXPECT_EQ(bytes.substr(640), Bytes({0, 0, 0, 1, 0, 0, 0, 1}) + "g");
    EXPECT_EQ(ReadMemo(8), text);
  }
}

TEST_F(MemoStreamTest, RoundTripsTranslateTextAndLeaveBinaryAlone) {
  Open(0x8B);
  // ANSI é, ü, £ and ½ sit elsewhere in the OEM page.
  const std::string ansi = "caf\xE9 M\xFCller \xA3" "5 \xBD\r\n\ttab";
  const std::string oem = platform::AnsiToOem(ansi);
  ASSERT_NE(oem, ansi);
  const int32_t text = WriteMemo(ansi, /*translate=*/true);
  // Text with a NUL in its first piece is binary: neither way translated.
  const std::string binary = Bytes({0, 1, 2, 0xE9, 0x1A, 0xFC, 0}) + "\xE9\xFC";
  const int32_t data = WriteMemo(binary, /*translate=*/true);
  ASSERT_GT(text, 0);
  ASSERT_GT(data, 0);
  const std::string file = dir.read("t.dbt");
  EXPECT_EQ(file.substr(static_cast<std::size_t>(text) * 512 + 8, oem.size()), oem);
  EXPECT_EQ(file.substr(static_cast<std::size_t>(data) * 512 + 8, binary.size()), binary);
  EXPECT_EQ(ReadMemo(text, true), ansi);
  EXPECT_EQ(ReadMemo(text, false), oem);
  EXPECT_EQ(ReadMemo(data, true), binary);
  // Pieces of 3 bytes: the decision is taken once, on the first piece.
  EXPECT_EQ(ReadMemo(text, true, 3), ansi);
  EXPECT_EQ(ReadMemo(data, true, 3), binary);
}

// Translated text that code page 437 lacks would be stored as lookalikes: the
// write is refused before any of it reaches the file, and the stream ends.
// Untranslated streams and binary memos take any byte.
TEST_F(MemoStreamTest, TranslatedTextTheOemPageLacksIsRefused) {
  const std::string memo = Open(0x8B);
  ASSERT_NE(OpenBlobStream(true, 0, kBlobWrite), 0);
  EXPECT_EQ(WriteBlobStream("Dear ", 5), 5);
  const std::string lacking = "\xC6r\xF8 \x80\x89 \x8A\x8C";  // "Ærø €‰ ŠŒ"
  EXPECT_EQ(WriteBlobStream(lacking.data(), static_cast<int32_t>(lacking.size())), 0);
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Text for the memo of record 1 holds \"\xF8\" (character 8), which code page 437 "
                               "cannot store [WriteBlobStream]");
  EXPECT_EQ(WriteBlobStream("more", 4), 0);  // the stream has ended
  const std::string bytes = Read(memo);
  EXPECT_EQ(bytes.find(lacking.substr(0, 2)), std::string::npos);
  EXPECT_EQ(bytes.find("\x92r"), std::string::npos);  // nor its OEM form

  ClearError();
  const int32_t plain = WriteMemo(lacking, /*translate=*/false);
  ASSERT_GT(plain, 0);
  EXPECT_EQ(ReadMemo(plain), lacking);
  const std::string binary = std::string("\0\x80", 2) + lacking;
  const int32_t data = WriteMemo(binary, /*translate=*/true);
  ASSERT_GT(data, 0);
  EXPECT_EQ(ReadMemo(data), binary);
  const int32_t held = WriteMemo("\xC6ro \xE9", /*translate=*/true);
  ASSERT_GT(held, 0);
  EXPECT_EQ(ReadMemo(held), "\x92ro \x82");
  EXPECT_EQ(EngineError.number, 0);
}

TEST_F(MemoStreamTest, DbaseThreeTextEndsAtItsEndByte) {
  const std::string memo = Open(0x83);
  // Block 1: OEM text ended by 0x1A and zero padding; block 2: text that
  // runs to the end of the file without an end byte.
  std::string bytes = Read(memo).substr(0, 512);
  bytes += "M\x81ller\x1A" + std::string(505, '\0');
  bytes += "no end" + std::string(506, '\0');
  // Block 3: text that starts like a block header, but not with all four
  // of its bytes.
  bytes += "\xFF\xFF\x08\x01" "abcd\x1A";
  Write(memo, bytes);
  EXPECT_EQ(ReadMemo(3), "\xFF\xFF\x08\x01" "abcd");
  bytes.resize(1024 + 6);
  Write(memo, bytes);
  // The end byte is found before the text test: the zeros behind it do not
  // make the memo binary, so a read with a large count is still translated.
  EXPECT_EQ(ReadMemo(1, true), "M\xFCller");
  ASSERT_NE(OpenBlobStream(true, 1, kBlobRead), 0);
  char buffer[64];
  EXPECT_EQ(ReadBlobStream(buffer, 64), 6);
  EXPECT_EQ(ReadBlobStream(buffer, 64), 0);
  EXPECT_EQ(SeekBlobStream(0, 2), 6);
  DestroyBlobDescriptor();
  // Seeking to the end first reads on to the end byte.
  ASSERT_NE(OpenBlobStream(false, 1, kBlobRead), 0);
  EXPECT_EQ(SeekBlobStream(-2, 2), 4);
  EXPECT_EQ(ReadBlobStream(buffer, 64), 2);
  EXPECT_EQ(std::string(buffer, 2), "er");
  DestroyBlobDescriptor();
  // Without an end byte the memo runs to the end of the file, and its size
  // stays unknown.
  EXPECT_EQ(ReadMemo(2), "no end");
  ASSERT_NE(OpenBlobStream(false, 2, kBlobRead), 0);
  EXPECT_EQ(SeekBlobStream(0, 2), 0);
  DestroyBlobDescriptor();
}

TEST_F(MemoStreamTest, StoredLengthsAndBlocksAreCheckedBeforeUse) {
  const std::string memo = Open(0x8B);
  ASSERT_EQ(WriteMemo("first"), 1);
  ASSERT_EQ(WriteMemo("second"), 2);
  std::string good = Read(memo);
  struct Case {
    const char* what;
    int32_t block;
    int patchAt;       // -1: no patch
    uint32_t length;   // the length word written at patchAt
    uint16_t number;   // 0: reads fine
  };
  const Case cases[] = {
      {"the header block", 0, -1, 0, 1003},
      {"past the end of the file", 3, -1, 0, 1003},
      {"far past the end (64-bit offset)", 0x7FFFFFFF, -1, 0, 1003},
      {"a negative block reads as its magnitude", -2, -1, 0, 0},
      {"a length that does not count its header", 1, 512 + 4, 7, 1003},
      {"a length that runs past the file", 2, 1024 + 4, 600, 1003},
      {"a length of just the header", 1, 512 + 4, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    if (c.patchAt >= 0) WriteLE32(reinterpret_cast<uint8_t*>(bytes.data()) + c.patchAt, c.length);
    Write(memo, bytes);
    ClearError();
    const int32_t opened = OpenBlobStream(false, c.block, kBlobRead);
    EXPECT_EQ(EngineError.number, c.number) << GetErrorMessage();
    EXPECT_EQ(opened != 0, c.number == 0);
    if (c.number != 0) {
      // The stream is reset: later calls deliver nothing.
      char buffer[8];
      EXPECT_EQ(ReadBlobStream(buffer, 8), 0);
      EXPECT_EQ(GetErrorMessage(), std::to_string(std::abs(c.block)) + " " + dir.file("t.dbt") +
                                       " Record # 1 [CreateBlobDescriptor]");
    }
    DestroyBlobDescriptor();
  }
  Write(memo, good);
  EXPECT_EQ(ReadMemo(-2), "second");
}

TEST_F(MemoStreamTest, WriteStreamEndings) {
  const std::string memo = Open(0x8B);
  // Nothing written: no block header, only the padding and the header word.
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite), 1);
  EXPECT_TRUE(DestroyBlobDescriptor());
  std::string bytes = Read(memo);
  EXPECT_EQ(bytes.size(), 512u);
  EXPECT_EQ(LE32(bytes, 0), 1u);
  // Seeking back and rewriting the start: the header counts every byte.
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite), 1);
  EXPECT_EQ(WriteBlobStream("abcdef", 6), 6);
  EXPECT_EQ(SeekBlobStream(0, 0), 0);
  EXPECT_EQ(WriteBlobStream("AB", 2), 2);
  ASSERT_TRUE(DestroyBlobDescriptor());
  EXPECT_EQ(ReadMemo(1), "ABcdef");
  // A second stream finishes the write stream that is still open.  While
  // it is open the header keeps the last block count.
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite), 2);
  EXPECT_EQ(LE32(Read(memo), 0), 2u);
  EXPECT_EQ(WriteBlobStream("open", 4), 4);
  EXPECT_EQ(ReadMemo(2), "open");
  EXPECT_EQ(CurrentDbfArea()->Memo->appendLock.holder, AppendLockHolder::None);
  // Writing with a known size stops at that size.
  ASSERT_EQ(OpenBlobStream(false, 0, kBlobWrite, 3), 3);
  EXPECT_EQ(WriteBlobStream("xyz-too-long", 12), 3);
  ASSERT_TRUE(DestroyBlobDescriptor());
  EXPECT_EQ(ReadMemo(3), "xyz");
  EXPECT_EQ(LE32(Read(memo), 0), 4u);
  // A write naming an old memo still starts a new one; the old stays.
  ASSERT_EQ(OpenBlobStream(false, 1, kBlobWrite, 2), 4);
  EXPECT_EQ(WriteBlobStream("ab", 2), 2);
  ASSERT_TRUE(DestroyBlobDescriptor());
  EXPECT_EQ(ReadMemo(1), "ABcdef");
  EXPECT_EQ(ReadMemo(4), "ab");
  // Streams need a memo file in the current area.
  Select(2);
  EXPECT_EQ(OpenBlobStream(false, 1, kBlobRead), 0);
  EXPECT_EQ(EngineError.number, 215);
  Select(1);
}

TEST_F(MemoStreamTest, RecordHooksSeeTheMemoInStretchesWithoutItsHeader) {
  MakeMemoTable(dir.file("t.dbf"), 0x8B, {"one"});
  std::vector<std::size_t> written;
  // The hooks turn the stored form upside down (a byte-wise cipher).
  UseTable(dir.file("t.dbf"), UseOptions().Hooks(
                                  [&](char* bytes, std::size_t n) {
                                    written.push_back(n);
                                    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(~bytes[i]);
                                  },
                                  [](char* bytes, std::size_t n) {
                                    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(~bytes[i]);
                                  }));
  ASSERT_EQ(EngineError.number, 0);
  std::string text;
  for (int i = 0; i < 130; ++i) text += "line " + std::to_string(i) + "\r\n";
  const int32_t block = WriteMemo(text);
  ASSERT_EQ(block, 1);
  // The first stretch is the block less its 8 header bytes.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0], 504u);
  const std::string bytes = dir.read("t.dbt");
  EXPECT_EQ(bytes.substr(512, 4), Bytes({0xFF, 0xFF, 0x08, 0x00}));
  EXPECT_EQ(LE32(bytes, 516), text.size() + 8);
  EXPECT_NE(bytes.substr(520, 4), text.substr(0, 4));
  EXPECT_EQ(ReadMemo(block), text);
  EXPECT_EQ(ReadMemo(block, false, 7), text);
}

TEST_F(MemoStreamTest, EveryWriterAndReaderPassesTheSameStretchesThroughTheHooks) {
  // A cipher whose key depends on the position inside each piece the hook is
  // given: a memo reads back only when its reader cuts the same pieces as
  // its writer.
  const RecordHook cipher = [](char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(bytes[i] ^ static_cast<char>(i % 251 + 1));
  };
  std::string text;
  for (int i = 0; i < 150; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last";
  std::vector<std::string> lines;
  for (int i = 0; i < 150; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back("last");
  enum class Writer { Stream, AddMemo, Lines };
  for (const uint8_t version : {0x83, 0x8B}) {
    for (const uint16_t blockSize : {uint16_t{512}, uint16_t{64}, uint16_t{1024}}) {
      if (version == 0x83 && blockSize != 512) continue;
      for (const Writer writer : {Writer::Stream, Writer::AddMemo, Writer::Lines}) {
        SCOPED_TRACE(std::to_string(version) + " blocks of " + std::to_string(blockSize) + " writer " +
                     std::to_string(static_cast<int>(writer)));
        MemoBlockSize = blockSize;
        MakeMemoTable(dir.file("t.dbf"), version, {"one"});
        UseTable(dir.file("t.dbf"), UseOptions().Hooks(cipher, cipher));
        ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
        int32_t block = 0;
        std::string copy = text;
        switch (writer) {
          case Writer::Stream: block = WriteMemo(text); break;
          case Writer::AddMemo: block = AddMemo(copy); break;
          case Writer::Lines:
            InitLineTable();
            MemoLineCount = 1;
            block = CloseMemo(0, text);
            break;
        }
        ASSERT_NE(block, 0) << GetErrorMessage();
        EXPECT_EQ(ReadMemo(block), text);
        EXPECT_EQ(ReadMemo(block, false, 7), text);
        ASSERT_TRUE(GetMemo(block, 0)) << GetErrorMessage();
        std::vector<std::string> read;
        for (int32_t n = 1; n <= MemoLineCount && MemoLine(n) != nullptr; ++n) read.push_back(*MemoLine(n));
        EXPECT_EQ(read, lines);
        FreeLines(true);
        FreeMarks();
        CloseAll();
      }
    }
  }
}

}  // namespace
}  // namespace xbase
