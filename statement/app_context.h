// What the statement's windows share for a run: the settings, the data
// folder, the General table with the current matter, and the user's
// answers.  No windows here: the windows call these steps, and tests drive
// them with scripted answers.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "statement/app_table.h"
#include "statement/app_ui.h"
#include "statement/matters.h"
#include "statement/settings.h"

namespace statement {

class AppContext {
 public:
  AppContext(AppSettings settings, AppUi& ui);
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  const AppSettings& Settings() const { return settings_; }
  AppUi& Ui() { return ui_; }
  const std::string& DataPath() const { return dataPath_; }
  GeneralTable& General() { return general_; }
  Matters& MatterWork() { return matters_; }

  // Reads the data folder from the settings file (a default that cannot be
  // written is reported) and makes sure the folder is there: a missing one
  // is created, and when that fails the user is told why and asked for
  // another.  A folder with tables of fewer fields than their layouts (of
  // an earlier release, or of none) is refused the same way (the converters
  // must bring them over first).  False when the user gives none.
  bool ReadSettings();

  // Opens the General table in the data folder (in edit mode; insert mode
  // when it is empty).  A failure is shown; false then.
  bool OpenGeneral();

  // Stores or drops the General row's pending edit; a refusal is shown.
  void UpdateGeneral();

  // The user chose another data folder: the pending row is stored in the
  // folder it came from, no matter stays current, the folder is created
  // when missing and written to the settings file (a file that cannot be
  // written is reported; the folder is used for this run all the same).  A
  // folder that cannot be made, one with tables of fewer fields, or
  // a row that cannot be stored, is reported and changes nothing: false
  // then.
  bool ChangeDataFolder(const std::string& folder);

  // Runs `action`, showing the message of a failure; false then.
  bool Guarded(const std::function<void()>& action);

 private:
  AppSettings settings_;
  // The tables found cut short that the user has been told of this run.
  std::set<std::string> cutShortTold_;
  decltype(AppTable::OnCutShort) earlierCutShort_;
  decltype(AppTable::OnConflict) earlierConflict_;
  std::function<std::string(const std::exception&)> earlierDescribe_;
  AppUi& ui_;
  std::string dataPath_;
  GeneralTable general_;
  Matters matters_{general_};
};

inline constexpr char kChooseDataFolder[] = "Select the data folder";
// Added to the message of a folder with tables of fewer fields.
inline constexpr char kChooseAnotherFolder[] = "\n\nPlease choose another data folder, or cancel to end Kestrane.";
inline constexpr char kDataFolderStays[] = "\n\nThe data folder stays as it is.";

}  // namespace statement
