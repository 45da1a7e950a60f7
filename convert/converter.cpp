#include "convert/converter.h"

#include <filesystem>
#include <memory>
#include <utility>

#include "convert/files.h"
#include "convert/rename_plan.h"
#include "convert/table_copy.h"
#include "platform/os/file.h"
#include "statement/table_layouts.h"
#include "xbase/dataset/prim_dataset.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"

namespace convert {
namespace {

const char kNothingChanged[] = " Nothing was changed.";

// A failure that ends the run; nothing has been renamed yet.
struct Stop {
  std::string message;
};

std::string InUse(const std::string& path) {
  return Quoted(path) + " is in use by another workstation. Close Kestrane on every workstation and run the "
                        "conversion again.";
}

// Opens a table for exclusive use; the reason it cannot be opened ends the run.
void OpenExclusive(ConvertTable& table, const std::string& path) {
  table.SetDbfFileName(path);
  table.SetExclusive(true);
  try {
    table.Open();
  } catch (const xbase::EXbiError& e) {
    if (e.Code() == platform::dos::kSharingViolation) throw Stop{InUse(path)};
    throw Stop{Quoted(path) + " cannot be opened: " + e.what()};
  }
}

// The files a temporary table may have left behind, whatever their letter
// case.
std::vector<std::string> TempFiles(const std::string& tempPath) {
  std::vector<std::string> found;
  for (const char* ext : {"dbf", "dbt", "fpt", "mdx"}) {
    std::string path = FindOnDisk(xbase::ForceExtension(tempPath, ext));
    if (!path.empty()) found.push_back(std::move(path));
  }
  return found;
}

// Erases a temporary table's files; the first one that stays is answered.
std::string EraseTempFiles(const std::string& tempPath) {
  for (const std::string& path : TempFiles(tempPath)) {
    const uint16_t rc = platform::EraseUnused(path);
    if (rc == platform::dos::kSharingViolation) return InUse(path);
    if (rc != platform::dos::kOk) return Quoted(path) + " cannot be erased: " + xbase::ErrorText(rc) + ".";
  }
  return {};
}

struct Work {
  Work(const TableJob* j, std::string path) : job(j), tablePath(std::move(path)) {}
  const TableJob* job = nullptr;
  std::string tablePath;  // the old table as it is on disk
  std::string tempPath;
  std::unique_ptr<ConvertTable> old;
  std::unique_ptr<ConvertTable> fresh;
  std::string oldMemo, oldIndex;
};

std::string BackupName(const std::string& folder, const TableJob& job, const std::string& source) {
  std::string dir, name, ext;
  xbase::FSplit(source, dir, name, ext);
  return InFolder(folder, job.backupStem + ext);
}

// The old files to their backup names.
void PlanBackups(const std::string& folder, const Work& w, RenamePlan& plan) {
  for (const std::string& source : {w.tablePath, w.oldMemo, w.oldIndex}) {
    if (!source.empty()) plan.Add(source, BackupName(folder, *w.job, source));
  }
}

// The temporary files to the table's names: the table keeps its name as it
// was on disk, and its memo file is named as the engine looks for it.
void PlanNewNames(const Work& w, RenamePlan& plan) {
  plan.Add(FindOnDisk(w.tempPath), w.tablePath);
  const std::string tempMemo = w.fresh ? w.fresh->MemoPathOnDisk() : std::string();
  if (!tempMemo.empty()) plan.Add(tempMemo, xbase::CompanionFileName(w.tablePath, "DBT"));
}

// After a failure before any rename: the tables are closed and the
// temporary tables go.
void DropTempTables(std::vector<Work>& work) {
  for (Work& w : work) {
    w.old.reset();
    w.fresh.reset();
    if (!w.tempPath.empty()) EraseTempFiles(w.tempPath);
  }
}

using CurrentTest = std::function<bool(const std::vector<Work>&)>;

ConvertResult Convert(const std::string& folder, std::vector<Work> work, const CurrentTest& current,
                      const std::string& currentMessage, const std::string& successMessage,
                      const Progress& progress) {
  xbase::EnsureEngineStarted();
  try {
    for (Work& w : work) {
      w.old = std::make_unique<ConvertTable>();
      // Read only: the old files become the backups exactly as they were.
      w.old->SetReadOnly(true);
      w.old->OpenAsFound = true;
      OpenExclusive(*w.old, w.tablePath);
      w.tablePath = w.old->TablePathOnDisk();
      w.oldMemo = w.old->MemoPathOnDisk();
      w.oldIndex = FindOnDisk(xbase::CompanionFileName(w.tablePath, "MDX"));
    }
    if (current(work)) return {Outcome::NothingToConvert, currentMessage};

    // Backups that exist already stop the run before anything is created.
    RenamePlan backups;
    for (const Work& w : work) PlanBackups(folder, w, backups);
    if (std::string problem = backups.Check(); !problem.empty()) throw Stop{problem};

    for (Work& w : work) {
      const std::string folderOfTable = std::filesystem::path(w.tablePath).parent_path().string();
      w.tempPath = InFolder(folderOfTable, w.job->temp);
      // A temporary table left by a run that was interrupted starts again
      // empty.
      if (std::string problem = EraseTempFiles(w.tempPath); !problem.empty()) throw Stop{problem};
      // Created from the current layout's fields, without an index: the
      // application builds the table's index when it first opens it.
      w.fresh = std::make_unique<ConvertTable>();
      w.fresh->DbfFields = statement::LayoutOf(w.job->layout).dbfFields;
      OpenExclusive(*w.fresh, w.tempPath);
      if (std::string problem = CheckLayouts(*w.old, *w.fresh); !problem.empty()) throw Stop{problem};
    }
    for (Work& w : work) CopyRows(*w.old, *w.fresh, progress);

    RenamePlan plan;
    for (const Work& w : work) PlanBackups(folder, w, plan);
    for (const Work& w : work) PlanNewNames(w, plan);
    for (Work& w : work) {
      w.old->Close();
      w.fresh->Close();
    }
    const RenameResult renamed = plan.Run();
    if (!renamed.done) {
      if (renamed.changed) return {Outcome::Failed, renamed.message};
      throw Stop{renamed.message};
    }
    return {Outcome::Converted, successMessage};
  } catch (const Stop& stop) {
    DropTempTables(work);
    return {Outcome::Failed, stop.message + kNothingChanged};
  } catch (const std::exception& e) {
    DropTempTables(work);
    return {Outcome::Failed, std::string("The conversion failed: ") + e.what() + kNothingChanged};
  }
}

// A table that is missing while its backup or its temporary table is
// there: a run was stopped while it renamed the files.  Its data is in
// those files, so nothing may be taken for converted or created anew.
std::string Unfinished(const std::string& folder, const TableJob& job) {
  for (const std::string& name : {job.backupStem + ".dbf", job.temp}) {
    const std::string found = FindOnDisk(InFolder(folder, name));
    if (!found.empty()) {
      return Quoted(InFolder(folder, job.table)) + " was not found, but " + Quoted(found) +
             " is there: an earlier conversion stopped while it renamed the files." + kNothingChanged;
    }
  }
  return {};
}

const TableJob kGeneral{"General.dbf", "Generaltemp.dbf", "GeneralBUv6", "General.dbf"};
const TableJob kSupport{"Support.dbf", "Supporttemp.dbf", "SupportBUv6", "Support.dbf", false};
const TableJob kBusiness{"d_business.dbf", "d_businesstemp.dbf", "d_businessBUv9", "D_business.dbf"};

}  // namespace

ConvertResult ConvertStatementTables(const std::string& programFolder, const Progress& progress) {
  const std::string data = InFolder(programFolder, "data");
  std::vector<Work> work;
  for (const TableJob* job : {&kGeneral, &kSupport}) {
    std::string path = FindOnDisk(InFolder(data, job->table));
    if (path.empty()) {
      if (std::string unfinished = Unfinished(data, *job); !unfinished.empty()) return {Outcome::Failed, unfinished};
      if (job->required) return {Outcome::NothingToConvert, {}};
      continue;
    }
    work.emplace_back(job, std::move(path));
  }
  // The General table alone names the old release; a missing Support table
  // is left for the application to create.
  const auto current = [](const std::vector<Work>& w) {
    const bool generalCurrent = w[0].old->FieldCount() > statement::kEarlierGeneralFields;
    const bool supportCurrent = w.size() < 2 || w[1].old->FieldCount() > statement::kEarlierSupportFields;
    return generalCurrent && supportCurrent;
  };
  return Convert(data, std::move(work), current, {}, {}, progress);
}

ConvertResult ConvertBusinessTable(const std::string& programFolder, const Progress& progress) {
  std::string path = FindOnDisk(InFolder(programFolder, kBusiness.table));
  if (path.empty()) {
    if (std::string unfinished = Unfinished(programFolder, kBusiness); !unfinished.empty())
      return {Outcome::Failed, unfinished};
    return {Outcome::Failed, Quoted(InFolder(programFolder, kBusiness.table)) + " was not found." + kNothingChanged};
  }
  const std::string currentMessage = Quoted(path) + " has the current layout already." + kNothingChanged;
  std::vector<Work> work;
  work.emplace_back(&kBusiness, std::move(path));
  const auto current = [](const std::vector<Work>& w) { return w[0].old->FieldCount() > statement::kEarlierBusinessFields; };
  return Convert(programFolder, std::move(work), current, currentMessage, "Data Converted Successfully",
                 progress);
}

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

int ExitStatus(const ConvertResult& result) { return result.outcome == Outcome::Failed ? 1 : 0; }

}  // namespace convert
