// TXbFileDataSet and TXbDbf: the table component that windows place.  It
// opens its table file into a work area, creates the file from its
// declared fields when it is missing, opens or rebuilds the table's
// production index from its declared tags, carries out every change of a
// row under the engine's locks, seeks in the controlling tag, and builds a
// one-tag index on request.
//
// DbfFields lines declare one field each: name, type letter, length,
// decimals, separated by commas ("matter, C, 50, 0").  IndexList declares
// the production index's tags as pairs of lines: "NAME,D,U,key expression"
// (D and U are "T" for descending / unique) and the tag's FOR condition
// (empty for none).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dataset/c_dataset.h"
#include "xbase/engine/field_desc.h"
#include "xbase/mdx/build.h"

namespace xbase {

// When the production index is rebuilt at open.
enum class TCreateIndexType : uint8_t {
  ciNotFound,      // open it; rebuild it when it is missing or damaged
  ciAlways,        // rebuild it at every open (unless another workstation uses it)
  ciVerifyHeader,  // rebuild it when its tags differ from IndexList
  ciNever,         // open it; never rebuild
};

// Before a rebuild of the index file `name`: setting canMake to false
// cancels it (the table then opens without its index).
using TBeforeMakeIndexEvent = std::function<void(const std::string& name, bool& canMake)>;
// After a rebuild, also one that failed.
using TAfterMakeIndexEvent = std::function<void(const std::string& name)>;
// A lock a write needs is held elsewhere: setting retry tries it again;
// otherwise the write is given up (EXbLockFailed, without a message).
using TXbLockFailedEvent = std::function<void(platform::TDataSet& sender, bool& retry)>;

// One declared field, its numbers as declared (before they are fitted into
// the table's one-byte sizes).
struct TDbfFieldDecl {
  std::string Name;
  char Type = 'C';
  int Length = 0;
  int Decimals = 0;
};

class TXbFileDataSet : public TXbCDataSet {
 public:
  TXbFileDataSet();
  ~TXbFileDataSet() override;

  // ---- Properties ----
  TCreateIndexType CreateIndex = TCreateIndexType::ciNotFound;
  // A missing table file is created from DbfFields at open.
  bool CreateIfNotFound = true;
  // The record count is taken from the file size while the table opens.
  bool AutoFixRecCount = false;
  // The production index's tags as line pairs (see above).
  std::vector<std::string> IndexList;

  TBeforeMakeIndexEvent OnBeforeMakeIndex;
  TAfterMakeIndexEvent OnAfterMakeIndex;
  TXbLockFailedEvent OnALockFailedOnInsert;
  TXbLockFailedEvent OnRLockFailedOnDelete;
  TXbLockFailedEvent OnRLockFailedOnPost;
  TXbLockFailedEvent OnRLockFailedOnRestore;

  // ---- Production index ----
  // Declared tags: IndexList's line count div 2.
  int TagCount() const { return static_cast<int>(IndexList.size() / 2); }
  // The tag definitions declared by IndexList.
  std::vector<TTagDef> BuildTagList() const;
  // Whether another workstation is using the table's index: its semaphore
  // file is there (one not dated today is erased as stale first), or the
  // index file is open elsewhere.
  bool IndexInUseByOthers();

  // ---- Seeks ----
  // Seeks `key` (its first 100 characters) in the controlling tag: a
  // character key matches as a prefix (Find) or whole (FindExact).  The
  // dataset shows the row reached, or its last row when the seek ran past
  // the end; the answer is whether the key was found.
  bool Find(std::string_view key);
  bool FindExact(std::string_view key);
  // With an index order active: an exact seek of the values' text (a
  // prefix seek with partialKey), letter case as given; the key fields and
  // caseInsensitive play no part.  Otherwise the field-by-field search.
  using TXbCDataSet::Locate;
  bool Locate(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
              platform::TLocateOptions options) override;
  // Builds a one-tag index on the expression and makes it the controlling
  // order; the dataset shows its first row in that order.  A bare file name
  // is made in a folder of this dataset's own, so that workstations that do
  // the same at the same time never share the file; it goes when the table
  // closes or the next such index is built.  Whether it was built.
  bool IndexOnOne(std::string_view expression, std::string_view indexFileName);

  // The n-th (from 1) comma-separated part of a DbfFields line, trimmed;
  // the fourth runs to the end of the line.
  static std::string FieldLinePart(std::string_view line, int n);
  // One DbfFields line ("name, T, length, decimals") into a declaration;
  // false for a line of type X (skipped).
  static bool ParseFieldLine(std::string_view line, TDbfFieldDecl& decl);

 protected:
  bool IsSequenced() override;
  bool OpenTable(const std::string& fileName) override;
  bool RetryAfterLockFailure(std::string_view operation) override;
  void DoAfterClose() override;

  // ---- Creation from DbfFields ----
  // Creates the table file named by DbfFileName; false (nothing created)
  // when a line is malformed or the engine fails.
  bool CreateTableFromFields();
  // Fits a declaration into what a table can hold, reporting each change in
  // a message; false when it cannot be fitted (a C, N or F field without a
  // length).
  bool CorrectFieldDef(TDbfFieldDecl& decl);

  // Opens or rebuilds the production index after the table opened; false
  // with the engine's error set when the table cannot be used.
  bool OpenIndexes();
  // Whether the index open in the table's area holds every tag IndexList
  // declares (letter case aside).
  bool HoldsDeclaredTags();

 private:
  // Builds the index file from IndexList; false (its error set) when the
  // build failed.
  bool MakeProductionIndex(const std::string& indexFile);
  bool Seek(std::string_view caller, std::string_view key, bool exact);
  // Removes the folder of the one-off index.
  void DropOneOffIndex();

  bool created_ = false;       // this open created the table file
  std::string oneOffFolder_;   // the folder of IndexOnOne's index, or empty
};

// The component windows place: TXbFileDataSet with its properties and
// events published.
class TXbDbf : public TXbFileDataSet {};

}  // namespace xbase
