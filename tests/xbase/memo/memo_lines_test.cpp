// Memo texts as lines: memo files laid out byte by byte and read into the
// line table (line ends, the end byte, block headers, word wrap, the line
// cap), and the line table written back as a memo.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/xbase/memo/memo_test_support.h"
#include "xbase/memo/memo_lines.h"

namespace xbase {
namespace {

using memo_testing::LE32;
using memo_testing::LE32Bytes;
using memo_testing::MakeMemoTable;
using testing_support::Bytes;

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

// A memo file of the layout holding the memos one after the other from the
// first block after the 512-byte header, each starting on a block boundary;
// `blocks` receives their first blocks.
std::string MemoFileBytes(uint8_t version, uint16_t blockSize, const std::vector<std::string>& memos,
                          std::vector<int32_t>* blocks = nullptr) {
  std::string header(std::max<std::size_t>(512, blockSize), '\0');
  const uint32_t first = static_cast<uint32_t>(header.size() / blockSize);
  std::string body;
  for (const std::string& stored : memos) {
    if (blocks != nullptr) blocks->push_back(static_cast<int32_t>(first + body.size() / blockSize));
    body += stored;
    body.resize((body.size() + blockSize - 1) / blockSize * blockSize, '\0');
  }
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

// A memo file holding `stored` at the first block after the header.
std::string MemoFileBytes(uint8_t version, uint16_t blockSize, const std::string& stored) {
  return MemoFileBytes(version, blockSize, std::vector<std::string>{stored});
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
    return OpenWithMemos(version, blockSize, {stored}).front();
  }
  // The same with several memos; answers their blocks.
  std::vector<int32_t> OpenWithMemos(uint8_t version, uint16_t blockSize, const std::vector<std::string>& memos) {
    const std::string memo = MakeMemoTable(dir.file("t.dbf"), version, {"one"});
    std::vector<int32_t> blocks;
    dir.write(memo.substr(dir.path().size() + 1), MemoFileBytes(version, blockSize, memos, &blocks));
    UseTable(dir.file("t.dbf"));
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    return blocks;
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
      // A blank that no longer fits ends the full line with the blanks after
      // it; the next line starts with the next word.
      {"blank overflows a full line", 0x8B, 512, Stored(0x8B, std::string(253, 'a') + " bbbbb"), false,
       {std::string(253, 'a') + " ", "bbbbb"}, {0, 0}},
      {"blanks overflow a wrapped line", 0x83, 512, Stored(0x83, std::string(78, 'x') + "  yy"), true,
       {std::string(78, 'x') + "  ", "yy"}, {0, 0}},
      {"blank overflows a line of words", 0xF5, 512, Stored(0xF5, Repeat(word, 7) + "12345678 next"), true,
       {Repeat(word, 7) + "12345678 ", "next"}, {0, 0}},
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

// Where memos live: dBASE III text, dBASE III memos with a block header (as
// the byte streams write them), dBASE IV and FoxPro, with small, standard
// and large blocks.
struct Layout {
  const char* name;
  uint8_t version;
  uint16_t blockSize;
  bool header;  // the memo carries a block header
};
const std::vector<Layout> kLayouts = {
    {"dBASE III text", 0x83, 512, false}, {"dBASE III with header", 0x83, 512, true},
    {"dBASE IV 64", 0x8B, 64, true},      {"dBASE IV 512", 0x8B, 512, true},
    {"dBASE IV 1024", 0x8B, 1024, true},  {"FoxPro 64", 0xF5, 64, true},
    {"FoxPro 512", 0xF5, 512, true},
};

std::string StoredIn(const Layout& layout, const std::string& text) {
  return Stored(layout.header && layout.version == 0x83 ? 0x8B : layout.version, text);
}

TEST_F(MemoLinesTest, ALongLineReadsWholeInEveryLayout) {
  const std::string text = std::string(300, 'a') + " " + std::string(300, 'b');
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const int32_t block = OpenWith(layout.version, layout.blockSize, StoredIn(layout, text));
    ASSERT_TRUE(GetMemo(block, 0)) << GetErrorMessage();
    EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(253, 'a'), std::string(47, 'a') + " ",
                                                 std::string(253, 'b'), std::string(47, 'b')}));
    CloseAll();
  }
}

// Every refill of the reader with a wrapped line stepping back across it:
// prose-like texts of words up to 40 characters, shifted by many offsets,
// and for each refill texts whose one blank lies 2 to 41 characters before
// it.  The lines must join to the text, no line after a wrap may start with
// a blank, and each refill must have been crossed by a step back.
TEST_F(MemoLinesTest, WrapsAcrossEveryRefillKeepTheText) {
  std::string prose;
  uint32_t seed = 12345;
  while (prose.size() < 2600) {
    seed = seed * 1103515245 + 12345;
    const std::size_t length = 1 + (seed >> 16) % 40;
    prose += std::string(length, static_cast<char>('a' + prose.size() % 26));
    prose += (seed >> 8) % 7 == 0 ? "  " : " ";
  }

  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    // Data offsets at which the reader fills its buffer again: it reads a
    // chunk (the block size, at least 512 bytes) at a time, the first one
    // less the block header.
    const std::size_t chunk = std::max<std::size_t>(layout.blockSize, 512);
    std::vector<std::size_t> refills;
    for (std::size_t at = layout.header ? chunk - 8 : chunk; at < 3000; at += chunk) refills.push_back(at);
    std::vector<std::string> texts;
    for (std::size_t shift = 0; shift < 512; shift += 16) texts.push_back(std::string(shift, 'p') + " " + prose);
    for (const std::size_t at : refills)
      for (const std::size_t before : {2, 3, 9, 26, 41})
        texts.push_back(std::string(at - before, 'a') + " " + std::string(300, 'b'));

    std::vector<std::string> stored;
    for (const std::string& text : texts) stored.push_back(StoredIn(layout, text));
    const std::vector<int32_t> blocks = OpenWithMemos(layout.version, layout.blockSize, stored);
    std::vector<bool> crossed(refills.size(), false);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(GetMemo(blocks[i], 0)) << GetErrorMessage();
      const std::vector<std::string> lines = Lines();
      std::string joined;
      for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        EXPECT_FALSE(n > 0 && line.starts_with(' ')) << "line " << n + 1 << " of text " << i;
        if (n + 1 < lines.size() && line.back() == ' ' && line.size() <= 253) {
          // Broken after a blank: the reader had taken the character 253
          // places after the line's start and stepped back to its end.
          const std::size_t end = joined.size() + line.size(), taken = joined.size() + 253;
          for (std::size_t k = 0; k < refills.size(); ++k)
            if (end < refills[k] && refills[k] <= taken) crossed[k] = true;
        }
        joined += line;
      }
      ASSERT_EQ(joined, texts[i]) << "text " << i;
    }
    for (std::size_t k = 0; k < refills.size(); ++k) EXPECT_TRUE(crossed[k]) << "refill at " << refills[k];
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
  dir.write("t.dbt", MemoFileBytes(0x8B, 512, "") + Bytes({0xFF, 0xFF, 0x08, 0x00, 20}));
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
  const std::string before = dir.read("t.dbt");
  InitLineTable();
  MemoLineCount = 0;
  EXPECT_EQ(CloseMemo(0, ""), 0);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(dir.read("t.dbt"), before);
}

}  // namespace
}  // namespace xbase
