#include "xbase/engine/locate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/os/codepage.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"

namespace xbase {

namespace {

// The running LOCATE, one for the whole engine.  The value is engine (ANSI)
// text; each search derives from it the form that the current table stores.
struct LocateState {
  uint8_t field = 0;  // 0: no LOCATE running
  std::string value;
  bool caseSensitive = true;
  bool exact = false;
  bool contained = false;
};

LocateState State;

constexpr std::string_view kGuard = "Locate/Count/Sum";

// Compares field texts as read from the file with the running LOCATE's value.
class Matcher {
 public:
  Matcher(const TDbfArea& area, uint8_t field)
      : field_(field),
        memo_(area.Fields[field - 1u].Type == 'M'),
        oem_(area.Oem),
        fold_(!State.caseSensitive),
        // Without folding, the value is compared byte for byte with what the
        // file holds; with folding both sides are upper-cased as ANSI text.
        key_(fold_ || !oem_ ? State.value : platform::AnsiToOem(State.value)),
        // A character that the stored code page lacks is in no stored text;
        // its lookalike in key_ must not match in its place.
        unheld_(!fold_ && oem_ && platform::FirstAnsiNotInOem(State.value) != std::string::npos) {}

  bool Memo() const { return memo_; }

  // Whether the field's text, as the file stores it, matches.
  bool Matches(std::string_view text) const {
    if (unheld_) return false;
    if (memo_) return MemoContains(key_, text, fold_, oem_);
    if (!State.exact && !State.contained && text.size() > key_.size()) text = text.substr(0, key_.size());
    if (!fold_) return State.contained ? text.find(key_) != std::string_view::npos : text == key_;
    const std::string folded = UpperStr(oem_ ? platform::OemToAnsi(text) : std::string(text));
    return State.contained ? folded.find(key_) != std::string::npos : folded == key_;
  }

 private:
  uint8_t field_;
  bool memo_;
  bool oem_;
  bool fold_;
  std::string key_;
  bool unheld_;
};

// Number text in the shortest form that reads back as the value, "." as
// decimal point.
std::string ShortestText(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string TextOf(const LocateValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return ShortestText(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return v ? "True" : "False";
        } else {
          return DateText(v.year, v.month, v.day);
        }
      },
      value);
}

bool TruthOf(const LocateValue& value) {
  return std::visit(
      [](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, std::string>) {
          const std::string t = AllTrim(v);
          return !t.empty() && (UpperChar(t[0]) == 'T' || UpperChar(t[0]) == 'Y');
        } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
          return v != 0;
        } else if constexpr (std::is_same_v<T, bool>) {
          return v;
        } else {
          return true;
        }
      },
      value);
}

// A number as an N or F field of this width and these decimals stores it:
// "." as decimal point whatever the locale, right-aligned.  A missing value
// is the blank field.
std::string StoredNumber(const LocateValue& value, int width, int decimals) {
  std::string text;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    text = decimals == 0 ? std::to_string(*i) : FixedText(static_cast<double>(*i), decimals);
  } else if (const auto* d = std::get_if<double>(&value)) {
    text = FixedText(*d, decimals);
  } else if (const auto* b = std::get_if<bool>(&value)) {
    text = FixedText(*b ? 1.0 : 0.0, decimals);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    // Number text as a user writes it, with the engine's decimal separator.
    std::string clean = *s;
    CleanNumberText(clean);
    double number = 0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), number);
    if (clean.empty() || res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
      text = AllTrim(*s);  // not a number: searched as written
    } else {
      text = FixedText(number, decimals);
    }
  }
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

std::string StoredDate(const LocateValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return std::string(8, ' ');
  if (const auto* d = std::get_if<LocateDate>(&value)) return DateDigits(d->year, d->month, d->day);
  return DTOS(TextOf(value));
}

// The value as the field stores it, in engine text.
std::string StoredValue(uint8_t field, const LocateValue& value) {
  switch (FieldType(field)) {
    case 'D': return StoredDate(value);
    case 'N':
    case 'F': return StoredNumber(value, FieldLen(field), FieldDec(field));
    case 'L': return TruthOf(value) ? "T" : "F";
    default: return TextOf(value);
  }
}

// Positions after the last visible record, as a search that finds nothing
// leaves the table.
void PastLastVisible() {
  if (RecCount() == 0) return;
  GoBottom();
  if (!dEOF()) SKIP(1);
}

}  // namespace

