// Memo texts as lines: memo files laid out byte by byte and read into the
// line table (line ends, the end byte, block headers, word wrap, the line
// cap), and the line table written back as a memo.
#include <gtest/gtest.h>

#include <vector>

#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/memo/memo_lines.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::MakeMemoTable;
using testing_support::Bytes;

std::string LE32Bytes(uint32_t v) { return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
std::string BE32Bytes(uint32_t v) { return Bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}); }

// One memo as it is stored: dBASE III text with its end byte, or the data
// behind the block header of the layout.  `after` follows the memo in the
// file (bytes a reader must not take).
std::string Stored(uint8_t version, const std::string& text, const std::string& after = "garbage") {
  switch (version) {
    case 0x83: return text + "\x1A" + after;
    case 0xF5: return BE32Bytes(1) + BE32Bytes(static_cast<uint32_t>(text.size())) + text + after;
    default: return Bytes({0xFF, 0xFF, 0x08, 0x00}) + LE32Bytes(static_cast<uint32_t>(text.size() + 8)) + text + after;
  }
}

// A memo file of the layout holding `stored` at the first block after the
// 512-byte header.
std::string MemoFileBytes(uint8_t version, uint16_t blockSize, const std::string& stored) {
  std::string header(512, '\0');
  const uint32_t first = 512 / blockSize;
  std::string body = stored;
  body.resize((body.size() + blockSize - 1) / blockSize * blockSize, '\0');
  const uint32_t next = first + static_cast<uint32_t>(body.size() / blockSize);
  if (version == 0xF5) {
    header.replace(0, 4, BE32Bytes(next));
    header[6] = static_cast<char>(blockSize >> 8);
    header[7] = static_cast<char>(blockSize & 0xFF);
  } else {
    header.replace(0, 4, LE32Bytes(next));
    if (version != 0x83) {
      header[18] = 2;
      header[19] = 1;
      header[20] = static_cast<char>(blockSize & 0xFF);
      header[21] = static_cast<char>(blockSize >> 8);
    }
  }
  return header + body;
}

class MemoLinesTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    MemoWrap = false;
    MemoWrapWidth = 78;
    FreeLines(true);
    FreeMarks();
    EngineTest::TearDown();
  }
  // A table of the version whose memo file holds `stored` at the first
  // block; answers that block.
  int32_t OpenWith(uint8_t version, uint16_t blockSize, const std::string& stored) {
    const std::string memo = MakeMemoTable(dir.file("t.dbf"), version, {"one"});
    dir.write(memo.substr(dir.path().size() + 1), MemoFileBytes(version, blockSize, stored));
    UseTable(dir.file("t.dbf"));
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    return 512 / blockSize;
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (int32_t n = 1; n <= MemoLineCount; ++n) {
      const std::string* line = MemoLine(n);
      if (line == nullptr) break;
      lines.push_back(*line);
    }
    return lines;
  }
  std::vector<int> Marks() const {
    std::vector<int> marks;
    for (int32_t n = 1; n <= static_cast<int32_t>(Lines().size()); ++n) marks.push_back(LineMark(n));
    return marks;
  }

  testing_support::TempDir dir;
};

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

std::string NumberedLines(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += "line" + std::to_string(i) + "\r\n";
  return s;
}

