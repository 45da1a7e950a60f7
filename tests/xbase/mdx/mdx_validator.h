// A test-only checker of MDX files: reads one tag of an index file from
// disk, on its own (no engine code), walks its B-tree and reports every
// breach of the tree's rules:
//   - no page holds more keys than the tag's keys per page, every child
//     block lies inside the file, no page is met twice;
//   - each branch separator bounds its subtree: the keys below child i lie
//     between separator i - 1 and separator i (both included), and the
//     separators of a page do not decrease;
//   - the leaves, left to right, hold their entries in the tag's order and,
//     for equal keys, by ascending record number (a unique tag holds each key
//     once);
//   - no empty leaf hangs under a branch and no branch is left without keys.
// With an expected set of entries it also checks membership: exactly those
// entries, each once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

// One entry of a tag: the key bytes as stored and the record number.
struct TagEntry {
  std::string key;
  uint32_t record = 0;
  bool operator==(const TagEntry&) const = default;
};
// Test output: the record and the key in hex.
void PrintTo(const TagEntry& entry, std::ostream* out);

struct TagReport {
  char keyType = 0;
  uint16_t keyLength = 0;
  uint16_t keysPerPage = 0;
  bool descending = false;
  bool unique = false;
  uint32_t pages = 0;   // pages of the tree
  uint32_t depth = 0;   // of the deepest leaf; 1 for a root leaf
  std::vector<TagEntry> entries;       // in walk order
  std::vector<std::string> problems;   // empty when the tag is sound

  bool Sound() const { return problems.empty(); }
  std::vector<uint32_t> Records() const;
  // All problems on separate lines, for a test's failure message.
  std::string Problems() const;
};

// Reads and checks tag `tagName` (letter case as stored) of the index file.
TagReport ValidateTag(const std::string& mdxPath, const std::string& tagName);

// ValidateTag, and the entries must be exactly `expected` (in any order).
TagReport ValidateTag(const std::string& mdxPath, const std::string& tagName, std::vector<TagEntry> expected);

// The order of two keys of a tag as the validator sees it (negative when a
// sorts first); exposed for tests that build expected orders.
int CompareTagKeys(char keyType, bool descending, const std::string& a, const std::string& b);

}  // namespace testing_support
