#include "statement/matters.h"

#include "platform/dataset/conversions.h"
#include "platform/os/codepage.h"
#include "platform/os/clock.h"
#include "statement/matter_rules.h"
#include "statement/settings.h"
#include "statement/table_layouts.h"

namespace statement {

namespace {

bool Editing(const platform::TDataSet& table) {
  const auto state = table.State();
  return state == platform::TDataSetState::dsEdit || state == platform::TDataSetState::dsInsert;
}

platform::TDateTime TodayValue() {
  const auto day = platform::Today();
  return platform::EncodeDate(day.year, day.month, day.day);
}

// The text of each field of the current row, by field.
std::vector<std::string> FieldTexts(platform::TDataSet& table) {
  std::vector<std::string> texts;
  for (int i = 0; i < table.FieldCount(); ++i) texts.push_back(table.Fields(i).AsString());
  return texts;
}

}  // namespace

std::vector<std::string> Matters::List(const std::string& dataPath) {
  AppTable table(LayoutOf(kGeneralTable));
  table.OpenIn(dataPath);
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName("matter").AsString());
  table.Close();
  return names;
}

std::string Matters::Current() const {
  if (!general_.Active()) return {};
  return general_.FieldByName("matter").AsString();
}

std::string Matters::NameRefusal(std::string_view name) const {
  const bool oem = general_.Active() ? general_.OemTable() : general_.TableLanguage == xbase::TXbTableLanguage::tlOem;
  const std::size_t at = oem ? platform::FirstAnsiNotInOem(name) : std::string_view::npos;
  if (at != std::string_view::npos) return platform::CharacterRefusal({}, name.substr(at, 1));
  // The field would cut a longer name, and two names alike in their first
  // characters would then be one matter.
  const std::size_t room = static_cast<std::size_t>(
      general_.Active() ? general_.FieldByName("matter").Size() : FieldLength(LayoutOf(kGeneralTable), "matter"));
  const std::size_t length = name.find_last_not_of(' ') + 1;
  if (length > room) return FillIn(kMatterTooLong, std::to_string(room), std::to_string(length));
  return {};
}

Matters::Matters(GeneralTable& general) : general_(general) {
  general_.BeforePost = [this](platform::TDataSet&) {
    if (BeforePost) BeforePost(general_);
  };
  // A lock held elsewhere: the user decides between another try and
  // keeping the row in edit.
  const auto ask = [this](const char* operation) {
    return [this, operation](platform::TDataSet&, bool& retry) {
      retry = OnLockFailed && OnLockFailed(std::string("Lock failed [") + operation + "]");
    };
  };
  general_.OnRLockFailedOnPost = ask("Post");
  general_.OnALockFailedOnInsert = ask("Insert");
  general_.OnRLockFailedOnDelete = ask("Delete");
  // Every new row, however it was begun (Create, or an edit of an empty
  // table, which inserts), is remembered as it starts, so that what the
  // user types into it can be told from what the program put there.
  general_.AfterInsert = [this](platform::TDataSet&) { newRow_ = FieldTexts(general_); };
  const auto forget = [this](platform::TDataSet&) { newRow_.clear(); };
  general_.AfterPost = forget;
  general_.AfterCancel = forget;
  general_.AfterClose = forget;
}

Matters::~Matters() {
  general_.BeforePost = nullptr;
  general_.OnRLockFailedOnPost = nullptr;
  general_.OnALockFailedOnInsert = nullptr;
  general_.OnRLockFailedOnDelete = nullptr;
  general_.AfterInsert = nullptr;
  general_.AfterPost = nullptr;
  general_.AfterCancel = nullptr;
  general_.AfterClose = nullptr;
}

std::string Matters::UpdateGeneral() {
  if (!general_.Active()) return {};
  const std::string matter = Current();
  if (matter.empty()) {
    general_.Cancel();
    return {};
  }
  if (!Editing(general_)) return {};
  // The controls' own values go into the row first.
  general_.UpdateRecord();
  // Whether the user changed anything, before the defaults add theirs.
  const bool inserting = general_.State() == platform::TDataSetState::dsInsert;
  const bool typed = inserting || general_.Modified();
  // Told should the new row be refused.
  const std::vector<TypedEntry> entries = inserting ? TypedIntoNewRow() : std::vector<TypedEntry>();
  // One read of the row as stored now tells whether another workstation
  // deleted it and gives the defaults what it holds.
  std::optional<std::vector<char>> stored = general_.RowAsStored();
  const bool deleted = stored && !stored->empty() && stored->front() != 0;
  if (!KeepsRow(typed, deleted)) return {};
  // The user was asked about the deleted row: it may have been stored
  // anew while the question stood.
  if (deleted) stored = general_.RowAsStored();
  // On the row as stored now, the fields the user left alone: a default
  // never questions or overrides what another workstation stored since.
  if (Defaults) general_.SetDefaults([this] { Defaults(general_); }, stored);
  // A row nobody changed is not written again (its lock is not even asked).
  if (general_.State() == platform::TDataSetState::dsEdit && !general_.Modified()) {
    general_.Cancel();
    return {};
  }
  try {
    return PostRow();
  } catch (const xbase::EXbiError& e) {
    if (e.Code() != kDupeMatterCode) throw;
    general_.Cancel();
    return StoredFirst(matter, entries);
  }
}

std::string Matters::PostRow() {
  try {
    general_.Post();
    return {};
  } catch (const xbase::EXbLockFailed& e) {
    // Nothing was written; the row stays in edit with its values.
    return e.what();
  }
}

