// Renaming a set of files as one step: every target is checked before the
// first rename, nothing is ever renamed over an existing file, and when a
// rename fails part-way the files already renamed get their names back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace convert {

struct RenameStep {
  std::string from;  // an existing file, as it is on disk
  std::string to;
};

// Renames one file, never over an existing one; a DOS-style result number
// (0 = done).
using RenameFunction = std::function<uint16_t(const std::string& from, const std::string& to)>;
uint16_t RenameKeepingExisting(const std::string& from, const std::string& to);

struct RenameResult {
  bool done = false;      // every step was carried out
  bool changed = false;   // files keep other names than before (a put-back failed)
  std::string message;    // why not, and what was put back
};

class RenamePlan {
 public:
  // Steps run in the order added.
  void Add(std::string from, std::string to);
  const std::vector<RenameStep>& Steps() const { return steps_; }
  bool Empty() const { return steps_.empty(); }

  // Why the plan cannot run, empty when it can: a source that is missing, a
  // target that exists in any letter case (unless an earlier step renames
  // that very file away), or two targets of one name.
  std::string Check() const;

  // Checks the plan, then holds every source open for exclusive use (a file
  // somebody has open stops the plan before anything is renamed) and
  // renames in order.  A failed rename puts back, newest first, what was
  // renamed before it.
  RenameResult Run(const RenameFunction& rename = RenameKeepingExisting) const;

 private:
  std::vector<RenameStep> steps_;
};

}  // namespace convert
