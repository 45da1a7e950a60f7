// Building index files: a new MDX file from a list of tag definitions, each
// tag's B-tree built in one pass over the table.  Keys are sorted in memory
// in runs of kRunRecords entries; a table with more records spills its
// sorted runs to one temporary file ("XBP..." in the temporary folder,
// private to this user, removed on every way out) and merges them.  The
// sorted stream is packed bottom-up into full pages appended to the index
// file, the tag header last.  Memory stays bounded by one run, whatever the
// size of the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

struct TExprRecord;
struct TTagContext;

// One tag to build.
struct TTagDef {
  std::string name;       // up to 10 characters
  std::string keyExpr;    // up to 220 characters
  std::string forExpr;    // up to 220 characters; empty: no condition
  bool descending = false;
  bool unique = false;
};

// Sort records held in memory at once; a table with more records is
// sorted in runs of this many.
inline constexpr std::size_t kRunRecords = 8189;
// The table is read in blocks of up to half this buffer.
inline constexpr std::size_t kBuildBufferBytes = 65512;

// Builds a new index file for the table of the current area from the tag
// definitions up to the first with an empty name (the file name as
// SetIndexTo takes it).  True only when every tag was built.  The file is
// left closed; a shared table whose old index another workstation holds is
// reopened exclusive for the build (225 when it cannot be) and shared
// again afterwards.  Every failure is stored (a hard input/output failure
// of the files too) and answers false; a tag that fails leaves the others
// in the file, while a build that cannot go on (such a hard failure, or an
// exception of the progress procedure, which goes on to the caller)
// erases the file, or leaves it marked unfinished when it cannot.
bool MakeIndex(const std::vector<TTagDef>& tags, std::string_view fileName);
// Builds one tag into the index file MakeIndex is making: its pages, its
// tag header, its entry in the file header.  Any failure stores its error
// and leaves the file without an entry for the tag, except a failure of
// the index file itself, which raises EInOutError (MakeIndex ends the
// build on it).
bool AddIndexTag(const TTagDef& tag);
// Where a rebuild puts the pages of the tags it builds: page by page from
// page `next` on (pages of 1024 bytes counted from the start of the file),
// passing over the pages in `kept` (the file header, the tag headers).
// Each build moves `next` past the pages it wrote.
struct PagePlacement {
  uint32_t next = 0;
  std::vector<uint32_t> kept;  // ascending
  bool Kept(uint32_t page) const { return std::binary_search(kept.begin(), kept.end(), page); }
};

// Sorts the keys of every record (those the FOR condition admits) and
// writes the tag's pages at the end of the index file (or where
// `placement` says); the root's block, or
// 0 after a failure (its error stored).  `forSatisfied` tells whether any
// record met the condition.  The area's current record, its number and its
// buffer are left as they were.
int32_t BuildTag(TTagContext& tag, TExprRecord* forExpr, bool& forSatisfied, PagePlacement* placement = nullptr);
// The procedure called `steps` times for each tag built ({} and 0: none).
void SetIndexProgress(std::function<void()> procedure, int steps);
// Sets the progress procedure for the builds of its lifetime and then puts
// back the one that was in force: a build can run inside another's, from a
// handler of an event that the other's progress window let through.
class ScopedIndexProgress {
 public:
  ScopedIndexProgress(std::function<void()> procedure, int steps);
  ~ScopedIndexProgress();
  ScopedIndexProgress(const ScopedIndexProgress&) = delete;
  ScopedIndexProgress& operator=(const ScopedIndexProgress&) = delete;

 private:
  std::function<void()> previous_;
  int previousSteps_;
};
// MakeIndex, then SetIndexTo of the file when it was built.
bool MakeAndSetIndex(const std::vector<TTagDef>& tags, std::string_view fileName);
// An index file of one ascending tag "DUMMY_TAG" on the expression, opened.
bool IndexOnExpr(std::string_view keyExpr, std::string_view fileName);
// Rebuilds the index open in the current area from its own tag headers and
// keeps the controlling tag.
void Reindex();

}  // namespace xbase
