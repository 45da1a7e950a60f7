// The small types the dataset framework is built from: states, record
// buffer protocol codes, field types, bookmarks, dates and variant values.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

enum class TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// What the record-buffer protocol asks a dataset for, and what it answers.
enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
// Where a buffer's row stands: a row of the source, a new row, or the
// positions before the first and after the last row.
enum class TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// How Resync rebuilds the buffer window around the cursor's row.
struct TResyncMode {
  bool exact = false;   // the row must still be there
  bool center = false;  // put the row in the middle of the window
};

enum class TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  deFocusControl,
};

enum class TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
};

enum class TFieldKind { fkData, fkCalculated, fkInternalCalc };

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum class TDataAction { daFail, daAbort, daRetry };

struct TLocateOptions {
  bool caseInsensitive = false;  // loCaseInsensitive
  bool partialKey = false;       // loPartialKey
};

// A bookmark is the bytes the dataset wrote for a row; empty means none.
using TBookmark = std::vector<uint8_t>;

// A date kept apart from plain numbers inside a Variant.
struct TVarDate {
  TDateTime value = 0;
  bool operator==(const TVarDate&) const = default;
};

// A value of any field type; monostate is Null.
using Variant = std::variant<std::monostate, bool, int64_t, double, std::string, TVarDate>;

inline bool VarIsNull(const Variant& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace platform
