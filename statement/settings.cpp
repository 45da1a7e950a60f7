/*
 * Locates the program folder, reads and writes the data-folder setting in the settings file beside
 * it, and derives from a data path the folder that table files go to, which is then checked,
 * created or tested for write access. ReadDataPath writes a default back when Path is missing and
 * keeps any write failure, while StoreDataFolder lets the failure propagate. TableFolder is the
 * one derivation shared by the folder checks and the messages. ShortTables walks the kConverted
 * list through MissingFields and ShortTableOf, and ShortTablesMessage and EarlierTableMessage turn
 * the result into text that ends with ConverterSteps.
 */
#include "statement/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <strings.h>
#include <unistd.h>

#include "platform/os/file.h"
#include "platform/os/ini_file.h"
#include "statement/table_layouts.h"

namespace statement {

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, "./" is returned, so the settings file is then looked for
  // relative to the current directory.
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  // The parent of "/usr/bin/ks" is "/usr/bin", so a '/' is appended to give "/usr/bin/"; a parent
  // of "/" already ends in one and is left as it is.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

AppSettings::AppSettings(std::string programFolder) : programFolder_(std::move(programFolder)) {
  // Normalising here lets SettingsFile and DefaultDataPath join their names on with no separator
  // of their own.
  if (programFolder_.empty() || programFolder_.back() != '/') programFolder_ += '/';
}

std::string AppSettings::DefaultDataPath() const {
  return programFolder_ + kDataFolderName + "/";
}

DataPathSetting AppSettings::ReadDataPath() const {
  platform::TIniFile ini(SettingsFile());
  DataPathSetting setting;
  // With "" as the default, a missing key and an empty value are treated alike.
  setting.dataPath = ini.ReadString(kDatabaseSection, kPathKey, "");
  if (setting.dataPath.empty()) {
    setting.defaulted = true;
    setting.dataPath = DefaultDataPath();
    try {
      // A failed write is caught and kept rather than raised, so the default is still handed back
      // for this run.
      ini.WriteString(kDatabaseSection, kPathKey, setting.dataPath);
    } catch (const platform::EIniFileError& e) {
      setting.writeError = e.what();
    }
  }
  return setting;
}

std::string AppSettings::StoreDataFolder(std::string_view folder) const {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  // A temporary TIniFile is used; an EIniFileError from WriteString propagates before any path is
  // returned.
  platform::TIniFile(SettingsFile()).WriteString(kDatabaseSection, kPathKey, path);
  return path;
}

std::string TableFolder(std::string_view dataPath) {
  // For example, "/srv/data/" gives "/srv/data", "/srv/data" gives "/srv", "data" (with no slash)
  // gives ".", and "/x" gives "/".
  std::size_t slash = dataPath.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(dataPath.substr(0, slash));
}

bool DataFolderWritable(std::string_view dataPath) {
  // Write permission is tested on the table folder, not on any table file; a folder that does not
  // exist also gives false.
  return ::access(TableFolder(dataPath).c_str(), W_OK) == 0;
}

std::string ReadOnlyFolderMessage(std::string_view dataPath) {
  return "The data folder " + TableFolder(dataPath) +
         " cannot be written from this workstation: its matters can be viewed and printed, but no change can be "
         "stored.";
}

EnsureFolderOutcome EnsureDataFolder(std::string_view dataPath) {
  namespace fs = std::filesystem;
  EnsureFolderOutcome outcome;
  std::string folder = TableFolder(dataPath);
  std::error_code ec;
  // An existing directory is accepted as it is, without checking whether it can be written.
  if (fs::is_directory(folder, ec)) {
    outcome.result = FolderResult::Exists;
    return outcome;
  }
  // create_directories can return false without setting ec; the error then reads "not a folder".
  if (fs::create_directories(folder, ec) && !ec) {
    outcome.result = FolderResult::Created;
    return outcome;
  }
  outcome.result = FolderResult::Failed;
  outcome.error = ec ? ec.message() : std::string("not a folder");
  return outcome;
}

namespace {

// The tables the converters bring to the current layout, with the most
// fields each had in the earlier release.
constexpr struct {
  // Compared with the layout's file name regardless of letter case in ShortTableOf.
  const char* table;
  // A header with at most this many fields counts as the earlier release.
  int earlierFields;
  // Converted by KSexpConvt rather than KSConvt.
  bool business;
} kConverted[] = {{"General.dbf", kEarlierGeneralFields, false},
                  {"Support.dbf", kEarlierSupportFields, false},
                  {"D_business.dbf", kEarlierBusinessFields, true}};

// How the user converts tables of the earlier release: with KSConvt for
// the statement's, KSexpConvt for the business-interest one.
std::string ConverterSteps(bool statement, bool business) {
  std::string text;
  // The heading is written only when at least one step follows it, so with both flags false the
  // text stays empty.
  if (statement || business) text += "\n\nClose Kestrane on every workstation, then:";
  if (statement)
    text += "\n- KSConvt converts General.dbf and Support.dbf in the folder \"data\" beside KSConvt: copy them "
            "there (with their .dbt and .mdx files), run KSConvt, and copy the converted files back.";
  if (business)
    text += "\n- KSexpConvt converts d_business.dbf in its own folder: copy it there (with its .dbt file), run "
            "KSexpConvt, and copy the converted files back.";
  return text;
}

}  // namespace

std::optional<ShortTable> ShortTableOf(const TableLayout& layout, const FieldsOnFile& fields) {
  // A table that lacks no field is never reported, whatever its field count.
  if (fields.missing.empty()) return std::nullopt;
  for (const auto& converted : kConverted) {
    if (strcasecmp(layout.fileName.c_str(), converted.table) != 0) continue;
    // A short table whose count is at or below earlierFields is marked earlier; a short one with
    // more fields is reported as one no release made.
    return ShortTable{std::filesystem::path(fields.path).filename().string(), fields.count,
                      static_cast<int>(layout.dbfFields.size()), fields.count <= converted.earlierFields,
                      converted.business, fields.missing};
  }
  return std::nullopt;
}

std::vector<ShortTable> ShortTables(std::string_view dataPath) {
  std::vector<ShortTable> found;
  for (const auto& converted : kConverted) {
    const TableLayout& layout = LayoutOf(converted.table);
    const auto fields = MissingFields(layout, TablePath(dataPath, converted.table));
    // A table for which MissingFields gives nothing is left out of the list.
    if (!fields) continue;
    if (auto table = ShortTableOf(layout, *fields)) found.push_back(std::move(*table));
  }
  return found;
}

std::string ShortTablesMessage(std::string_view dataPath, const std::vector<ShortTable>& tables) {
  // The tables of one kind: " General.dbf (21 fields), Support.dbf (30 fields)."
  const auto listed = [&](bool earlier) {
    std::vector<std::string> names;
    for (const ShortTable& table : tables)
      if (table.earlier == earlier)
        names.push_back(" " + table.file + " (" + std::to_string(table.fields) +
                        (earlier ? " fields)" : " of " + std::to_string(table.current) + " fields, without " +
                                                    FieldsNamed(table.missing) + ")"));
    std::string text;
    // Comparing addresses with names.back() puts "." after the last name and "," after the others;
    // an empty list gives "".
    for (const std::string& name : names) text += name + (&name == &names.back() ? "." : ",");
    return text;
  };
  const std::string earlier = listed(true), other = listed(false);
  const std::string folder = "The data folder " + TableFolder(dataPath) + " holds";
  std::string text;
  if (!earlier.empty()) text = folder + " tables of an earlier release of Kestrane:" + earlier;
  // With no earlier tables, this paragraph opens with the folder phrase itself; otherwise it
  // continues with "It also holds".
  if (!other.empty())
    text += (earlier.empty() ? folder : std::string("\nIt also holds")) +
            " tables without fields that Kestrane uses, which no release of Kestrane made:" + other;
  // "until they are converted" is added only when earlier tables exist, since the others cannot be
  // converted.
  text += std::string("\nKestrane cannot use this folder") + (earlier.empty() ? "" : " until they are converted") +
          ", and has opened nothing in it.";
  bool statement = false, business = false;
  for (const ShortTable& table : tables)
    if (table.earlier) (table.business ? business : statement) = true;
  text += ConverterSteps(statement, business);
  if (!other.empty())
    text += "\n\nNo converter takes a table that no release made: put a copy of it from a backup of the data "
            "folder in its place.";
  return text;
}

std::string EarlierTableMessage(const std::string& path, const ShortTable& table) {
  // Exactly one of the two flags is set, so only the matching converter's step is appended.
  return "The table " + path + " is of an earlier release of Kestrane (" + std::to_string(table.fields) +
         " fields). Kestrane cannot use it until it is converted, and has changed nothing in it." +
         ConverterSteps(!table.business, table.business);
}

}  // namespace statement
