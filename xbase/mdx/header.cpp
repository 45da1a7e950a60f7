/*
 * Keeps an MDX file's 2048-byte header in memory as an array owned by the block, with a dirty flag
 * that only a successful write at offset 0 clears. CreateMdxHeader must run before the rest: it
 * allocates the copy and either reads an existing file's header or writes a new one. Tag entries
 * are addressed by 1-based number. Adding takes number count+1, and removing moves the last entry
 * into the freed number. Both then rebuild the left, right and parent links of a binary name tree
 * from scratch, with entry 1 as its root.
 */
#include "xbase/mdx/header.h"

#include <algorithm>
#include <cstring>

#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/keys.h"

namespace xbase {

using namespace mdx;

bool AllocMdxHeader(MdxBlock& block, std::string_view /*caller*/) {
  block.header = std::make_unique<std::array<uint8_t, kHeaderBytes>>();
  block.headerDirty = false;
  return true;
}

void FreeMdxHeader(MdxBlock& block) { block.header.reset(); }

uint16_t WriteMdxHeader(MdxBlock& block) {
  // A clean or absent copy is no failure: 0 is returned.
  if (!block.headerDirty || !block.header) return 0;
  if (uint16_t rc = block.file.WriteAt(0, block.header->data(), kHeaderBytes); rc != 0) return rc;
  // Cleared only after success, so a failed write is tried again by the next write or flush.
  block.headerDirty = false;
  return 0;
}

void FlushMdxHeader(MdxBlock& block) {
  if (uint16_t rc = WriteMdxHeader(block); rc != 0)
    throw EInOutError(rc, "I/O error " + std::to_string(rc) + " writing " + block.fileName);
}

void CloseMdxFile(MdxBlock& block) {
  // Flushing first means a failed write throws before the file is closed and the copy released.
  FlushMdxHeader(block);
  block.file.Close();
  FreeMdxHeader(block);
}

namespace {

// A new header: dated today, the table's base name (at most 16 characters,
// without end byte when it has 16), no tags.
void FillNewMdxHeader(std::array<uint8_t, kHeaderBytes>& header, std::string_view tableBaseName) {
  header.fill(0);
  uint16_t year = 0, month = 0, day = 0, weekday = 0;
  GetDate(year, month, day, weekday);
  header[kHdrVersion] = 2;
  header[kHdrCreated] = static_cast<uint8_t>(year - 1900);
  header[kHdrCreated + 1] = static_cast<uint8_t>(month);
  header[kHdrCreated + 2] = static_cast<uint8_t>(day);
  // The name is cut to kHdrTableNameBytes. A name of exactly that length gets no zero byte after
  // it.
  const std::string_view name = tableBaseName.substr(0, kHdrTableNameBytes);
  std::memcpy(&header[kHdrTableName], name.data(), name.size());
  WriteLE16(&header[kHdrBlocksPerPage], kPageBytes / kBlockBytes);
  WriteLE16(&header[kHdrPageBytes], kPageBytes);
  header[kHdrProduction] = 1;
  header[kHdrEntries] = kTagEntries;
  header[kHdrEntryBytes] = kEntryBytes;
  // The updated date starts as a copy of the three creation bytes.
  std::memcpy(&header[kHdrUpdated], &header[kHdrCreated], 3);
}

}  // namespace

uint16_t CreateMdxHeader(MdxBlock& block, const std::string& fileName) {
  AllocMdxHeader(block, "CreateMdxHeader");
  block.file.Close();
  block.markHeld = false;
  block.fileName = fileName;
  if (FileExist(fileName)) {
    if (uint16_t rc = OpenMdxFile(block.file, fileName, FileMode); rc != 0) return rc;
    std::size_t got = 0;
    // An existing header is taken without any check of its version or contents.
    return block.file.ReadAtMost(0, block.header->data(), kHeaderBytes, got);
  }
  FillNewMdxHeader(*block.header, FileBaseName(CurrentDbfName()));
  // Bits 4 to 6 of the run-time mode decide sharing: exactly 0x10 there creates the file
  // exclusively, and any other value uses DenyNone.
  const bool exclusive = (FileMode & 0x70) == 0x10;
  if (uint16_t rc = platform::File::Create(fileName,
                                           exclusive ? platform::ShareMode::Exclusive : platform::ShareMode::DenyNone,
                                           platform::CreateMode::Truncate, block.file);
      rc != 0)
    return rc;
  return block.file.WriteAt(0, block.header->data(), kHeaderBytes);
}

int MdxTagCount(const MdxBlock& block) { return block.header ? (*block.header)[kHdrTagCount] : 0; }

uint8_t* TagEntryAddress(MdxBlock& block, int n) {
  // Entry 0 is accepted here because RebuildTagTree writes links into it. TagNameOf only accepts 1
  // to count.
  if (!block.header || n < 0 || n >= kTagEntries) return nullptr;
  return block.TagTable() + kEntryBytes * static_cast<std::size_t>(n);
}

void MarkFileEnd(MdxBlock& block, uint32_t lastBlock) {
  if (!block.header) return;
  // The marker is the first block after the page written at lastBlock. For example, with two
  // blocks per page and lastBlock 40, it stores 42.
  WriteLE32(block.header->data() + kHdrBlockMarker, lastBlock + kPageBytes / kBlockBytes);
  block.headerDirty = true;
}

std::string TagNameOf(const MdxBlock& block, int n) {
  if (!block.header || n < 1 || n > std::min(MdxTagCount(block), kMaxTags)) return {};
  const uint8_t* name = block.header->data() + kTagTableOffset + kEntryBytes * static_cast<std::size_t>(n) + kEntName;
  return std::string(name, std::find(name, name + kTagNameMax, uint8_t{0}));
}

namespace {

// Tag names are kept in upper case, at most 10 characters.
std::string StoredTagName(std::string_view name) { return UpperStr(name.substr(0, kTagNameMax)); }

}  // namespace

bool AddTagEntry(MdxBlock& block, std::string_view name, uint32_t headerBlock, char keyType) {
  if (!block.header) return false;
  // Removing a same-named entry first makes a re-add replace it, so a full table still accepts a
  // name it holds.
  RemoveTagEntry(block, name);
  const int count = MdxTagCount(block);
  if (count >= kMaxTags) return false;
  const int n = count + 1;
  (*block.header)[kHdrTagCount] = static_cast<uint8_t>(n);
  uint8_t* entry = TagEntryAddress(block, n);
  std::memset(entry, 0, kEntryBytes);
  WriteLE32(entry + kEntHeaderBlock, headerBlock);
  const std::string stored = StoredTagName(name);
  // The memset leaves the bytes after a short name zero, which TagNameOf relies on to find its
  // end.
  std::memcpy(entry + kEntName, stored.data(), stored.size());
  entry[kEntTwo] = 2;
  entry[kEntKeyType] = static_cast<uint8_t>(keyType);
  RebuildTagTree(block);
  return true;
}

bool RemoveTagEntry(MdxBlock& block, std::string_view name) {
  const int count = std::min(MdxTagCount(block), kMaxTags);
  const std::string wanted = StoredTagName(name);
  for (int n = 1; n <= count; ++n) {
    // Both sides are upper-cased and truncated, so "cust" matches a stored "CUST".
    if (TagNameOf(block, n) != wanted) continue;
    // The last entry takes the number; its old bytes stay beyond the count.
    if (n != count) std::memcpy(TagEntryAddress(block, n), TagEntryAddress(block, count), kEntryBytes);
    (*block.header)[kHdrTagCount] = static_cast<uint8_t>(count - 1);
    RebuildTagTree(block);
    return true;
  }
  return false;
}

void RebuildTagTree(MdxBlock& block) {
  const int count = std::min(MdxTagCount(block), kMaxTags);
  if (count == 0) return;
  // These arrays are indexed by entry number, and 0 means no link.
  std::array<uint8_t, kTagEntries + 1> left{}, right{}, parent{};
  for (int t = 2; t <= count; ++t) {
    const uint8_t* name = TagEntryAddress(block, t) + kEntName;
    int node = 1;
    while (true) {
      const uint8_t* at = TagEntryAddress(block, node) + kEntName;
      // Smaller names go left, while equal or greater names go right. Entries are inserted in
      // number order, so the tree's shape follows that order.
      std::array<uint8_t, kTagEntries + 1>& side = CompareBytes(name, at, kEntNameBytes) < 0 ? left : right;
      if (side[static_cast<std::size_t>(node)] == 0) {
        side[static_cast<std::size_t>(node)] = static_cast<uint8_t>(t);
        parent[static_cast<std::size_t>(t)] = static_cast<uint8_t>(node);
        break;
      }
      node = side[static_cast<std::size_t>(node)];
    }
  }
  // Writes links from entry 0 up to count. Entries beyond count keep their old link bytes.
  for (int n = 0; n <= count; ++n) {
    uint8_t* entry = TagEntryAddress(block, n);
    entry[kEntLeft] = left[static_cast<std::size_t>(n)];
    entry[kEntRight] = right[static_cast<std::size_t>(n)];
    entry[kEntParent] = parent[static_cast<std::size_t>(n)];
  }
}

}  // namespace xbase
