#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "platform/os/codepage.h"

namespace platform {
namespace {

// One byte converted by the C library's iconv, independently of our tables;
// nullopt when the target page has no such character.
std::optional<unsigned char> Iconv(const char* from, const char* to, unsigned char byte) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in = static_cast<char>(byte);
  char out[8];
  char* inp = &in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof out;
  size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || outp - out != 1) return std::nullopt;
  return static_cast<unsigned char>(out[0]);
}

TEST(CodePages, AsciiAndTheEofMarkAreUnchanged) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(OemToAnsiChar(static_cast<unsigned char>(b)), b);
    EXPECT_EQ(AnsiToOemChar(static_cast<unsigned char>(b)), b);
  }
  EXPECT_EQ(OemToAnsiChar(0x1A), 0x1A);
  EXPECT_EQ(AnsiToOemChar(0x1A), 0x1A);
}

TEST(CodePages, SharedCharactersMapExactlyAndRoundTrip) {
  int shared = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    auto oem = static_cast<unsigned char>(b);
    if (auto ansi = Iconv("CP437", "CP1252", oem)) {
      ++shared;
      EXPECT_EQ(OemToAnsiChar(oem), *ansi) << std::hex << b;
      EXPECT_EQ(AnsiToOemChar(*ansi), oem) << std::hex << b;
    }
    if (auto back = Iconv("CP1252", "CP437", oem)) {
      EXPECT_EQ(AnsiToOemChar(oem), *back) << std::hex << b;
    }
  }
  EXPECT_GE(shared, 50);  // accented Latin letters, currency signs, punctuation
}

TEST(CodePages, OtherCharactersBecomeLookalikes) {
  struct Case {
    unsigned char oem, ansi;
  };
  const Case oemToAnsi[] = {{0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xCD, '='}, {0xE3, 'p'}};
  for (auto c : oemToAnsi) EXPECT_EQ(OemToAnsiChar(c.oem), c.ansi) << std::hex << int(c.oem);
  EXPECT_EQ(AnsiToOemChar(0xC3), 'A');   // A tilde has no OEM counterpart
  EXPECT_EQ(AnsiToOemChar(0x93), '"');   // left double quotation mark
  EXPECT_EQ(AnsiToOemChar(0x80), 'E');   // euro sign
}

// Which ANSI characters the OEM page holds, checked against iconv: exactly
// those that convert without a lookalike, and those read back unchanged.
TEST(CodePages, TellsWhichAnsiCharactersTheOemPageHolds) {
  int held = 0;
  for (int b = 0; b < 0x100; ++b) {
    const auto c = static_cast<unsigned char>(b);
    const bool exact = b < 0x80 || Iconv("CP1252", "CP437", c).has_value();
    EXPECT_EQ(AnsiInOem(c), exact) << std::hex << b;
    if (AnsiInOem(c)) {
      ++held;
      EXPECT_EQ(OemToAnsiChar(AnsiToOemChar(c)), c) << std::hex << b;
    }
  }
  EXPECT_GT(held, 128 + 40);
  EXPECT_LT(held, 256 - 60);

  // "Ærø €‰ ŠŒ": Æ is there, ø is the first that is not.
  EXPECT_EQ(FirstAnsiNotInOem("\xC6r\xF8 \x80\x89 \x8A\x8C"), 2u);
  EXPECT_EQ(FirstAnsiNotInOem("\x80"), 0u);
  EXPECT_EQ(FirstAnsiNotInOem("M\xFCller \xC6\xE9\xDF\xB5\xA3 \x01\x7F"), std::string_view::npos);
  EXPECT_EQ(FirstAnsiNotInOem(""), std::string_view::npos);
  // Unassigned in code page 1252: nothing to hold.
  EXPECT_FALSE(AnsiInOem(0x81));
}

TEST(CodePages, BufferAndStringFormsAgree) {
  std::string oem = "M\x81ller \x84\x94\x81\xE1";  // Müller äöüß in code page 437
  std::string ansi = OemToAnsi(oem);
  EXPECT_EQ(ansi, "M\xFCller \xE4\xF6\xFC\xDF");
  EXPECT_EQ(AnsiToOem(ansi), oem);
  std::string buf = oem;
  OemToAnsiBuf(buf.data(), 3);
  EXPECT_EQ(buf.substr(0, 3), "M\xFCl");
  EXPECT_EQ(buf.substr(3), oem.substr(3));
}

TEST(CodePages, BuffersConvertAHighByteWhereverItSits) {
  // Runs of ASCII are passed over a word at a time: a byte above 0x7F must
  // still be converted at every offset, for every start and length, and
  // nothing outside the buffer may change.
  struct Case {
    void (*convert)(char*, std::size_t);
    char from, to;
  };
  const Case cases[] = {{OemToAnsiBuf, '\x81', '\xFC'}, {AnsiToOemBuf, '\xFC', '\x81'}};
  const std::string ascii = "Statement of net worth, page 1 of 3, line";
  for (const Case& c : cases) {
    for (std::size_t start = 0; start < 4; ++start) {
      for (std::size_t n = 0; start + n <= ascii.size(); ++n) {
        for (std::size_t p = 0; p < ascii.size(); ++p) {
          std::string buf = ascii;
          buf[p] = c.from;
          c.convert(buf.data() + start, n);
          std::string expected = ascii;
          expected[p] = p >= start && p < start + n ? c.to : c.from;
          ASSERT_EQ(buf, expected) << "start " << start << ", length " << n << ", high byte at " << p;
        }
      }
    }
  }
}

TEST(CodePages, UnicodeBoundaryRefusesWhatCodePage1252CannotHold) {
  EXPECT_EQ(AnsiToUtf8("Stra\xDF" "e \x80"), "Straße €");
  std::string ansi;
  EXPECT_TRUE(Utf8ToAnsi("Straße €", ansi));
  EXPECT_EQ(ansi, "Stra\xDF" "e \x80");
  EXPECT_FALSE(Utf8ToAnsi("Привет", ansi));
  EXPECT_FALSE(Utf8ToAnsi("\xC3", ansi));      // cut sequence
  EXPECT_FALSE(Utf8ToAnsi("\xFF\xFE", ansi));  // not UTF-8
  EXPECT_FALSE(Utf8ToAnsi("\xC1\x81", ansi));  // overlong A
  EXPECT_FALSE(Utf8ToAnsi("\xC0\x80", ansi));  // overlong NUL
  EXPECT_FALSE(Utf8ToAnsi("\xED\xA0\x80", ansi));  // surrogate
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    ASSERT_TRUE(Utf8ToAnsi(AnsiToUtf8(one), ansi)) << b;
    EXPECT_EQ(ansi, one) << b;
  }
}

}  // namespace
}  // namespace platform
