#include "statement/settings.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "platform/os/ini_file.h"

namespace statement {

std::string ProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

AppSettings::AppSettings(std::string programFolder) : programFolder_(std::move(programFolder)) {
  if (programFolder_.empty() || programFolder_.back() != '/') programFolder_ += '/';
}

std::string AppSettings::DefaultDataPath() const {
  return programFolder_ + kDataFolderName + "/";
}

DataPathSetting AppSettings::ReadDataPath() const {
  platform::TIniFile ini(SettingsFile());
  DataPathSetting setting;
  setting.dataPath = ini.ReadString(kDatabaseSection, kPathKey, "");
  if (setting.dataPath.empty()) {
    setting.defaulted = true;
    setting.dataPath = DefaultDataPath();
    try {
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
  platform::TIniFile(SettingsFile()).WriteString(kDatabaseSection, kPathKey, path);
  return path;
}

std::string TableFolder(std::string_view dataPath) {
  std::size_t slash = dataPath.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(dataPath.substr(0, slash));
}

bool DataFolderWritable(std::string_view dataPath) {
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
  if (fs::is_directory(folder, ec)) {
    outcome.result = FolderResult::Exists;
    return outcome;
  }
  if (fs::create_directories(folder, ec) && !ec) {
    outcome.result = FolderResult::Created;
    return outcome;
  }
  outcome.result = FolderResult::Failed;
  outcome.error = ec ? ec.message() : std::string("not a folder");
  return outcome;
}

namespace {

// The tables the converters bring to the current layout, and the most
// fields each had in the earlier release (the converters tell an earlier
// layout by the same counts).
constexpr struct {
  const char* table;
  int earlierFields;
} kConverted[] = {{"General.dbf", 21}, {"Support.dbf", 30}, {"D_business.dbf", 10}};

// The file `path` names, found in its folder whatever its letter case;
// empty when there is none.
std::string FindTableFile(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path wanted(path);
  std::error_code ec;
  if (fs::is_regular_file(wanted, ec)) return path;
  std::string name = wanted.filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (fs::directory_iterator it(wanted.parent_path().empty() ? fs::path(".") : wanted.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string found = it->path().filename().string();
    for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (found == name && it->is_regular_file(ec)) return it->path().string();
  }
  return {};
}

// The fields a table file's header declares (descriptors of 32 bytes up to
// the 0x0D mark); -1 when the header cannot be read.
int HeaderFieldCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char fixed[32];
  if (!in.read(fixed, sizeof fixed)) return -1;
  const unsigned headerLength =
      static_cast<unsigned char>(fixed[8]) | static_cast<unsigned>(static_cast<unsigned char>(fixed[9])) << 8;
  int fields = 0;
  for (unsigned at = 32; at + 32 <= headerLength; at += 32) {
    char first = 0;
    if (!in.get(first) || first == '\r') break;
    in.ignore(31);
    ++fields;
  }
  return fields;
}

}  // namespace

std::vector<EarlierTable> EarlierLayoutTables(std::string_view dataPath) {
  std::vector<EarlierTable> found;
  for (const auto& converted : kConverted) {
    const std::string path = FindTableFile(TablePath(dataPath, converted.table));
    if (path.empty()) continue;
    const int fields = HeaderFieldCount(path);
    if (fields > 0 && fields <= converted.earlierFields)
      found.push_back({std::filesystem::path(path).filename().string(), fields});
  }
  return found;
}

std::string EarlierLayoutMessage(std::string_view dataPath, const std::vector<EarlierTable>& tables) {
  std::string text = "The data folder " + TableFolder(dataPath) + " holds tables of an earlier release of Kestrane:";
  for (const EarlierTable& table : tables)
    text += " " + table.file + " (" + std::to_string(table.fields) + " fields)" + (&table == &tables.back() ? "." : ",");
  text += "\nKestrane cannot use this folder until they are converted, and has opened nothing in it.";
  bool statement = false, business = false;
  for (const EarlierTable& table : tables) {
    std::string lower = table.file;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    (lower == "d_business.dbf" ? business : statement) = true;
  }
  text += "\n\nClose Kestrane on every workstation, then:";
  if (statement)
    text += "\n- KSConvt converts General.dbf and Support.dbf in the folder \"data\" beside KSConvt: copy them "
            "there (with their .dbt and .mdx files), run KSConvt, and copy the converted files back.";
  if (business)
    text += "\n- KSexpConvt converts d_business.dbf in its own folder: copy it there (with its .dbt file), run "
            "KSexpConvt, and copy the converted files back.";
  return text;
}

}  // namespace statement
