/*
 * Carries out a RenamePlan. Check walks the steps in order, looking for a missing source, a target
 * used twice, or a target that already exists on disk; Run will not start if it finds any of
 * these. Run then opens every source for exclusive reading and holds them all until it returns. It
 * renames the steps in order through the given function. On the first failed rename it renames the
 * earlier steps back, newest first, and its message names any file that could not get its old name
 * back.
 */
#include "convert/rename_plan.h"

#include <strings.h>

#include <utility>

#include "convert/files.h"
#include "platform/os/file.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/errors.h"

namespace convert {
namespace {

// Letter case is ignored, so "A.DBF" and "a.dbf" count as one target name.
bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Reason(uint16_t code) { return xbase::ErrorText(code); }

}  // namespace

uint16_t RenameKeepingExisting(const std::string& from, const std::string& to) {
  return platform::RenameFile(from, to, platform::Existing::Keep);
}

void RenamePlan::Add(std::string from, std::string to) { steps_.push_back({std::move(from), std::move(to)}); }

std::string RenamePlan::Check() const {
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const RenameStep& step = steps_[i];
    if (!platform::PathExists(step.from)) return Quoted(step.from) + " was not found.";
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(steps_[j].to, step.to)) return Quoted(step.to) + " would be the name of two files.";
    }
    // The name of the file found on disk for this target, which may differ from step.to in letter
    // case; it is empty when no such file exists.
    const std::string existing = FindOnDisk(step.to);
    if (existing.empty()) continue;
    bool renamedAway = false;
    // An existing target is allowed when an earlier step renames that very file away. For example,
    // with steps C to D and then A to C, the second step finds C, which the first step frees. The
    // comparison is exact, not case-blind.
    for (std::size_t j = 0; j < i; ++j) renamedAway = renamedAway || steps_[j].from == existing;
    if (!renamedAway) return Quoted(existing) + " exists already.";
  }
  return {};
}

RenameResult RenamePlan::Run(const RenameFunction& rename) const {
  RenameResult result;
  if (std::string problem = Check(); !problem.empty()) {
    result.message = problem + " No file was renamed.";
    return result;
  }
  // Held until every rename is done, so that no workstation opens a file
  // between the check and its rename.
  std::vector<platform::File> held(steps_.size());
  // Every source is opened before any rename, so a file in use stops the plan while all names are
  // still unchanged.
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const uint16_t rc = platform::File::Open(steps_[i].from, platform::OpenAccess::Read,
                                             platform::ShareMode::Exclusive, held[i]);
    if (rc == platform::dos::kSharingViolation) {
      result.message = Quoted(steps_[i].from) + " is in use by another workstation. No file was renamed.";
      return result;
    }
    if (rc != platform::dos::kOk) {
      result.message = Quoted(steps_[i].from) + " cannot be opened: " + Reason(rc) + ". No file was renamed.";
      return result;
    }
  }
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const uint16_t rc = rename(steps_[i].from, steps_[i].to);
    if (rc == platform::dos::kOk) {
      xbase::CrashPoint("convert.renamed");
      continue;
    }
    result.message = Quoted(steps_[i].from) + " could not be renamed to " + Quoted(steps_[i].to) + ": " +
                     Reason(rc) + ".";
    std::string stuck;
    // j runs from i-1 down to 0, so the most recently renamed file is put back first; when i is 0
    // the loop does not run.
    for (std::size_t j = i; j-- > 0;) {
      const uint16_t back = rename(steps_[j].to, steps_[j].from);
      if (back != platform::dos::kOk) {
        stuck += " " + Quoted(steps_[j].from) + " is now named " + Quoted(steps_[j].to) + " (" + Reason(back) + ").";
      }
    }
    // With i == 0 nothing was renamed. Otherwise changed is set only when a put-back failed,
    // because only then do files keep new names.
    if (i == 0) {
      result.message += " No file was renamed.";
    } else if (stuck.empty()) {
      result.message += " The files renamed before it have their names back.";
    } else {
      result.changed = true;
      result.message += " Not every file renamed before it could get its name back:" + stuck;
    }
    return result;
  }
  result.done = true;
  // An empty plan reports done without changing anything.
  result.changed = !steps_.empty();
  return result;
}

}  // namespace convert
