#include "statement/app_context.h"

#include <filesystem>
#include <utility>

#include <exception>

#include "platform/dataset/application.h"
#include "platform/os/ini_file.h"
#include "statement/matter_rules.h"

namespace statement {

AppContext::AppContext(AppSettings settings, AppUi& ui) : settings_(std::move(settings)), ui_(ui) {
  matters_.OnLockFailed = [this](const std::string& message) { return ui_.RetryOrCancel(message); };
  matters_.OnMatterDeleted = [this](const std::string& matter) {
    return ui_.Confirm(FillIn(kMatterGone, matter) + kBringMatterBack);
  };
  matters_.OnMatterGone = [this](const std::string& matter) { ui_.ShowMessage(FillIn(kMatterGone, matter)); };
  // Yes keeps what the user typed, as the same-box question does.
  matters_.OnStoredFirst = [this](const std::string& matter, const std::vector<TypedEntry>& entries) {
    return ui_.Confirm(StoredFirstMessage(matter, entries) + kPutEntriesIn);
  };
  // A table found cut short is told once a run, with what it holds now.
  // A context made while another lives (a second window's) hears the tables
  // until it goes, then hands the hook back.
  earlierCutShort_ = std::exchange(AppTable::OnCutShort, [this](const std::string& file, int32_t missing,
                                                                 int32_t holds) {
    if (!cutShortTold_.insert(file).second) return;
    ui_.ShowMessage("The table " + file + " is shorter than its header says: " + std::to_string(missing) +
                    (missing == 1 ? " record is" : " records are") + " missing, and it now holds " +
                    std::to_string(holds) + (holds == 1 ? " record." : " records."));
  });
  // Failures that escape a control's event are told as the commands tell them.
  earlierDescribe_ = std::exchange(platform::Application().DescribeException, FailureText);
  earlierConflict_ = std::exchange(AppTable::OnConflict, [this](const xbase::TXbPostConflict& conflict) {
    return ui_.Confirm(xbase::PostConflictQuestion(conflict));
  });
}

AppContext::~AppContext() {
  AppTable::OnCutShort = std::move(earlierCutShort_);
  AppTable::OnConflict = std::move(earlierConflict_);
  platform::Application().DescribeException = std::move(earlierDescribe_);
  try {
    general_.Close();
  } catch (const std::exception&) {
    // The run is over; a table that will not close has nobody to tell.
  }
}

bool AppContext::Guarded(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    ui_.ShowMessage(FailureText(e));
    return false;
  }
}

bool AppContext::ReadSettings() {
  const DataPathSetting setting = settings_.ReadDataPath();
  if (!setting.writeError.empty()) ui_.ShowMessage(setting.writeError);
  std::string dataPath = setting.dataPath;
  // Only the default folder of a first start is made without a word: a
  // configured folder that is missing (a network share not mounted) is
  // made only when the user says so, else another is chosen.
  bool ask = !setting.defaulted;
  for (;;) {
    std::error_code ec;
    const bool missing = !std::filesystem::is_directory(TableFolder(dataPath), ec);
    if (!ask || !missing ||
        ui_.Confirm("The data folder " + TableFolder(dataPath) + " does not exist.\nCreate it?", DefaultAnswer::No)) {
      const EnsureFolderOutcome folder = EnsureDataFolder(dataPath);
      if (folder.result == FolderResult::Failed) {
        ui_.ShowMessage("The data folder " + TableFolder(dataPath) + " cannot be created: " + folder.error +
                        ".\nPlease choose the data folder.");
      } else if (const auto shortTables = ShortTables(dataPath); !shortTables.empty()) {
        // Tables with fewer fields than their layouts are never opened: the
        // program would write rows without what the missing fields hold,
        // and the converters could no longer bring them over whole.
        ui_.ShowMessage(ShortTablesMessage(dataPath, shortTables) + kChooseAnotherFolder);
      } else {
        break;
      }
    }
    ask = true;
    const auto chosen = ui_.ChooseFolder(kChooseDataFolder, settings_.ProgramFolderPath());
    if (!chosen) return false;
    try {
      dataPath = settings_.StoreDataFolder(*chosen);
    } catch (const platform::EIniFileError& e) {
      // The folder is used for this run all the same.
      ui_.ShowMessage(e.what());
      dataPath = *chosen + (chosen->empty() || chosen->back() != '/' ? "/" : "");
    }
  }
  dataPath_ = dataPath;
  if (!DataFolderWritable(dataPath_)) ui_.ShowMessage(ReadOnlyFolderMessage(dataPath_));
  return true;
}

bool AppContext::OpenGeneral() {
  return Guarded([&] { matters_.OpenGeneral(dataPath_); });
}

void AppContext::UpdateGeneral() {
  Guarded([&] {
    if (const std::string refusal = matters_.UpdateGeneral(); !refusal.empty()) ui_.ShowMessage(refusal);
  });
}

bool AppContext::ChangeDataFolder(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  const EnsureFolderOutcome made = EnsureDataFolder(path);
  if (made.result == FolderResult::Failed) {
    ui_.ShowMessage("The data folder " + folder + " cannot be created: " + made.error);
    return false;
  }
  if (const auto shortTables = ShortTables(path); !shortTables.empty()) {
    ui_.ShowMessage(ShortTablesMessage(path, shortTables) + kDataFolderStays);
    return false;
  }
  // The pending row goes to the folder it came from before anything
  // points at the new one.
  bool ended = false;
  if (!Guarded([&] { ended = matters_.EndMatter(); })) return false;
  if (!ended) {
    ui_.ShowMessage("The General information of " + matters_.Current() +
                    " is not stored yet; the data folder stays as it is.");
    return false;
  }
  try {
    dataPath_ = settings_.StoreDataFolder(folder);
  } catch (const platform::EIniFileError& e) {
    ui_.ShowMessage(e.what());
    dataPath_ = path;
  }
  if (!DataFolderWritable(dataPath_)) ui_.ShowMessage(ReadOnlyFolderMessage(dataPath_));
  return true;
}

}  // namespace statement
