// A test-only MDX writer: lays out index files by hand from the format (file
// header, tag table with its name tree, pages, tag headers), independently
// of the engine's own code, so that tests have multi-tag files of any shape
// and known bytes to damage.
//
// Layout: the 2048-byte header, then for each tag its pages (children
// before their parents) and after them its tag header, in the order the
// tags were added, every piece 1024 bytes at an even block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One item of a page: a record number (leaf) and the key bytes.
struct MdxItem {
  uint32_t record = 0;
  std::string key;
};

// A node of a hand-made B-tree: a leaf with items, or a branch with
// children; a branch's keys are the greatest keys below its children.
struct MdxNode {
  std::vector<MdxItem> items;
  std::vector<MdxNode> children;

  static MdxNode Leaf(std::vector<MdxItem> items);
  static MdxNode Branch(std::vector<MdxNode> children);
  bool IsLeaf() const { return children.empty(); }
};

struct MdxTagSpec {
  std::string name;
  std::string keyExpr;
  char keyType = 'C';
  uint16_t keyLength = 10;
  std::string forExpr;
  bool descending = false;
  bool unique = false;
  MdxNode root;  // an empty leaf unless given
};

class MdxWriter {
 public:
  // `tableName`: the base name stored in the header (up to 16 characters).
  explicit MdxWriter(std::string tableName = "TABLE");

  // Lays out a tag; its number (1, 2, ...).
  int AddTag(const MdxTagSpec& spec);
  // Lays out the pages of another tree for a tag after everything so far
  // (as an update elsewhere would); its root block.
  uint32_t AppendTree(const MdxTagSpec& spec);
  std::string Bytes() const;

  uint32_t HeaderBlock(int tag) const { return tags_[static_cast<std::size_t>(tag - 1)].header; }
  uint32_t RootBlock(int tag) const { return tags_[static_cast<std::size_t>(tag - 1)].root; }
  // Every page of a tag, in file order (the root last).
  const std::vector<uint32_t>& PageBlocks(int tag) const { return tags_[static_cast<std::size_t>(tag - 1)].pages; }
  uint16_t ItemLength(int tag) const { return tags_[static_cast<std::size_t>(tag - 1)].itemLength; }

 private:
  struct Laid {
    uint32_t header = 0, root = 0;
    uint16_t itemLength = 0;
    std::vector<uint32_t> pages;
  };
  uint32_t WriteNode(const MdxNode& node, const MdxTagSpec& spec, uint16_t itemLength, Laid& laid);
  uint32_t Append(const std::string& piece);

  std::string header_;
  std::string body_;  // everything after the header
  std::vector<Laid> tags_;
  std::vector<std::string> names_;
};

// Key bytes of each type.
std::string CharKey(std::string_view text, std::size_t length);
std::string NumKey(double value, int decimals);
std::string DateKey(double julian);

// Sorted items packed into leaves of `perLeaf` items and branches of
// `perBranch` children, level by level up to one root.
MdxNode PackedTree(const std::vector<MdxItem>& items, std::size_t perLeaf, std::size_t perBranch);

// A little-endian number at an offset of a byte string.
void PutLE16(std::string& bytes, std::size_t at, uint16_t value);
void PutLE32(std::string& bytes, std::size_t at, uint32_t value);
uint32_t LE32At(const std::string& bytes, std::size_t at);

}  // namespace testing_support
