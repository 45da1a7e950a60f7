#include "statement/sections.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <utility>

#include "platform/dataset/conversions.h"
#include "platform/os/file.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/updates.h"
#include "xbase/engine/workarea.h"

namespace statement {

xbase::TXbFilterFunc MatterFilter(platform::TDataSet& table, MatterSource current) {
  return [&table, current = std::move(current)] { return table.FieldByName("matter").AsString() == current(); };
}

bool SeekMatterRow(AppTable& table, const std::string& matter) {
  const bool found = LocateMatter(table, matter);
  if (!found && table.ReadOnly())
    table.Reading([&] { table.SetFilterToCB(MatterFilter(table, [matter] { return matter; })); });
  return found;
}

namespace {

// The number of the row of `matter` (OEM text as stored) among the rows
// whose field `also` (when non-zero) holds `alsoValue`; 0 when none.
// Deleted rows count only with `countDeleted`.
int32_t FindStoredRow(uint8_t matterNo, const std::string& matter, bool countDeleted, uint8_t also = 0,
                      const std::string& alsoValue = {}) {
  xbase::RefreshRecCount();
  for (int32_t r = 1; r <= xbase::RecCount(); ++r) {
    if (xbase::TrimRightStr(xbase::Peek(matterNo, r)) != matter) continue;
    if (also != 0 && xbase::TrimRightStr(xbase::Peek(also, r)) != alsoValue) continue;
    if (!countDeleted && xbase::Peek(0, r) == "*") continue;
    return r;
  }
  return 0;
}

}  // namespace

int32_t MatterRowTable::s_AppendWithLock() {
  return WithLockWait([this] { return AppendChecked(); }, [this] { return RetryAfterLockFailure("Insert"); });
}

int32_t MatterRowTable::AppendChecked() {
  if (!GetCanModify()) platform::DatabaseError("Cannot modify a read-only dataset", Name);
  return Engine("s_AppendWithLock", [&]() -> int32_t {
    if (!xbase::ALock()) return xbase::EngineError.number != 0 ? xbase::EngineError.number : -1;
    const uint8_t matterNo = xbase::FieldNo("MATTER");
    const xbase::ConvertedRecord& image = *xbase::CurrentDbfArea()->Converted;
    const std::string stored = xbase::TextAsStored(xbase::TrimRightStr(std::string(image.Text(matterNo - 1u))));
    if (FindStoredRow(matterNo, stored, !Layout().hideDeletedRecs) != 0) {
      xbase::Unlock();
      xbase::SetError(kRowStoredElsewhereCode, kRowStoredElsewhere);
      return kRowStoredElsewhereCode;
    }
    xbase::Append();
    const xbase::KeepError failure;
    xbase::Unlock();
    return xbase::EngineError.number;
  });
}

const std::vector<ExpenseCategory>& ExpenseCategories() {
  static const std::vector<ExpenseCategory> categories = {
      {"(a) Housing",
       {"Rent", "Mortgage and amortization", "Real estate taxes", "Condominium charges",
        "Cooperative apartment maintenance"}},
      {"(b) Utilities", {"Fuel oil", "Gas", "Electricity", "Telephone", "Water"}},
      {"(c) Food",
       {"Groceries", "School lunches", "Lunches at work", "Dining out", "Liquor/alcohol", "Home entertainment",
        "Other"}},
      {"(d) Clothing", {"Husband", "Wife", "Children", "Other"}},
      {"(e) Laundry", {"Laundry at home", "Dry cleaning", "Other"}},
      {"(f) Insurance",
       {"Life", "Homeowner's/tenant's", "Fire, theft and liability", "Automotive", "Umbrella policy", "Medical plan",
        "Dental plan", "Optical plan", "Disability", "Worker's compensation", "Other"}},
      {"(g) Unreimbursed medical",
       {"Medical", "Dental", "Optical", "Pharmaceutical", "Surgical, nursing, hospital", "Other"}},
      {"(h) Household maintenance",
       {"Repairs", "Furniture, furnishings, housewares", "Cleaning supplies", "Appliances, including maintenance",
        "Painting", "Sanitation/carting", "Gardening/landscaping", "Snow removal", "Extermination", "Other"}},
      {"(i) Household help", {"Baby sitter", "Domestic (housekeeper, maid, etc.)", "Other"}},
      {"(j) Automotive",
       {"Payments", "Gas and oil", "Repairs", "Car wash", "Registration and license", "Parking and tolls", "Other"}},
      {"(k) Educational",
       {"Nursery and pre-school", "Primary and secondary", "College", "Post-graduate", "Religious instruction",
        "School transportation", "School supplies/books", "Tutoring", "School events/activities", "Other"}},
      {"(l) Recreational",
       {"Summer camp", "Vacations", "Movies", "Theatre, ballet, etc.", "Video rentals", "Tapes, cd's, etc.",
        "Cable television", "Team sports", "Country club/pool", "Health club", "Sporting goods", "Hobbies",
        "Music/dance lessons", "Sports lessons", "Birthday parties", "Other"}},
      {"(m) Income taxes", {"Federal", "State", "City", "Social security and medicare"}},
      {"(n) Miscellaneous",
       {"Beauty parlor/barber", "Beauty aids/cosmetics, drug items", "Cigarettes/tobacco",
        "Books, magazines, newspapers", "Children's allowances", "Gifts", "Charitable contributions",
        "Religious organization dues", "Union and organization dues", "Commutation and transportation",
        "Veterinarian/pet expenses", "Child support payment(prior marriage)", "Alimony and maintenance payments",
        "Loan payments", "Unreimbursed business expenses"}},
      // Its one default row has no text, so it is never stored.
      {"(o) Other", {""}},
  };
  return categories;
}

std::string ShortCategory(std::string_view caption) {
  if (caption.size() <= 3) return {};
  return std::string(caption.substr(3, 25));
}

std::string SeedJournalPath(const std::string& tablePath) {
  return std::filesystem::path(tablePath).replace_extension(".seeding").string();
}

namespace {

// One seed begun and not finished: the matter, and the table's record
// count when it began (every row the seed wrote lies past it).
struct UnfinishedSeed {
  std::string matter;
  int32_t recordsBefore = 0;
};

// A line of the journal: the record count, a tab, the matter.  A backslash,
// a line feed and a carriage return in the matter are written as "\\",
// "\n" and "\r", so that a name holding one keeps to its line.
std::string JournalLine(const UnfinishedSeed& seed) {
  std::string line = std::to_string(seed.recordsBefore) + '\t';
  for (const char c : seed.matter) {
    if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  return line;
}

// A line read back (without its line end).  A line without the count (as
// earlier builds wrote it) names its matter alone: all of the matter's
// rows then count as the seed's.
UnfinishedSeed ParseJournalLine(std::string_view line) {
  UnfinishedSeed seed;
  const std::size_t tab = line.find('\t');
  const std::string_view count = line.substr(0, tab);
  if (tab != std::string_view::npos && !count.empty() && count.size() <= 9 &&
      std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    seed.recordsBefore = std::stoi(std::string(count));
    line.remove_prefix(tab + 1);
  }
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      seed.matter += line[i];
      continue;
    }
    const char next = line[++i];
    seed.matter += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return seed;
}

// The journal's seeds: none when the file is missing, nothing (no list)
// when it is there and cannot be read.  Lines may end in CR-LF.
std::optional<std::vector<UnfinishedSeed>> ReadSeedJournal(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::vector<UnfinishedSeed>{};
  if (error || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::vector<UnfinishedSeed> seeds;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) seeds.push_back(ParseJournalLine(line));
  }
  if (in.bad()) return std::nullopt;
  return seeds;
}

// Writes the journal anew (an empty list removes it); whether it was.  The
// entry of a seed must be on the disk before the seed writes its first row:
// a power cut that kept rows and lost the entry would leave a matter half
// seeded for good: the journal is replaced durably (ReplaceFileContents).
// A removal lost to a cut leaves an entry that changes nothing (see
// SeedLocked).
bool WriteSeedJournal(const std::string& path, const std::vector<UnfinishedSeed>& seeds) {
  std::error_code error;
  if (seeds.empty()) {
    std::filesystem::remove(path, error);
    return !error;
  }
  std::string lines;
  for (const UnfinishedSeed& seed : seeds) lines += JournalLine(seed) + '\n';
  return platform::ReplaceFileContents(path, lines) == 0;
}

}  // namespace

