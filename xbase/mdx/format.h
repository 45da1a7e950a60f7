// The bytes of an MDX file: the 2048-byte file header with its table of 48
// tag entries, the 1024-byte tag header of each tag (the first 983 bytes of
// which are significant) and the 1024-byte B-tree page.  Numbers are
// little-endian; the file is addressed in 512-byte blocks.
//
// Page layout: a 4-byte key count (only the low 16 bits count), 4 zero bytes,
// then items of the tag's item length, each a 4-byte number followed by the
// key.  In a leaf the number is a record number; in a branch it is a child
// block and the key is the greatest key of that child's subtree.  The number
// after the last item is the rightmost child of a branch and 0 in a leaf.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "xbase/engine/byte_order.h"

namespace xbase::mdx {

inline constexpr uint32_t kBlockBytes = 512;
inline constexpr std::size_t kHeaderBytes = 2048;
inline constexpr std::size_t kPageBytes = 1024;
inline constexpr std::size_t kAnchorBytes = 983;  // significant bytes of a tag header
inline constexpr uint64_t kMinFileBytes = 3072;   // the header and one tag header
inline constexpr int kMaxTags = 47;
inline constexpr int kTagEntries = 48;  // entry 0 holds no tag
inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kTagTableOffset = 512;
inline constexpr uint16_t kMaxKeyLength = 100;
inline constexpr std::size_t kItemsOffset = 8;
inline constexpr std::size_t kItemSpace = 1012;  // items and the number after them
inline constexpr std::size_t kExprTextBytes = 221;  // 220 characters and the end byte
inline constexpr std::size_t kTagNameMax = 10;
inline constexpr uint32_t kEndBlock = 0xFFFFFFFF;  // a tag standing past its last key

// File header.
inline constexpr std::size_t kHdrVersion = 0;
inline constexpr std::size_t kHdrCreated = 1;  // year - 1900, month, day
inline constexpr std::size_t kHdrTableName = 4;
inline constexpr std::size_t kHdrTableNameBytes = 16;
inline constexpr std::size_t kHdrBlocksPerPage = 20;
inline constexpr std::size_t kHdrPageBytes = 22;
inline constexpr std::size_t kHdrProduction = 24;
inline constexpr std::size_t kHdrEntries = 25;
inline constexpr std::size_t kHdrEntryBytes = 26;
inline constexpr std::size_t kHdrTagCount = 28;
inline constexpr std::size_t kHdrBlockMarker = 32;
inline constexpr std::size_t kHdrUpdated = 44;
// The update mark: four bytes in the header's reserved space (other
// software leaves them 0 and never reads them), kUpdateMarkSet while a
// workstation changes the table and its tags, kUpdateMarkUnsynced once every
// page is written but not yet known to be on the disk, 0 once it is.  An
// unsynced mark is followed by the boot tag of the system that wrote it.
inline constexpr std::size_t kHdrUpdateMark = 48;
inline constexpr std::size_t kHdrUpdateBoot = 52;
inline constexpr uint32_t kUpdateMarkSet = 0x54445055;       // "UPDT"
inline constexpr uint32_t kUpdateMarkUnsynced = 0x434E5953;  // "SYNC"
// A workstation whose index writes may not be on the disk yet holds a shared
// lock on this byte of the index file for as long as it has the file open.
inline constexpr uint64_t kUnsyncedWritersByte = (uint64_t{1} << 62) - 16;

// Tag table entry.
inline constexpr std::size_t kEntHeaderBlock = 0;
inline constexpr std::size_t kEntName = 4;  // 11 bytes: up to 10 characters and a 0 byte
inline constexpr std::size_t kEntNameBytes = 11;
inline constexpr std::size_t kEntLeft = 16;
inline constexpr std::size_t kEntRight = 17;
inline constexpr std::size_t kEntParent = 18;
inline constexpr std::size_t kEntTwo = 19;
inline constexpr std::size_t kEntKeyType = 20;

// Tag header.
inline constexpr std::size_t kAncRoot = 0;
inline constexpr std::size_t kAncFlags = 8;
inline constexpr std::size_t kAncKeyType = 9;
inline constexpr std::size_t kAncKeyLength = 12;
inline constexpr std::size_t kAncKeysPerPage = 14;
inline constexpr std::size_t kAncDoubleKeys = 16;
inline constexpr std::size_t kAncItemLength = 18;
inline constexpr std::size_t kAncUnique = 23;
inline constexpr std::size_t kAncKeyText = 24;
inline constexpr std::size_t kAncHasFor = 245;
inline constexpr std::size_t kAncForHasKeys = 246;
inline constexpr std::size_t kAncForText = 762;

inline constexpr uint8_t kFlagAlways = 0x10;
inline constexpr uint8_t kFlagDescending = 0x08;
inline constexpr uint8_t kFlagUnique = 0x40;

inline uint64_t BlockToOffset(uint32_t block) { return uint64_t{block} * kBlockBytes; }

// Whether a block number read from a file can name a page: pages start at
// an even block after the file header (so neither 0 nor 0xFFFFFFFF, the
// end position, is one).  Block 1 reads as an empty leaf but is no page of
// a tree.
constexpr bool IsPageBlock(uint32_t block) {
  return block % (kPageBytes / kBlockBytes) == 0 && block >= kHeaderBytes / kBlockBytes;
}

// The item length of a key length: 4 + the key, rounded up to a multiple of 4.
constexpr uint16_t ItemLengthFor(uint16_t keyLength) {
  return static_cast<uint16_t>(keyLength % 4 == 0 ? keyLength + 4 : keyLength + 8 - keyLength % 4);
}
constexpr uint16_t KeysPerPageFor(uint16_t itemLength) {
  return itemLength == 0 ? 0 : static_cast<uint16_t>(kItemSpace / itemLength);
}

// What a page of one tag holds, from its tag header.
struct PageGeometry {
  uint16_t keyLength = 0;
  uint16_t itemLength = 0;
  uint16_t keysPerPage = 0;
  // Every item up to keysPerPage and the number after the last one lie
  // inside the page.
  bool Valid() const {
    return keyLength >= 1 && keyLength <= kMaxKeyLength && itemLength >= keyLength + 4 && keysPerPage >= 1 &&
           std::size_t{keysPerPage} * itemLength <= kItemSpace;
  }
};

// One B-tree page.  The accessors trust a page only as far as Fits() says;
// pages read from a file are checked with Fits() before use.
struct IndexNode {
  std::array<uint8_t, kPageBytes> bytes{};

