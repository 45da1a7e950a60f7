#include "statement/matter_rules.h"

namespace statement {

NewMatterAnswer ClassifyNewMatter(std::string_view answer) {
  // A name of blanks only would be stored as an empty matter, which the
  // General row never keeps: it counts as no name.
  if (answer.find_first_not_of(' ') == std::string_view::npos) return NewMatterAnswer::Empty;
  if (answer == kNewMatterDefault) return NewMatterAnswer::Unchanged;
  return NewMatterAnswer::Name;
}

SectionChecks ChecksOf(SectionCommand command) {
  switch (command) {
    case SectionCommand::Family:
    case SectionCommand::Expenses:
      return {true, true, true};
    case SectionCommand::GrossIncome:
    case SectionCommand::Assets:
    case SectionCommand::Liabilities:
      return {true, true, false};
    case SectionCommand::Summary:
      return {false, true, false};
    case SectionCommand::Print:
      return {true, false, false};
  }
  return {true, true, true};
}

bool RunSectionChecks(SectionCommand command, MatterHost& host) {
  const SectionChecks checks = ChecksOf(command);
  if (checks.requireMatter && host.CurrentMatter().empty()) {
    host.ShowMessage(kNoMatterSpecified);
    host.OpenMatterDialog();
    return false;
  }
  const bool hadMatter = !host.CurrentMatter().empty();
  host.UpdateGeneral();
  if (!host.CurrentMatter().empty()) return true;
  // A matter that went while its row was stored has been told of already
  // (deleted elsewhere, or a duplicate name): every command ends there,
  // Print too, and says nothing more.
  if (hadMatter) return false;
  if (!checks.checkAfterSave) return true;
  if (checks.reportLostMatter) host.ShowMessage(kGeneralIncomplete);
  return false;
}

std::string StoredFirstMessage(const std::string& matter, const std::vector<TypedEntry>& entries) {
  std::string lines;
  for (const TypedEntry& entry : entries) {
    if (!lines.empty()) lines += '\n';
    lines += entry.label + ": " + entry.typed;
    if (!entry.stored.empty()) lines += " (stored now: " + entry.stored + ")";
  }
  return kDupeMatter + FillIn(kStoredFirst, matter, lines);
}

std::string FillIn(std::string_view pattern, const std::string& first, const std::string& second) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
      out += pattern[++i] == '1' ? first : second;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace statement
