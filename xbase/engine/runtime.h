// Engine settings and the small run-time services the engine builds on:
// memory blocks, OEM/ANSI text, trimming, today's date and a seconds clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace xbase {

// ---- Settings (process-wide; used only on the user-interface thread) ----
extern uint8_t CurrentArea;          // current work area
extern bool Century;                 // date text carries four-digit years
extern uint16_t CenturyEpoch;        // first year of the two-digit year window
extern uint8_t DateType;             // date style 0..8
extern char DecimalChar;             // decimal separator of number text
extern char TimeChar;                // separator of time text
extern bool AnsiTables;              // tables hold ANSI text (no translation)
extern std::string_view ValidFieldTypes;  // "CDFLMN"
extern std::string_view DigitChars;       // "0123456789"
extern std::string_view LogicalChars;     // "FNTYfnty"
extern std::string_view YesNoChars;       // "NY"
extern int32_t FindResult;           // result of the last directory search or file-date query
extern uint16_t OpenModeOverride;    // 0xFFFF = none
extern uint8_t CreateVersion;        // version byte of new tables with memos
extern uint16_t MemoBlockSize;       // block size of new memo files
extern uint16_t MemoMaxLines;        // memo line settings
extern bool MemoWrap;
extern uint16_t MemoWrapWidth;
extern bool NetworkMode;             // tables may be shared
extern bool FlushAfterWrite;
extern bool AutoFixCount;            // record count from the file size when opening
extern uint8_t EofMark;
extern uint32_t LockBase;            // start of the lock region in a table file
extern uint32_t LockLimit;           // most record locks held at once; 0 = no limit
extern uint8_t FileMode;             // the run time's mode for opening files

// Gives one of the settings above a value for a scope; the value before
// comes back however the scope ends.
template <typename T>
class ScopedSetting {
 public:
  ScopedSetting(T& setting, T value) : setting_(setting), saved_(std::exchange(setting, std::move(value))) {}
  ~ScopedSetting() { setting_ = std::move(saved_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  T& setting_;
  T saved_;
};

inline constexpr uint16_t kNoOpenModeOverride = 0xFFFF;
// Open modes of the run time: access in the low bits, sharing above.
inline constexpr uint8_t kModeReadExclusive = 16;
inline constexpr uint8_t kModeReadWriteExclusive = 18;
inline constexpr uint8_t kModeReadDenyNone = 64;
inline constexpr uint8_t kModeReadWriteDenyNone = 66;

// What an open mode asks for.  The access is in bits 0-2 (0: read only); the
// sharing in bits 4-6, where only 4 (deny none) lets others in: every other
// value, the compatibility mode 0 included, keeps the file to its opener, as
// the share byte of an exclusive open does.
inline constexpr bool ModeReadOnly(uint8_t mode) { return (mode & 0x07) == 0; }
inline constexpr bool ModeShared(uint8_t mode) { return (mode & 0x70) == 0x40; }

// Runs the start-up steps of the run-time services once: driver tables
// cleared, date style and decimal separator from the user's language,
// current area 1, the century window from today, file mode 18.  Later calls
// do nothing.
void StartRuntime();
// Releases what the run-time services hold (the stored error message).
void StopRuntime();
// Date style and decimal separator for a Windows-style language identifier.
void SetLanguageDefaults(uint16_t langId);
// The decimal separator that goes with a date style.
char DecimalCharForDateType(uint8_t dateType);

// ---- Memory ----
// Obtains a block; heap exhaustion throws std::bad_alloc.
void* XbGetMem(void*& block, uint16_t size);
// Releases a block and empties the pointer; an empty pointer is error 9.
void FreeMem(void*& block, uint16_t size);
// The largest block the engine may ask for; always 2147483647.
inline constexpr int32_t MaxAvail() { return 2147483647; }

// ---- Code pages ----
std::string AnsiToOemStr(std::string_view text);
std::string OemToAnsiStr(std::string_view text);

// ---- Trimming (characters with codes 32 or less) ----
std::string TrimRightStr(std::string_view text);
std::string TrimLeftStr(std::string_view text);
std::string AllTrim(std::string_view text);

// ---- Clock ----
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
// Whole seconds of a monotonic clock, for measuring waits.
int64_t TickSeconds();

}  // namespace xbase