  uint16_t Count() const { return ReadLE16(bytes.data()); }
  void SetCount(uint16_t n) {
    WriteLE16(bytes.data(), n);
    ClearCountHigh();
  }
  void ClearCountHigh() { WriteLE16(bytes.data() + 2, 0); }

  // Offset of item i; items 0 .. keysPerPage fit a valid geometry.
  static std::size_t ItemOffset(const PageGeometry& g, int i) {
    return kItemsOffset + static_cast<std::size_t>(i) * g.itemLength;
  }
  // The number of item i (0 <= i <= Count()); item Count() is the number
  // after the last item.  0 for a position outside the page.
  uint32_t Number(const PageGeometry& g, int i) const {
    if (!HasNumber(g, i)) return 0;
    return ReadLE32(bytes.data() + ItemOffset(g, i));
  }
  void SetNumber(const PageGeometry& g, int i, uint32_t n) {
    if (HasNumber(g, i)) WriteLE32(bytes.data() + ItemOffset(g, i), n);
  }
  // The key of item i (0 <= i < keysPerPage), key length bytes; item 0's
  // for a position outside the page.
  const uint8_t* Key(const PageGeometry& g, int i) const {
    if (i < 0 || i >= g.keysPerPage || ItemOffset(g, i) + 4 + g.keyLength > kPageBytes) i = 0;
    return bytes.data() + ItemOffset(g, i) + 4;
  }
  uint8_t* MutableKey(const PageGeometry& g, int i) { return const_cast<uint8_t*>(Key(g, i)); }
  bool IsLeaf(const PageGeometry& g) const { return Number(g, Count()) == 0; }
  // The key count is within the tag's keys per page (so the number after
  // the last item lies inside the page), every child of a branch is a page
  // block and no entry of a leaf names record 0.
  bool Fits(const PageGeometry& g) const;

 private:
  static bool HasNumber(const PageGeometry& g, int i) {
    return i >= 0 && i <= g.keysPerPage && ItemOffset(g, i) + 4 <= kPageBytes;
  }
};

// The significant 983 bytes of a tag header.
struct AnchorNode {
  std::array<uint8_t, kAnchorBytes> bytes{};

  uint32_t Root() const { return ReadLE32(&bytes[kAncRoot]); }
  void SetRoot(uint32_t block) { WriteLE32(&bytes[kAncRoot], block); }
  uint8_t Flags() const { return bytes[kAncFlags]; }
  char KeyType() const { return static_cast<char>(bytes[kAncKeyType]); }
  uint16_t KeyLength() const { return ReadLE16(&bytes[kAncKeyLength]); }
  uint16_t KeysPerPage() const { return ReadLE16(&bytes[kAncKeysPerPage]); }
  uint16_t ItemLength() const { return ReadLE16(&bytes[kAncItemLength]); }
  bool Unique() const { return bytes[kAncUnique] != 0; }
  bool Descending() const { return (Flags() & kFlagDescending) != 0; }
  bool HasFor() const { return bytes[kAncHasFor] != 0; }
  bool ForHasKeys() const { return bytes[kAncForHasKeys] != 0; }
  PageGeometry Geometry() const { return {KeyLength(), ItemLength(), KeysPerPage()}; }
  // The key and FOR texts up to their end byte; nothing when the 221 bytes
  // hold no end byte.
  std::optional<std::string> KeyText() const { return TextAt(kAncKeyText); }
  std::optional<std::string> ForText() const { return TextAt(kAncForText); }

 private:
  std::optional<std::string> TextAt(std::size_t offset) const;
};

}  // namespace xbase::mdx
