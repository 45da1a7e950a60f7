/*
 * Builds an index file in memory: a 2048-byte header, then 1024-byte pieces appended in order.
 * AddTag writes a tag's tree bottom-up through WriteNode, then its tag header, then updates the
 * header's tag table and rebuilds the name tree over every tag added so far. AppendTree lays out
 * another tree without registering a tag. Bytes joins header and body. The key helpers and
 * PackedTree produce the keys and shapes that AddTag consumes.
 */
#include "tests/xbase/mdx/mdx_writer.h"

#include <cstring>
#include <stdexcept>

#include "xbase/expr/keys.h"

namespace testing_support {

namespace {

constexpr std::size_t kPage = 1024;

// A branch's separator for a child is the last key of the rightmost leaf under that child.
std::string GreatestKey(const MdxNode& node) {
  if (node.IsLeaf()) return node.items.empty() ? std::string() : node.items.back().key;
  return GreatestKey(node.children.back());
}

}  // namespace

void PutLE16(std::string& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutLE32(std::string& bytes, std::size_t at, uint32_t value) {
  PutLE16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutLE16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t LE32At(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  // Walks from the highest byte down, so the byte at `at` ends up lowest.
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

MdxNode MdxNode::Leaf(std::vector<MdxItem> items) {
  MdxNode n;
  n.items = std::move(items);
  return n;
}

MdxNode MdxNode::Branch(std::vector<MdxNode> children) {
  MdxNode n;
  n.children = std::move(children);
  return n;
}

// The header is 2048 zero bytes. Byte 28, the tag count, starts at zero and is raised by AddTag. A
// table name of 16 characters or more fills its field with no terminating zero.
MdxWriter::MdxWriter(std::string tableName) : header_(2048, '\0') {
  header_[0] = 2;
  header_[1] = 124;  // 2024-01-02
  header_[2] = 1;
  header_[3] = 2;
  std::memcpy(header_.data() + 4, tableName.data(), std::min<std::size_t>(tableName.size(), 16));
  PutLE16(header_, 20, 2);
  PutLE16(header_, 22, 1024);
  header_[24] = 1;
  header_[25] = 48;
  header_[26] = 32;
  // Copies bytes 1 to 3 of the header to bytes 44 to 46.
  std::memcpy(header_.data() + 44, header_.data() + 1, 3);
}

uint32_t MdxWriter::Append(const std::string& piece) {
  // The body starts after the 2048-byte header and each piece is 1024 bytes, so the first piece
  // lands at block 4, the next at block 6, and so on.
  const uint32_t block = static_cast<uint32_t>((2048 + body_.size()) / 512);
  body_ += piece;
  return block;
}

// Children are written before their parent, so every child block is known when the branch page is
// filled, and a tree's root is always its last page.
uint32_t MdxWriter::WriteNode(const MdxNode& node, const MdxTagSpec& spec, uint16_t itemLength, Laid& laid) {
  std::string page(kPage, '\0');
  auto putItem = [&](std::size_t i, uint32_t number, const std::string& key) {
    const std::size_t at = 8 + i * itemLength;
    if (at + 4 + key.size() > kPage) throw std::length_error("page overflow");
    if (key.size() != spec.keyLength) throw std::invalid_argument("key of the wrong length");
    PutLE32(page, at, number);
    std::memcpy(page.data() + at + 4, key.data(), key.size());
  };
  if (node.IsLeaf()) {
    for (std::size_t i = 0; i < node.items.size(); ++i) putItem(i, node.items[i].record, node.items[i].key);
    PutLE32(page, 0, static_cast<uint32_t>(node.items.size()));
  } else {
    std::vector<uint32_t> blocks;
    for (const MdxNode& child : node.children) blocks.push_back(WriteNode(child, spec, itemLength, laid));
    // A branch with k children stores k - 1 separators. The last child's block goes in the next
    // item's number field with no key, which is the slot the validator reads to tell branches from
    // leaves.
    const std::size_t keys = node.children.size() - 1;
    for (std::size_t i = 0; i < keys; ++i) putItem(i, blocks[i], GreatestKey(node.children[i]));
    PutLE32(page, 8 + keys * itemLength, blocks.back());
    PutLE32(page, 0, static_cast<uint32_t>(keys));
  }
  const uint32_t block = Append(page);
  laid.pages.push_back(block);
  return block;
}

int MdxWriter::AddTag(const MdxTagSpec& spec) {
  Laid laid;
  const uint16_t keyLength = spec.keyLength;
  // Rounds keyLength + 4 up to a multiple of 4. For example, a key length of 10 gives 16, and a
  // key length of 8 gives 12.
  laid.itemLength = static_cast<uint16_t>(keyLength % 4 == 0 ? keyLength + 4 : keyLength + 8 - keyLength % 4);
  laid.root = WriteNode(spec.root, spec, laid.itemLength, laid);

  std::string anchor(kPage, '\0');
  PutLE32(anchor, 0, laid.root);
  anchor[8] = static_cast<char>(0x10 | (spec.descending ? 0x08 : 0) | (spec.unique ? 0x40 : 0));
  anchor[9] = spec.keyType;
  PutLE16(anchor, 12, keyLength);
  // Keys per page is as many items as fit after the 8-byte page prefix. For example, 1012 / 16
  // gives 63.
  PutLE16(anchor, 14, static_cast<uint16_t>(1012 / laid.itemLength));
  PutLE16(anchor, 16, spec.keyType == 'D' ? 1 : 0);
  PutLE16(anchor, 18, laid.itemLength);
  anchor[23] = spec.unique ? 1 : 0;
  std::memcpy(anchor.data() + 24, spec.keyExpr.data(), std::min<std::size_t>(spec.keyExpr.size(), 220));
  if (!spec.forExpr.empty()) {
    anchor[245] = 1;
    const bool hasKeys = !spec.root.IsLeaf() || !spec.root.items.empty();
    anchor[246] = hasKeys ? 1 : 0;
    std::memcpy(anchor.data() + 762, spec.forExpr.data(), std::min<std::size_t>(spec.forExpr.size(), 220));
  }
  laid.header = Append(anchor);
  tags_.push_back(laid);

  // The tag table entry and the name tree over all entries.
  const int n = static_cast<int>(tags_.size());
  // Names are cut to 10 bytes, so the 11-byte name field the validator reads always keeps a
  // trailing zero.
  std::string name = spec.name.substr(0, 10);
  names_.push_back(name);
  header_[28] = static_cast<char>(n);
  const std::size_t entry = 512 + 32 * static_cast<std::size_t>(n);
  PutLE32(header_, entry, laid.header);
  std::memcpy(header_.data() + entry + 4, name.data(), name.size());
  header_[entry + 19] = 2;
  header_[entry + 20] = spec.keyType;
  // Rebuilds a binary search tree of tag numbers, rooted at tag 1, by inserting names in the order
  // they were added. The left, right and parent numbers go into bytes 16 to 18 of each entry;
  // entry 0 gets zeros.
  std::vector<int> left(49, 0), right(49, 0), parent(49, 0);
  for (int t = 2; t <= n; ++t) {
    int node = 1;
    while (true) {
      // 11 name bytes, unsigned: the names padded with zeros.
      std::string a = names_[static_cast<std::size_t>(t - 1)], b = names_[static_cast<std::size_t>(node - 1)];
      a.resize(11, '\0');
      b.resize(11, '\0');
      // An equal name goes to the right.
      std::vector<int>& side = std::memcmp(a.data(), b.data(), 11) < 0 ? left : right;
      if (side[static_cast<std::size_t>(node)] == 0) {
        side[static_cast<std::size_t>(node)] = t;
        parent[static_cast<std::size_t>(t)] = node;
        break;
      }
      node = side[static_cast<std::size_t>(node)];
    }
  }
  for (int t = 0; t <= n; ++t) {
    const std::size_t at = 512 + 32 * static_cast<std::size_t>(t);
    header_[at + 16] = static_cast<char>(left[static_cast<std::size_t>(t)]);
    header_[at + 17] = static_cast<char>(right[static_cast<std::size_t>(t)]);
    header_[at + 18] = static_cast<char>(parent[static_cast<std::size_t>(t)]);
  }
  return n;
}

uint32_t MdxWriter::AppendTree(const MdxTagSpec& spec) {
  Laid laid;
  const uint16_t keyLength = spec.keyLength;
  // Uses the same item-length rounding as AddTag. The pages are appended, but no tag entry or
  // header is written for them.
  const uint16_t itemLength = static_cast<uint16_t>(keyLength % 4 == 0 ? keyLength + 4 : keyLength + 8 - keyLength % 4);
  return WriteNode(spec.root, spec, itemLength, laid);
}

std::string MdxWriter::Bytes() const { return header_ + body_; }

std::string CharKey(std::string_view text, std::size_t length) {
  std::string key(text.substr(0, length));
  // Cuts the text to `length` bytes or pads it with spaces.
  key.resize(length, ' ');
  return key;
}

std::string NumKey(double value, int decimals) {
  xbase::BcdKey key;
  xbase::BcdFromDouble(key, decimals, value);
  return std::string(key.begin(), key.end());
}

std::string DateKey(double julian) {
  std::string key(8, '\0');
  // Stores the double's bytes in host order, which is how the validator's date comparison reads
  // them.
  std::memcpy(key.data(), &julian, 8);
  return key;
}

namespace {

// Splits n things into the fewest groups of at most `most`, as even as
// possible (so no branch ends up with a single child).
std::vector<std::size_t> GroupSizes(std::size_t n, std::size_t most) {
  // For example, 10 items with at most 4 per group give 3 groups of 4, 3 and 3.
  const std::size_t groups = (n + most - 1) / most;
  std::vector<std::size_t> sizes;
  for (std::size_t g = 0; g < groups; ++g) sizes.push_back(n / groups + (g < n % groups ? 1 : 0));
  return sizes;
}

}  // namespace

MdxNode PackedTree(const std::vector<MdxItem>& items, std::size_t perLeaf, std::size_t perBranch) {
  // With no items, the tree is a single empty root leaf.
  if (items.empty()) return MdxNode::Leaf({});
  std::vector<MdxNode> level;
  auto at = items.begin();
  for (std::size_t size : GroupSizes(items.size(), perLeaf)) {
    level.push_back(MdxNode::Leaf(std::vector<MdxItem>(at, at + static_cast<std::ptrdiff_t>(size))));
    at += static_cast<std::ptrdiff_t>(size);
  }
  // Each pass groups the current level into branches until only one node is left, which becomes
  // the root.
  while (level.size() > 1) {
    std::vector<MdxNode> up;
    auto from = level.begin();
    for (std::size_t size : GroupSizes(level.size(), perBranch)) {
      up.push_back(MdxNode::Branch(std::vector<MdxNode>(from, from + static_cast<std::ptrdiff_t>(size))));
      from += static_cast<std::ptrdiff_t>(size);
    }
    level = std::move(up);
  }
  return level.front();
}

}  // namespace testing_support
