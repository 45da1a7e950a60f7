/*
 * Builds the statement's table files that are absent from a data folder, working from the declared
 * layouts. CreateMissingTables hands each layout to CreateMissingTableFiles. That function first
 * parses the layout's field lines with ParseFieldLine into engine field descriptors and creates
 * the table. It then turns the index-list pairs into tag definitions with TagsOf and builds the
 * index file while the table is open exclusively. Engine failures come back as text through
 * EngineFailure, which reads the engine's error state right after each call.
 */
#include "statement/table_files.h"

#include <filesystem>
#include <sstream>

#include "statement/settings.h"
#include "xbase/dataset/xb_dataset.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/files.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/build.h"

namespace statement {

namespace {

// Strips only spaces, not tabs, from both ends; an empty or all-space part becomes an empty
// string, which ParseFieldLine then rejects as a name or type.
std::string Trim(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// "TAG,D,U,key" and the FOR line after it.
std::vector<xbase::TTagDef> TagsOf(const std::vector<std::string>& indexList) {
  std::vector<xbase::TTagDef> tags;
  // Walks the list two lines at a time, tag line then FOR line; a last line with no partner is
  // dropped.
  for (std::size_t i = 0; i + 1 < indexList.size(); i += 2) {
    const std::string& line = indexList[i];
    const std::size_t comma = line.find(',');
    // Flags are read at fixed offsets, so each must be one character. In "MYKEY,F,T,matter" the
    // comma is at 5, 'F' at 6 gives descending false, 'T' at 8 gives unique true, and the key
    // "matter" starts at 10. A line with no comma or too short for that gives no tag.
    if (comma == std::string::npos || line.size() < comma + 5) continue;
    xbase::TTagDef tag;
    tag.name = line.substr(0, comma);
    tag.descending = line[comma + 1] == 'T';
    tag.unique = line[comma + 3] == 'T';
    tag.keyExpr = line.substr(comma + 5);
    tag.forExpr = indexList[i + 1];
    tags.push_back(std::move(tag));
  }
  return tags;
}

// Prefers the engine's own message and falls back to the text for the error number when it is
// empty; the result reads "what: message".
std::string EngineFailure(const char* what) {
  std::string message = xbase::GetErrorMessage();
  if (message.empty()) message = xbase::ErrorText(xbase::EngineError.number);
  return std::string(what) + ": " + message;
}

}  // namespace

bool ParseFieldLine(const std::string& line, DeclaredField& field) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(Trim(part));
  // Exactly four parts are needed; getline yields no empty part after a trailing comma, so "a, C,
  // 50," has three parts and fails.
  if (parts.size() != 4 || parts[0].empty() || parts[1].empty()) return false;
  // A non-number or out-of-range length or decimals makes stoi throw, which turns into false
  // instead of escaping; the name is cut to ten characters.
  try {
    field.name = parts[0].substr(0, 10);
    field.type = parts[1][0];
    field.length = std::stoi(parts[2]);
    field.decimals = std::stoi(parts[3]);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string CreateMissingTableFiles(const std::string& dataPath, const TableLayout& layout) {
  namespace fs = std::filesystem;
  xbase::EnsureEngineStarted();
  // These scoped objects live until return, so they span every early return below.
  xbase::DeferErrors deferred;
  xbase::KeepCurrentArea keepArea;
  const std::string path = TablePath(dataPath, layout.fileName);
  std::error_code ec;
  // An existing table file is kept as it is; only its index may still be built below.
  if (!fs::exists(path, ec)) {
    std::vector<xbase::TDbfFieldDesc> fields;
    // Every field line is parsed before CreateDBF runs, so one bad line returns without creating
    // anything.
    for (const std::string& line : layout.dbfFields) {
      DeclaredField declared;
      if (!ParseFieldLine(line, declared)) return "bad field line \"" + line + "\"";
      xbase::TDbfFieldDesc desc;
      desc.Name = declared.name;
      desc.Type = declared.type;
      desc.Length = static_cast<uint8_t>(declared.length);
      desc.Decimals = static_cast<uint8_t>(declared.decimals);
      fields.push_back(desc);
    }
    // Clearing first means the error number checked next belongs to CreateDBF alone.
    xbase::ClearError();
    if (!xbase::CreateDBF(path, fields) || xbase::EngineError.number != 0) return EngineFailure("create");
  }
  const std::vector<xbase::TTagDef> tags = TagsOf(layout.indexList);
  if (tags.empty()) return {};
  const std::string indexPath = xbase::ForceExtension(path, "MDX");
  // An existing index file is left alone even when the table was just created.
  if (fs::exists(indexPath, ec)) return {};
  // The table is opened exclusively in area 0 so the index can be written; a select or open
  // failure is reported before any index work.
  xbase::Select(0);
  if (xbase::EngineError.number != 0) return EngineFailure("no free work area");
  xbase::UseTable(path, xbase::UseOptions().Exclusive());
  if (xbase::EngineError.number != 0) return EngineFailure("open");
  xbase::SetMdxFlag(true);
  std::string failure;
  // A throw from MakeIndex is caught so that the area is still closed below.
  try {
    if (!xbase::MakeIndex(tags, indexPath)) failure = EngineFailure("index");
  } catch (const std::exception& e) {
    failure = std::string("index: ") + e.what();
  }
  // The index outcome is already captured, so clearing here makes a close error reportable only
  // when the index step succeeded.
  xbase::ClearError();
  xbase::CloseArea();
  if (failure.empty() && xbase::EngineError.number != 0) failure = EngineFailure("close");
  return failure;
}

std::vector<std::string> CreateMissingTables(const std::string& dataPath) {
  std::vector<std::string> failures;
  // Every layout is tried even after one fails; an empty list means all succeeded.
  for (const TableLayout& layout : TableLayouts()) {
    std::string failure = CreateMissingTableFiles(dataPath, layout);
    if (!failure.empty()) failures.push_back(layout.fileName + ": " + failure);
  }
  return failures;
}

}  // namespace statement