std::string Matters::StoredFirst(const std::string& matter, const std::vector<TypedEntry>& typed) {
  // The other row of that name, or none: never another matter's row.
  if (!Seek(matter)) {
    general_.Close();
    return typed.empty() ? std::string(kDupeMatter) : StoredFirstMessage(matter, typed);
  }
  // What the stored row holds already is not lost.
  std::vector<TypedEntry> lost;
  for (TypedEntry entry : typed) {
    entry.stored = general_.FieldByName(entry.field).AsString();
    if (entry.stored != entry.typed) lost.push_back(std::move(entry));
  }
  if (lost.empty()) return kDupeMatter;
  if (!OnStoredFirst) return StoredFirstMessage(matter, lost);
  // Edited from the row the user is shown, so that a box the other
  // workstation stores anew while the question stands is asked about.
  general_.Edit();
  if (!OnStoredFirst(matter, lost)) {
    general_.Cancel();
    return {};
  }
  // The user's entries, as if typed into the stored row: its lock and the
  // same-box question apply.
  for (const TypedEntry& entry : lost) general_.FieldByName(entry.field).SetAsString(entry.typed);
  return PostRow();
}

std::vector<TypedEntry> Matters::TypedIntoNewRow() const {
  std::vector<TypedEntry> typed;
  const platform::TField* matter = &general_.FieldByName("matter");
  for (int i = 0; i < general_.FieldCount(); ++i) {
    platform::TField& field = general_.Fields(i);
    // A box left blank holds nothing the user could lose.
    if (&field == matter || field.IsNull()) continue;
    const std::string text = field.AsString();
    const std::size_t at = static_cast<std::size_t>(i);
    if (at < newRow_.size() && text == newRow_[at]) continue;
    typed.push_back({field.FieldName(), field.DisplayName(), text, {}});
  }
  return typed;
}

void Matters::BeginNewRow(const std::string& matter) {
  general_.Insert();
  if (matter.empty()) return;
  general_.FieldByName("matter").SetAsString(matter);
  general_.FieldByName("adate").SetAsDateTime(TodayValue());
  general_.FieldByName("asofdate").SetAsDateTime(TodayValue());
  // The program's values are not the user's.
  newRow_ = FieldTexts(general_);
}

bool Matters::MayStore(bool typed) {
  // A new row has nothing on disk that another workstation could delete.
  if (!general_.Active() || general_.State() == platform::TDataSetState::dsInsert || Current().empty()) return true;
  return KeepsRow(typed, general_.RowDeletedElsewhere());
}

bool Matters::KeepsRow(bool typed, bool deletedElsewhere) {
  if (!deletedElsewhere) return true;
  // With nothing typed there is nothing to keep: the deletion stands.
  if (!typed && OnMatterGone) OnMatterGone(Current());
  if (!typed || !OnMatterDeleted || !OnMatterDeleted(Current())) {
    general_.Cancel();
    general_.Close();
    return false;
  }
  general_.BringBack();
  return true;
}

void Matters::OpenGeneral(const std::string& dataPath) {
  general_.OpenIn(dataPath);
  if (general_.ReadOnly()) return;  // shown, never changed
  if (general_.IsEmpty())
    BeginNewRow({});
  else
    general_.Edit();
}

bool Matters::Seek(const std::string& name) {
  return LocateMatter(general_, name);
}

bool Matters::Pending() const { return general_.Active() && Editing(general_) && !Current().empty(); }

bool Matters::StorePending() {
  UpdateGeneral();
  return !Pending();
}

MatterOutcome Matters::Gone(const std::string& before) {
  // The failed seek left the table on some other row: the matter that was
  // current stays current, or none when it is gone too.
  if (!before.empty() && Seek(before)) {
    if (!general_.ReadOnly()) general_.Edit();
  } else {
    general_.Close();
  }
  return MatterOutcome::Gone;
}

MatterOutcome Matters::Open(const std::string& dataPath, const std::string& name) {
  if (name.empty()) return MatterOutcome::Nothing;
  if (!StorePending()) return MatterOutcome::Kept;
  const std::string before = Current();
  general_.OpenIn(dataPath);
  if (!Seek(name)) return Gone(before);
  if (!general_.ReadOnly()) general_.Edit();
  return MatterOutcome::Done;
}

MatterOutcome Matters::Create(const std::string& dataPath, const std::string& answer) {
  switch (ClassifyNewMatter(answer)) {
    case NewMatterAnswer::Empty:
      return MatterOutcome::Nothing;
    case NewMatterAnswer::Unchanged:
      if (!StorePending()) return MatterOutcome::Kept;
      general_.OpenIn(dataPath);
      general_.First();
      return MatterOutcome::First;
    case NewMatterAnswer::Name:
      break;
  }
  if (!StorePending()) return MatterOutcome::Kept;
  if (!DataFolderWritable(dataPath)) throw platform::Exception(ReadOnlyFolderMessage(dataPath));
  general_.OpenIn(dataPath);
  if (Seek(answer)) return MatterOutcome::Duplicate;
  BeginNewRow(answer);
  return MatterOutcome::Done;
}

MatterOutcome Matters::Delete(const std::string& dataPath, const std::string& name) {
  if (name.empty()) return MatterOutcome::Nothing;
  if (!StorePending()) return MatterOutcome::Kept;
  if (!DataFolderWritable(dataPath)) throw platform::Exception(ReadOnlyFolderMessage(dataPath));
  const std::string before = Current();
  general_.OpenIn(dataPath);
  // Only the row of that very name goes; when it is gone already nothing
  // is deleted.
  if (!Seek(name)) return Gone(before);
  general_.Delete();
  return MatterOutcome::Done;
}

bool Matters::EndMatter() {
  if (!StorePending()) return false;
  general_.Close();
  return true;
}

}  // namespace statement
