#include "statement/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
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

}  // namespace statement
