/*
 * Defines the engine's process-wide settings with their start values and the thin run-time
 * services built on the platform layer: memory blocks, OEM/ANSI conversion, trimming and the
 * clock. StartRuntime acts only on its first call, guarded by g_started, and then resets the
 * language-dependent settings, the current area, the century window and the file mode. StopRuntime
 * only releases the stored error message.
 */
#include "xbase/engine/runtime.h"

#include <cstdlib>
#include <new>

#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/locale.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"

namespace xbase {

uint8_t CurrentArea = 1;
bool Century = false;
uint16_t CenturyEpoch = 1954;
uint8_t DateType = 0;
char DecimalChar = '.';
char TimeChar = ':';
bool AnsiTables = false;
std::string_view ValidFieldTypes = "CDFLMN";
std::string_view DigitChars = "0123456789";
std::string_view LogicalChars = "FNTYfnty";
std::string_view YesNoChars = "NY";
int32_t FindResult = 0;
uint16_t OpenModeOverride = kNoOpenModeOverride;
uint8_t CreateVersion = 0x8B;
uint16_t MemoBlockSize = 512;
uint16_t MemoMaxLines = 1024;
bool MemoWrap = false;
uint16_t MemoWrapWidth = 78;
bool NetworkMode = true;
bool FlushAfterWrite = false;
bool AutoFixCount = false;
uint8_t EofMark = 0x1A;
uint32_t LockBase = 0x40000000;
uint32_t LockLimit = 0;
uint8_t FileMode = kModeReadWriteExclusive;

namespace {
bool g_started = false;
}

char DecimalCharForDateType(uint8_t dateType) {
  // Date styles 3 to 6 take a comma as decimal separator and every other style takes a point:
  // style 4 gives ',' and style 0 gives '.'.
  return dateType >= 3 && dateType <= 6 ? ',' : '.';
}

void SetLanguageDefaults(uint16_t langId) {
  // SetDateType must run before DecimalChar is derived, because the separator is read from
  // DateType as that call leaves it.
  SetDateType(DateTypeFromLangID(langId));  // the short-date format follows the style
  DecimalChar = DecimalCharForDateType(DateType);
}

void StartRuntime() {
  if (g_started) return;
  g_started = true;
  ClearIndexAndParserHooks();
  SetLanguageDefaults(platform::UserDefaultLangID());
  CurrentArea = 1;
  // The two-digit year window starts 70 years before the current year.
  CenturyEpoch = static_cast<uint16_t>(platform::Today().year - 70);
  FileMode = kModeReadWriteExclusive;
}

void StopRuntime() {
  EngineError.message.clear();
  EngineError.message.shrink_to_fit();
}

void* XbGetMem(void*& block, uint16_t size) {
  // A size of 0 asks for 1 byte, so a null result can only mean exhaustion and is thrown rather
  // than returned.
  block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void FreeMem(void*& block, uint16_t /*size*/) {
  if (block == nullptr) {
    SetError(9, "Attempt to free NIL pointer [FreeMem()]");
  } else {
    std::free(block);
  }
  // The pointer is emptied in both branches, so a second FreeMem of the same variable reports
  // error 9 instead of freeing the block twice.
  block = nullptr;
}

std::string AnsiToOemStr(std::string_view text) { return platform::AnsiToOem(text); }
std::string OemToAnsiStr(std::string_view text) { return platform::OemToAnsi(text); }

namespace {
// Byte 0, every control character and the space are trimmed; the cast keeps bytes above 127 from
// reading as negative codes below 32.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string TrimRightStr(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && IsTrimmed(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string TrimLeftStr(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsTrimmed(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string AllTrim(std::string_view text) { return TrimLeftStr(TrimRightStr(text)); }

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  platform::CalendarDay today = platform::Today();
  year = today.year;
  month = today.month;
  day = today.day;
  dayOfWeek = today.dayOfWeek;
}

int64_t TickSeconds() { return platform::MonotonicSeconds(); }

}  // namespace xbase