ExpensesTable::ExpensesTable() : AppTable(LayoutOf("Expenses.dbf")) {}

int ExpensesTable::SeedDefaults(const std::string& matter) {
  CheckBrowseMode();
  int stored = 0;
  const int32_t code = WithLockWait([&] { return SeedLocked(matter, stored); },
                                    [this] { return RetryAfterLockFailure("Insert"); });
  // The dataset shows what the engine now holds.
  First();
  if (code != 0) platform::DatabaseError(failure_.empty() ? std::string(kSeedFailed) : kSeedFailed + ("\n" + failure_), Name);
  return stored;
}

int32_t ExpensesTable::SeedLocked(const std::string& matter, int& stored) {
  stored = 0;
  failure_.clear();
  return Engine("SeedDefaults", [&]() -> int32_t {
    if (!xbase::ALock()) return xbase::EngineError.number != 0 ? xbase::EngineError.number : -1;
    const uint8_t matterNo = xbase::FieldNo("MATTER");
    const uint8_t etypeNo = xbase::FieldNo("ETYPE");
    const uint8_t expenseNo = xbase::FieldNo("EXPENSE");
    const uint8_t setypeNo = xbase::FieldNo("SETYPE");
    const std::string storedMatter = xbase::TextAsStored(matter);
    // A seed begun and never finished (the workstation was killed, a write
    // failed) is named in the journal: it is completed with the rows it
    // lacks.  A journal that cannot be read may name this matter: nothing
    // is seeded until it can be.
    const std::string journal = SeedJournalPath(DbfFileName());
    std::optional<std::vector<UnfinishedSeed>> unfinished = ReadSeedJournal(journal);
    if (!unfinished) {
      xbase::Unlock();
      failure_ = "The list of unfinished seeds " + journal + " cannot be read.";
      return kSeedJournalCode;
    }
    xbase::RefreshRecCount();
    const auto entry = std::find_if(unfinished->begin(), unfinished->end(),
                                    [&](const UnfinishedSeed& seed) { return seed.matter == matter; });
    const bool resumed = entry != unfinished->end();
    if (!resumed && FindStoredRow(matterNo, storedMatter, false, etypeNo, xbase::TextAsStored(kSeedCategory)) != 0) {
      xbase::Unlock();
      return 0;
    }
    int32_t seedFrom = xbase::RecCount();
    if (resumed) {
      seedFrom = entry->recordsBefore;
    } else {
      unfinished->push_back({matter, seedFrom});
      if (!WriteSeedJournal(journal, *unfinished)) {
        xbase::Unlock();
        failure_ = "The list of unfinished seeds " + journal + " cannot be written.";
        return kSeedJournalCode;
      }
    }
    // The rows of the matter written since the seed began are its own, a
    // deleted one too: the user deleted it after it was seeded.
    std::set<std::pair<std::string, std::string>> present;
    for (int32_t r = seedFrom + 1; r <= xbase::RecCount(); ++r)
      if (xbase::TrimRightStr(xbase::Peek(matterNo, r)) == storedMatter)
        present.emplace(xbase::TrimRightStr(xbase::Peek(etypeNo, r)), xbase::TrimRightStr(xbase::Peek(expenseNo, r)));
    int written = 0;
    xbase::ConvertedRecord& image = *xbase::CurrentDbfArea()->Converted;
    for (const ExpenseCategory& category : ExpenseCategories()) {
      const std::string etype = xbase::TextAsStored(category.caption);
      for (const char* text : category.defaults) {
        if (*text == '\0' || present.count({etype, xbase::TextAsStored(text)}) != 0) continue;
        xbase::ClearRecord();
        image.SetText(matterNo - 1u, matter);
        image.SetText(etypeNo - 1u, category.caption);
        image.SetText(expenseNo - 1u, text);
        image.SetText(setypeNo - 1u, ShortCategory(category.caption));
        xbase::Append();
        if (xbase::EngineError.number != 0) {
          // The rows written stay, and so does the matter's journal entry:
          // the next opening adds the rest.
          const int32_t number = xbase::EngineError.number;
          failure_ = xbase::ErrorText(static_cast<uint16_t>(number)) + " " + xbase::EngineError.message;
          const xbase::KeepError failure;
          xbase::Unlock();
          return number;
        }
        ++written;
      }
    }
    // Done: the matter leaves the journal.  Should that write fail, the
    // entry stays and changes nothing: every default row of the matter now
    // lies past its count, so the next opening adds none and takes the
    // entry off again.
    std::erase_if(*unfinished, [&](const UnfinishedSeed& seed) { return seed.matter == matter; });
    WriteSeedJournal(journal, *unfinished);
    xbase::Unlock();
    stored = written;
    return 0;
  });
}

std::string CalcWages(std::string_view salary, std::string_view federal, std::string_view state,
                      std::string_view local, std::string_view socialSecurity) {
  // The amount in the box of that caption.
  const auto amount = [](std::string_view text, const char* box) {
    double value = 0;
    if (!platform::TryStrToFloat(text, value))
      throw platform::EConvertError(std::string("Calc needs a number in \"") + box + "\", such as " +
                                    platform::FormatFloat("#0.00", 1234.56) + "; " +
                                    (text.empty() ? std::string("it is empty.") : "it holds \"" + std::string(text) + "\"."));
    return value;
  };
  const double deductions = amount(federal, "Federal Tax") + amount(state, "New York State tax") +
                            amount(local, "Local tax") + amount(socialSecurity, "Social Security");
  return platform::FormatFloat("#0.00", amount(salary, "Salary or wages") - deductions);
}

bool IsDateText(std::string_view text) {
  platform::TDateTime value{};
  return platform::TryStrToDate(text, value);
}

PostVerdict TransferVerdict(bool listHasRows, bool newRow, bool touched) {
  if (!listHasRows || touched || !newRow) return PostVerdict::Store;
  return PostVerdict::Drop;
}

}  // namespace statement