uint8_t ParseLocateArgs(std::string_view arguments) {
  if (CheckInUse(kGuard)) return 0;
  std::string text = UpperStr(AllTrim(arguments));
  if (text.empty()) {
    SetError(220, "No field name specified [Locate/Count/Sum]");
    return 0;
  }
  State.caseSensitive = !ExtractKeyword(" NOCASE", text);
  State.exact = ExtractKeyword(" EXACT", text);
  State.contained = ExtractKeyword(" CONTAINED", text);
  const uint8_t field = FieldNo(text);
  if (field == 0) SetError(220, "Unrecognized field name [Locate/Count/Sum(" + text + ")]");
  return field;
}

void LocateFrom(int32_t start, uint8_t field) {
  if (CheckInUse(kGuard)) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (start == 1) {
    if (!State.exact) State.value = RTRIM(State.value);
    if (!State.caseSensitive) State.value = UpperStr(State.value);
    State.field = field;
  }
  if (field < 1 || field > area.Fields.size()) {
    // A field this table does not have (a LOCATE started on another table)
    // matches nothing.
    State.field = 0;
    PastLastVisible();
    return;
  }
  const Matcher matcher(area, field);
  if (matcher.Memo() && !MemoHooks.AssignMemo) {
    MemoContains(State.value, {});  // reports that memos cannot be searched
    State.field = 0;
    return;
  }
  const int32_t last = RecCount();
  int32_t found = 0;
  {
    // The records are read in blocks; in shared use a match is read again
    // from the file before it counts, so that the record found is as fresh
    // as a read of its own.
    TableWalk walk;
    const TDbfFieldDesc& f = area.Fields[field - 1u];
    for (int32_t r = std::max(start, 1); r <= last && found == 0; ++r) {
      EngineIdle();
      uint16_t rc = 0;
      bool readAhead = false;
      const char* record = StoredRecord(area, r, rc, readAhead);
      if (record == nullptr) {
        const uint16_t code = rc == 213 ? platform::dos::kReadError : rc;  // as a short read of the field
        throw EInOutError(code, "I/O error " + std::to_string(code) + " reading " + area.FileName);
      }
      if (matcher.Matches(std::string_view(record + f.Offset, f.Length)) &&
          (!readAhead || matcher.Matches(Peek(field, r))))
        found = r;
    }
  }
  if (found != 0) {
    GO(found);
    return;
  }
  State.field = 0;
  PastLastVisible();
}

void Locate(std::string_view arguments, std::string_view value) {
  const uint8_t field = ParseLocateArgs(arguments);
  if (field == 0) return;
  State.value = std::string(value);
  LocateFrom(1, field);
}

void Continue() {
  if (State.field == 0) {
    SetError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
    return;
  }
  if (CheckInUse("Continue")) return;
  // The phantom record of a full table has the largest number there is.
  const int32_t at = RecNo();
  LocateFrom(at < INT32_MAX ? at + 1 : at, State.field);
}

bool LocateField(std::string_view fieldName, const LocateValue& value, bool caseInsensitive, bool exact) {
  std::string name = AllTrim(fieldName);
  name.resize(std::min(name.size(), name.find(' ')));
  if (name.empty()) return false;
  if (caseInsensitive) name += " NOCASE";
  if (exact) name += " EXACT";
  State.value.clear();
  const uint8_t field = ParseLocateArgs(name);
  if (field == 0) return false;
  State.value = StoredValue(field, value);
  LocateFrom(1, field);
  while (EngineError.number == 0 && !dEOF() && !IsVisible()) Continue();
  return EngineError.number == 0 && !dEOF();
}

bool LocateFields(std::string_view fieldNames, const std::vector<LocateValue>& values, bool caseInsensitive,
                  bool exact, bool moveIfFound) {
  if (CheckInUse(kGuard)) return false;
  const int32_t start = CurrentDbfArea()->RecNo;
  // The hook is off while searching and comes back without being run.
  RecordHookOff off;

  auto valueAt = [&](std::size_t i) -> const LocateValue& {
    static const LocateValue none;
    return i < values.size() ? values[i] : none;
  };
  bool found = false;
  std::size_t i = 0;
  std::string_view rest = fieldNames;
  while (!found) {
    const std::size_t semicolon = rest.find(';');
    found = LocateField(rest.substr(0, semicolon), valueAt(i++), caseInsensitive, exact);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  if (!(moveIfFound && found)) GoChecked(start);
  return found;
}

}  // namespace xbase
