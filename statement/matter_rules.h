// The rules of matter names and of the commands that need a current matter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace statement {

// `pattern` with "%1" and "%2" replaced by `first` and `second`.
std::string FillIn(std::string_view pattern, const std::string& first, const std::string& second = {});

// The new-matter prompt.
inline constexpr char kNewMatterCaption[] = "New Matter Input";
inline constexpr char kNewMatterPrompt[] = "Enter the new matter";
inline constexpr char kNewMatterDefault[] = "Matter goes here";
inline constexpr char kMatterCannotBeNull[] = "Matter cannot be null";
inline constexpr char kDupeMatter[] = "Dupe Matter is not allowed";
// Follows kDupeMatter when a new matter's General row was refused because
// another workstation stored the matter first, with what was typed here.
inline constexpr char kStoredFirst[] =
    ": another workstation stored the matter \"%1\" first, so what you typed here into its General information "
    "was not stored:\n\n%2";
// Asked after kStoredFirst.
inline constexpr char kPutEntriesIn[] =
    "\n\nPut your entries into the stored matter? (No keeps what the other workstation stored; your entries are "
    "dropped.)";
inline constexpr char kMatterTooLong[] =
    "A matter's name holds at most %1 characters; this one has %2. Please shorten it.";
inline constexpr char kMatterGone[] =
    "The matter \"%1\" is no longer in this data folder (another workstation may have deleted it).";
// Asked after kMatterGone when the matter was deleted while it was open here.
inline constexpr char kBringMatterBack[] =
    "\n\nStore the matter again, with what you typed here? (No drops what you typed; you can then open or "
    "create a matter.)";

// A value typed into a box of the General window that the stored row does
// not hold: the box's field, its label, the value typed and the one stored.
struct TypedEntry {
  std::string field, label, typed, stored;
};
// kDupeMatter and kStoredFirst for `matter`, the entries one to a line
// ("Court: B court (stored now: A court)").
std::string StoredFirstMessage(const std::string& matter, const std::vector<TypedEntry>& entries);

// What an answer to the new-matter prompt asks for.
enum class NewMatterAnswer {
  Empty,      // nothing typed (or blanks only): ask again
  Unchanged,  // the default text, which is also what Cancel answers
  Name,       // a name to create
};
NewMatterAnswer ClassifyNewMatter(std::string_view answer);

// The commands of the main window that work on the current matter.
enum class SectionCommand { Family, Expenses, GrossIncome, Assets, Liabilities, Summary, Print };

// What a section command checks before it opens its window.
struct SectionChecks {
  bool requireMatter;     // check A: no matter -> message, matter dialog, end
  bool checkAfterSave;    // check B: the matter is read again after the save
  bool reportLostMatter;  // check B ends with a message (else silently)
};
SectionChecks ChecksOf(SectionCommand command);

inline constexpr char kNoMatterSpecified[] = "No matter has been specified";
inline constexpr char kGeneralIncomplete[] = "General information form is incomplete";

// What the checks work with: the General window and the main window.
class MatterHost {
 public:
  virtual ~MatterHost() = default;
  // The current matter; empty when none is open.
  virtual std::string CurrentMatter() = 0;
  // Stores or drops the General row's pending edit.
  virtual void UpdateGeneral() = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // The matter dialog (the main window's Open command).
  virtual void OpenMatterDialog() = 0;
};

// Runs the checks of `command`; true when the command goes on to open its
// window.
bool RunSectionChecks(SectionCommand command, MatterHost& host);

}  // namespace statement