TEST_F(MemoLinesTest, GetMemoCases) {
  const std::string word = "abcdefghi ";  // ten characters
  struct Case {
    const char* name;
    uint8_t version;
    uint16_t blockSize;
    std::string stored;
    bool wrap;
    std::vector<std::string> lines;
    std::vector<int> marks;
  };
  const std::vector<Case> cases = {
      {"CR LF", 0x8B, 512, Stored(0x8B, "abc\r\ndef"), false, {"abc", "def"}, {13, 0}},
      {"0x8D LF", 0x8B, 512, Stored(0x8B, "abc\x8D\ndef"), false, {"abc", "def"}, {0x8D, 0}},
      {"bare LF stays", 0x83, 512, Stored(0x83, "ab\ncd\r\nef"), false, {"ab\ncd", "ef"}, {13, 0}},
      {"CR without LF", 0x83, 512, Stored(0x83, "ab\rcd"), false, {"ab", "cd"}, {13, 0}},
      {"end byte", 0x83, 512, Stored(0x83, "hello", "world\r\nmore"), false, {"hello"}, {0}},
      {"embedded 0x03", 0x8B, 512, Stored(0x8B, "ab\x03" "cd"), false, {"ab"}, {0}},
      {"header length", 0x8B, 512, Stored(0x8B, "fives", "XYZ\r\nmore"), false, {"fives"}, {0}},
      {"DBT without header read as text", 0x83, 512,
       Bytes({0xFF, 0xFE, 0x08, 0x00}) + "xy\x1Azz", false, {Bytes({0xFF, 0xFE, 0x08, 0x00}) + "xy"}, {0}},
      {"FoxPro", 0xF5, 64, Stored(0xF5, "one\r\ntwo\r\n"), false, {"one", "two"}, {13, 13}},
      {"253 characters", 0x8B, 512, Stored(0x8B, std::string(253, 'x')), false, {std::string(253, 'x')}, {0}},
      {"254 characters", 0x8B, 512, Stored(0x8B, std::string(254, 'x')), false,
       {std::string(253, 'x'), "x"}, {0, 0}},
      {"wrap at 78 after the last blank", 0x8B, 512, Stored(0x8B, Repeat(word, 20)), true,
       {Repeat(word, 7), Repeat(word, 7), Repeat(word, 6)}, {0, 0, 0}},
      {"wrap without blanks", 0x83, 512, Stored(0x83, std::string(100, 'y')), true,
       {std::string(78, 'y'), std::string(22, 'y')}, {0, 0}},
      {"wrap keeps two blanks at the end", 0x8B, 512, Stored(0x8B, std::string(70, 'a') + "  " + std::string(20, 'b')),
       true, {std::string(70, 'a') + "  ", std::string(20, 'b')}, {0, 0}},
      // 64-byte blocks: the wrap steps back further than one block.
      {"FoxPro 64-byte blocks, 200-character line", 0xF5, 64, Stored(0xF5, Repeat(word, 20) + "\r\nend"), false,
       {Repeat(word, 20), "end"}, {13, 0}},
      {"FoxPro 64-byte blocks wrapped", 0xF5, 64, Stored(0xF5, Repeat(word, 20) + "\r\nend"), true,
       {Repeat(word, 7), Repeat(word, 7), Repeat(word, 6), "end"}, {0, 0, 13, 0}},
      {"dBASE IV 64-byte blocks, words across blocks", 0x8B, 64,
       Stored(0x8B, std::string(60, 'a') + " " + std::string(30, 'b')), true,
       {std::string(60, 'a') + " ", std::string(30, 'b')}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t block = OpenWith(c.version, c.blockSize, c.stored);
    MemoWrap = c.wrap;
    ASSERT_TRUE(GetMemo(block, 0)) << GetErrorMessage();
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(Marks(), c.marks);
    EXPECT_EQ(MemoLineCount, static_cast<int32_t>(c.lines.size()));
    MemoWrap = false;
    CloseAll();
  }
}

TEST_F(MemoLinesTest, LineCapLimitAndBlockZero) {
  const int32_t block = OpenWith(0x8B, 512, Stored(0x8B, NumberedLines(1100)));
  ASSERT_TRUE(GetMemo(block, 0)) << GetErrorMessage();
  EXPECT_EQ(MemoLineCount, 1024);
  EXPECT_EQ(*MemoLine(1), "line1");
  EXPECT_EQ(*MemoLine(1024), "line1024");
  EXPECT_EQ(MemoLine(1025), nullptr);

  ASSERT_TRUE(GetMemo(block, 3));
  EXPECT_EQ(MemoLineCount, 3);
  EXPECT_EQ(*MemoLine(3), "line3");
  EXPECT_EQ(MemoLine(4), nullptr);

  ASSERT_TRUE(GetMemo(0, 0));
  EXPECT_EQ(MemoLineCount, 1);
  EXPECT_EQ(MemoLine(1), nullptr);
}

TEST_F(MemoLinesTest, BadAddressesFail) {
  const int32_t block = OpenWith(0x8B, 512, Stored(0x8B, "text"));
  ClearError();
  EXPECT_FALSE(GetMemo(block + 1, 0));
  EXPECT_EQ(EngineError.number, 1003);
  ClearError();
  EXPECT_FALSE(GetMemo(1 << 30, 0));
  EXPECT_EQ(EngineError.number, 1003);
  CloseAll();

  // A dBASE IV block header cut short by the end of the file.
  OpenWith(0x8B, 512, "");
  dir.write("t.DBT", MemoFileBytes(0x8B, 512, "") + Bytes({0xFF, 0xFF, 0x08, 0x00, 20}));
  ClearError();
  EXPECT_FALSE(GetMemo(1, 0));
  EXPECT_EQ(EngineError.number, 30);
}

TEST_F(MemoLinesTest, CloseMemoWritesTheLinesInEachLayout) {
  struct Case {
    uint8_t version;
    std::string stored;  // at the memo's block
  };
  const std::string text = "a\r\nb\r\ncd";
  for (const Case& c : {Case{0x83, text + "\x1A"},
                        Case{0x8B, Bytes({0xFF, 0xFF, 0x08, 0x00, 16, 0, 0, 0}) + text},
                        Case{0xF5, Bytes({0, 0, 0, 1, 0, 0, 0, 8}) + text}}) {
    SCOPED_TRACE(c.version);
    const std::string memo = MakeMemoTable(dir.file("t.dbf"), c.version, {"one"});
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    InitLineTable();
    SetLine("a", 1);
    SetLine("b", 2);
    MemoLineCount = 3;  // two lines and the pending text
    const int32_t block = CloseMemo(0, "cd");
    ASSERT_NE(block, 0) << GetErrorMessage();
    const std::string bytes = dir.read(memo.substr(dir.path().size() + 1));
    const std::size_t at = static_cast<std::size_t>(block) * 512;
    EXPECT_EQ(bytes.substr(at, c.stored.size()), c.stored);
    ASSERT_TRUE(GetMemo(block, 0));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b", "cd"}));
    CloseAll();
  }
}

TEST_F(MemoLinesTest, CloseMemoWithNothingWritesNothing) {
  const std::string memo = MakeMemoTable(dir.file("t.dbf"), 0x8B, {"one"});
  UseTable(dir.file("t.dbf"));
  const std::string before = dir.read("t.DBT");
  InitLineTable();
  MemoLineCount = 0;
  EXPECT_EQ(CloseMemo(0, ""), 0);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(dir.read("t.DBT"), before);
}

}  // namespace
}  // namespace xbase
