/*
 * Checks the engine's process-wide settings, its memory blocks, trimming and clock against fixed
 * expectations. The settings tests read the globals as they stand, so an earlier test in the same
 * process must not leave one changed. The language test saves DateType and DecimalChar and puts
 * them back after its loop. The memory tests reset EngineError around their work, because a bad
 * FreeMem records error 9 there. Unless DeferErrors is in scope, that failure also shows a box
 * through the installed UI and throws EngineHalt.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/os/format_settings.h"
#include "platform/os/locale.h"
#include "platform/os/recording_ui.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// Each expectation reads a global at its start value, so a test run earlier in the same process
// that changes one and does not restore it makes this fail.
TEST(Settings, StartValues) {
  EXPECT_EQ(CurrentArea, 1);
  EXPECT_FALSE(Century);
  EXPECT_EQ(TimeChar, ':');
  EXPECT_FALSE(AnsiTables);
  EXPECT_EQ(ValidFieldTypes, "CDFLMN");
  EXPECT_EQ(LogicalChars, "FNTYfnty");
  EXPECT_EQ(YesNoChars, "NY");
  EXPECT_EQ(OpenModeOverride, 0xFFFF);
  EXPECT_EQ(CreateVersion, 0x8B);
  EXPECT_EQ(MemoBlockSize, 512);
  EXPECT_EQ(MemoMaxLines, 1024);
  EXPECT_FALSE(MemoWrap);
  EXPECT_EQ(MemoWrapWidth, 78);
  EXPECT_TRUE(NetworkMode);
  EXPECT_FALSE(FlushAfterWrite);
  EXPECT_FALSE(AutoFixCount);
  EXPECT_EQ(EofMark, 0x1A);
  EXPECT_EQ(LockBase, 0x40000000u);
  EXPECT_EQ(LockLimit, 0u);
  EXPECT_EQ(FileMode, 18);
  EXPECT_EQ(MaxAvail(), 2147483647);
}

TEST(Settings, CenturyWindowStartsSeventyYearsBack) {
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  // GetDate fills year, month, day and day of week, so the window start must equal the current
  // year minus 70 in whatever year the test runs.
  EXPECT_EQ(CenturyEpoch, y - 70);
}

TEST(Settings, DateStyleAndDecimalFollowTheLanguage) {
  struct Case {
    const char* locale;
    uint8_t dateType;
    char decimal;
    const char* shortDate;  // with two-digit years
  };
  const Case cases[] = {
      {"de_DE.UTF-8", 5, ',', "dd.MM.yy"}, {"ru_RU.UTF-8", 8, '.', "dd.MM.yy"},
      {"en_US.UTF-8", 0, '.', "MM/dd/yy"}, {"fr_CA.UTF-8", 7, '.', "dd.MM.yy"},
      {"fr_FR", 4, ',', "dd.MM.yy"},       {"en_GB.UTF-8", 2, '.', "dd/MM/yy"},
      {"it_IT", 3, ',', "dd-MM-yy"},       {"es_ES.UTF-8", 6, ',', "dd.MM.yy"},
      {"C", 0, '.', "MM/dd/yy"},           {"POSIX", 0, '.', "MM/dd/yy"},
      {"nl_NL.UTF-8", 0, '.', "MM/dd/yy"},
  };
  // SetLanguageDefaults changes globals that later tests share, hence the save here and the
  // restore after the loop.
  const uint8_t savedType = DateType;
  const char savedDecimal = DecimalChar;
  for (const auto& c : cases) {
    // Each name goes through LangIDFromLocaleName first: "fr_FR" and "it_IT" test names without an
    // encoding, "C" and "POSIX" test names without a region, and nl_NL expects the same values as
    // en_US.
    SetLanguageDefaults(platform::LangIDFromLocaleName(c.locale));
    EXPECT_EQ(DateType, c.dateType) << c.locale;
    EXPECT_EQ(DecimalChar, c.decimal) << c.locale;
    EXPECT_EQ(platform::Formats().ShortDateFormat, c.shortDate) << c.locale;
  }
  // DateType is put back through SetDateType, while DecimalChar is assigned directly.
  SetDateType(savedType);
  DecimalChar = savedDecimal;
}

TEST(Memory, BlocksComeAndGo) {
  void* block = nullptr;
  // XbGetMem stores the block in its reference argument and returns that same pointer, which is
  // what this compares.
  EXPECT_EQ(XbGetMem(block, 65535), block);
  ASSERT_NE(block, nullptr);
  // Writing index 65534, the last of the 65535 bytes requested, checks that the whole size is
  // usable.
  static_cast<char*>(block)[65534] = 'x';
  FreeMem(block, 65535);
  // FreeMem clears the caller's pointer, which is why the next test can free the same variable
  // twice.
  EXPECT_EQ(block, nullptr);
}

TEST(Memory, FreeingAnEmptyBlockIsError9) {
  EngineError = EngineErrorState{};
  // With DeferErrors in scope, the failure is kept as state to read back; the next test, without
  // it, halts instead.
  DeferErrors deferred;
  void* block = nullptr;
  XbGetMem(block, 16);
  FreeMem(block, 16);
  // The second free sees the pointer that the first one nulled, so it reports error 9 with
  // FreeMem() named in the text.
  FreeMem(block, 16);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(EngineError.number, 9);
  EXPECT_EQ(GetErrorText(),
            "Error # 9 (Memory block address invalid)\r\nAttempt to free NIL pointer [FreeMem()]");
}

TEST(Memory, FreeingAnEmptyBlockHaltsByDefault) {
  EngineError = EngineErrorState{};
  platform::RecordingUi ui;
  // ScopedUi installs the recording UI for this scope, so the error box is counted in ui.boxes
  // rather than shown.
  platform::ScopedUi installed(ui);
  void* block = nullptr;
  EXPECT_THROW(FreeMem(block, 1), EngineHalt);
  EXPECT_EQ(ui.boxes.size(), 1u);
  // Reset so the halted error does not carry into later tests.
  EngineError = EngineErrorState{};
}

// Only codes 0 to 32 are trimmed; for example, "  ab c \t" trimmed right loses the space and tab
// to become "  ab c", while byte 160 is above the range and stays.
TEST(Trimming, CodesUpTo32AreTrimmed) {
  struct Case {
    std::string in, right, left, all;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t \x01", "", "", ""},
      {"  ab c \t", "  ab c", "ab c \t", "ab c"},
      {"x", "x", "x", "x"},
      {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},  // NBSP is 160: kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimRightStr(c.in), c.right);
    EXPECT_EQ(TrimLeftStr(c.in), c.left);
    EXPECT_EQ(AllTrim(c.in), c.all);
  }
}

TEST(Clock, TodayMatchesTheSystemCalendar) {
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r gives the same local calendar, but tm_mon counts from 0 and tm_wday counts from 0
  // on Sunday, so GetDate's month and day of week are one higher, with Sunday as 1.
  localtime_r(&now, &tm);
  EXPECT_EQ(y, tm.tm_year + 1900);
  EXPECT_EQ(m, tm.tm_mon + 1);
  EXPECT_EQ(d, tm.tm_mday);
  EXPECT_EQ(dow, tm.tm_wday + 1);
  EXPECT_GE(dow, 1);
  EXPECT_LE(dow, 7);
}

TEST(Clock, TickSecondsIsMonotonicAnd64Bit) {
  int64_t a = TickSeconds();
  // Two reads in a row may be equal; only a step backwards fails.
  int64_t b = TickSeconds();
  EXPECT_LE(a, b);
  static_assert(sizeof(TickSeconds()) == 8);
}

}  // namespace
}  // namespace xbase
