/*
 * Reads one tag of an index file into memory and checks its B-tree. ValidateTag finds the tag in
 * the header's table and reads the page geometry from the tag's header page. It then starts a Walk
 * at the root. Walk::Visit recurses through the branches, passing each child the range its
 * separators allow. It also collects leaf entries in walk order, and a final pass checks the order
 * of neighbouring entries across leaves. The three-argument overload runs this and then compares
 * the entries it gathered with an expected multiset. Key order comes from CompareTagKeys
 * throughout, so the BCD and date decoders decide what counts as sorted.
 */
#include "tests/xbase/mdx/mdx_validator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

namespace testing_support {

namespace {

// Reads two bytes at `at`, low byte first; the bytes are cast to uint8_t so a char high bit does
// not sign-extend.
uint16_t LE16(const std::string& b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t LE32(const std::string& b, std::size_t at) { return LE16(b, at) | uint32_t{LE16(b, at + 2)} << 16; }

// A numeric key decoded: sign, the power of ten of its first digit, digits.
struct Decimal {
  bool negative = false;
  int exponent = 0;
  std::string digits;  // without trailing zeros; empty for zero
};

// Byte 1's bits 2 to 6 give the digit count, capped at 20, and the digits are read two per byte,
// high nibble first. For example, the digits 01230 lose one leading zero, so the exponent becomes
// key[0] - 0x34 - 1 and the digits become 123.
Decimal DecodeBcd(const std::string& key) {
  Decimal d;
  const uint8_t flags = static_cast<uint8_t>(key[1]);
  const int count = (flags >> 2) & 0x1F;
  for (int i = 0; i < count && i < 20; ++i) {
    const uint8_t byte = static_cast<uint8_t>(key[2 + i / 2]);
    d.digits += static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
  }
  // Leading zeros move the exponent, trailing ones say nothing.
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.exponent = static_cast<uint8_t>(key[0]) - 0x34 - static_cast<int>(lead);
  d.digits.erase(0, lead);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero has no digits and is never negative, so a zero with the sign bit set still compares equal
  // to zero.
  d.negative = (flags & 0x80) != 0 && !d.digits.empty();
  return d;
}

// Zero is the smallest magnitude. Otherwise a larger exponent means a larger magnitude, and at
// equal exponents a plain string compare works because both strings start with a nonzero digit and
// have no trailing zeros. For example, 12 sorts before 123, as 1.2 sorts before 1.23.
int CompareMagnitude(const Decimal& a, const Decimal& b) {
  if (a.digits.empty() || b.digits.empty()) {
    if (a.digits.empty() && b.digits.empty()) return 0;
    return a.digits.empty() ? -1 : 1;
  }
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  const int c = a.digits.compare(b.digits);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareNumbers(const std::string& a, const std::string& b) {
  const Decimal x = DecodeBcd(a), y = DecodeBcd(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  const int m = CompareMagnitude(x, y);
  // Between two negatives the larger magnitude sorts first, so the magnitude order flips.
  return x.negative ? -m : m;
}

// Date keys are the 8 raw bytes of a host-order double, as DateKey writes them.
int CompareDates(const std::string& a, const std::string& b) {
  double x, y;
  std::memcpy(&x, a.data(), 8);
  std::memcpy(&y, b.data(), 8);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Holds the whole file, writes its results into the caller's report, and keeps `seen` so that a
// cycle or shared page stops the recursion.
struct Walk {
  std::string file;
  TagReport& report;
  uint16_t itemLength = 0;
  std::set<uint32_t> seen;

  int Compare(const std::string& a, const std::string& b) const {
    return CompareTagKeys(report.keyType, report.descending, a, b);
  }
  void Problem(const std::string& text) {
    // Only the first 50 problems are kept, so a badly broken tree cannot flood the report.
    if (report.problems.size() < 50) report.problems.push_back(text);
  }
  std::string Page(uint32_t block) {
    // Blocks are 512 bytes and pages are 1024, so a page takes two blocks. Blocks 0 to 3 are the
    // 2048-byte header and are never pages.
    if (block < 4 || uint64_t{block} * 512 + 1024 > file.size()) return {};
    return file.substr(uint64_t{block} * 512, 1024);
  }
  // Items start at byte 8. Each item begins with a 4-byte record or child number, followed by the
  // key.
  std::size_t ItemAt(int i) const { return 8 + static_cast<std::size_t>(i) * itemLength; }

  // Walks the subtree at `block`, whose keys must lie within the bounds.
  void Visit(uint32_t block, const std::optional<std::string>& lower, const std::optional<std::string>& upper,
             uint32_t depth, bool isRoot) {
    const std::string where = "page " + std::to_string(block);
    if (depth > 64 || !seen.insert(block).second) {
      Problem(where + " met twice");
      return;
    }
    const std::string page = Page(block);
    if (page.empty()) {
      Problem(where + " outside the file");
      return;
    }
    ++report.pages;
    const uint32_t count = LE32(page, 0);
    // Rejecting a page here also keeps ItemAt(count) + 4 inside the page, because ValidateTag has
    // already ensured keysPerPage * itemLength <= 1012.
    if (count > report.keysPerPage) {
      Problem(where + " holds " + std::to_string(count) + " keys, more than " + std::to_string(report.keysPerPage));
      return;
    }
    // A page is a leaf when the child slot after its last item is zero; a branch stores its last
    // child there.
    const bool leaf = LE32(page, ItemAt(static_cast<int>(count))) == 0;
    auto keyOf = [&](int i) { return page.substr(ItemAt(i) + 4, report.keyLength); };
    auto within = [&](const std::string& key, const std::string& what) {
      // The bounds are inclusive: only keys strictly outside them are reported.
      if (lower && Compare(key, *lower) < 0) Problem(where + ": " + what + " below its separator");
      if (upper && Compare(key, *upper) > 0) Problem(where + ": " + what + " above its separator");
    };
    if (leaf) {
      report.depth = std::max(report.depth, depth);
      if (count == 0 && !isRoot) Problem(where + ": an empty leaf under a branch");
      for (int i = 0; i < static_cast<int>(count); ++i) {
        const std::string key = keyOf(i);
        within(key, "key " + std::to_string(i));
        report.entries.push_back({key, LE32(page, ItemAt(i))});
      }
      return;
    }
    if (count == 0) Problem(where + ": a branch without keys");
    std::optional<std::string> previous = lower;
    // There are count + 1 children. Child i gets the range from the previous separator to
    // separator i, and the last child gets from the last separator up to this page's own upper
    // bound. For example, with separators B and D the children get (lower, B], [B, D] and [D,
    // upper].
    for (int i = 0; i <= static_cast<int>(count); ++i) {
      const uint32_t child = LE32(page, ItemAt(i));
      if (child == 0) {
        Problem(where + ": child " + std::to_string(i) + " is block 0");
        continue;
      }
      std::optional<std::string> bound = upper;
      if (i < static_cast<int>(count)) {
        const std::string separator = keyOf(i);
        within(separator, "separator " + std::to_string(i));
        if (previous && Compare(separator, *previous) < 0) Problem(where + ": separator " + std::to_string(i) + " decreases");
        bound = separator;
      }
      Visit(child, previous, bound, depth + 1, false);
      previous = bound;
    }
  }
};

}  // namespace

// Keys of type N and F are BCD and type D keys are doubles. Any other type is compared byte by
// byte over the shorter length, so a longer key with an equal prefix compares equal. Descending
// tags negate the result.
int CompareTagKeys(char keyType, bool descending, const std::string& a, const std::string& b) {
  int c;
  switch (keyType) {
    case 'N':
    case 'F': c = CompareNumbers(a, b); break;
    case 'D': c = CompareDates(a, b); break;
    default: {
      const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
      c = r < 0 ? -1 : r > 0 ? 1 : 0;
      break;
    }
  }
  return descending ? -c : c;
}

void PrintTo(const TagEntry& entry, std::ostream* out) {
  static const char* kHex = "0123456789ABCDEF";
  *out << "{" << entry.record << ": ";
  // Each key byte is printed as two uppercase hex digits.
  for (unsigned char c : entry.key) *out << kHex[c >> 4] << kHex[c & 15];
  *out << "}";
}

std::vector<uint32_t> TagReport::Records() const {
  std::vector<uint32_t> records;
  for (const TagEntry& e : entries) records.push_back(e.record);
  return records;
}

std::string TagReport::Problems() const {
  std::string text;
  for (const std::string& p : problems) text += p + "\n";
  return text;
}

TagReport ValidateTag(const std::string& mdxPath, const std::string& tagName) {
  TagReport report;
  std::ifstream in(mdxPath, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Anything shorter than the header plus one page cannot hold a tag.
  if (file.size() < 3072) {
    report.problems.push_back("no index file at " + mdxPath);
    return report;
  }
  const int tags = static_cast<uint8_t>(file[28]);
  uint32_t headerBlock = 0;
  // Byte 28 holds the tag count, and table entry n sits at 512 + 32 * n, starting from n = 1. The
  // name runs up to its first NUL byte, and if two names match, the last one wins.
  for (int n = 1; n <= tags && n <= 47; ++n) {
    const std::size_t entry = 512 + 32 * static_cast<std::size_t>(n);
    const std::string name = file.substr(entry + 4, 11).c_str();
    if (name == tagName) headerBlock = LE32(file, entry);
  }
  if (headerBlock == 0 || uint64_t{headerBlock} * 512 + 1024 > file.size()) {
    report.problems.push_back("no tag " + tagName);
    return report;
  }
  const std::string anchor = file.substr(uint64_t{headerBlock} * 512, 1024);
  // Reads the tag header at its own offsets: root block at 0, flags at 8 (0x08 descending, 0x40
  // unique), type at 9, and key length, keys per page and item length at 12, 14 and 18.
  report.keyType = anchor[9];
  report.keyLength = LE16(anchor, 12);
  report.keysPerPage = LE16(anchor, 14);
  report.descending = (static_cast<uint8_t>(anchor[8]) & 0x08) != 0;
  report.unique = (static_cast<uint8_t>(anchor[8]) & 0x40) != 0;
  Walk walk{file, report, LE16(anchor, 18), {}};
  // These limits guarantee that every item the walk reads lies inside its 1024-byte page.
  if (report.keyLength < 1 || report.keyLength > 100 || walk.itemLength < report.keyLength + 4 ||
      report.keysPerPage < 1 || report.keysPerPage * walk.itemLength > 1012) {
    report.problems.push_back("tag " + tagName + " has no valid page geometry");
    return report;
  }
  walk.Visit(LE32(anchor, 0), std::nullopt, std::nullopt, 1, true);
  for (std::size_t i = 1; i < report.entries.size(); ++i) {
    const TagEntry& a = report.entries[i - 1];
    const TagEntry& b = report.entries[i];
    const int c = walk.Compare(a.key, b.key);
    // Equal keys must have strictly rising record numbers, and a unique tag may not hold equal
    // keys at all.
    if (c > 0 || (c == 0 && (report.unique || a.record >= b.record)))
      walk.Problem("entries " + std::to_string(i - 1) + " (record " + std::to_string(a.record) + ") and " +
                   std::to_string(i) + " (record " + std::to_string(b.record) + ") out of order");
  }
  return report;
}

// Both lists are sorted by record and then key, so set_difference works as a multiset difference.
// A duplicated entry therefore shows up as extra. At most 10 of each kind are listed, plus a count
// line when more than 20 differ in all.
TagReport ValidateTag(const std::string& mdxPath, const std::string& tagName, std::vector<TagEntry> expected) {
  TagReport report = ValidateTag(mdxPath, tagName);
  std::vector<TagEntry> held = report.entries;
  auto byRecord = [](const TagEntry& a, const TagEntry& b) {
    return a.record != b.record ? a.record < b.record : a.key < b.key;
  };
  std::sort(held.begin(), held.end(), byRecord);
  std::sort(expected.begin(), expected.end(), byRecord);
  std::vector<TagEntry> missing, extra;
  std::set_difference(expected.begin(), expected.end(), held.begin(), held.end(), std::back_inserter(missing), byRecord);
  std::set_difference(held.begin(), held.end(), expected.begin(), expected.end(), std::back_inserter(extra), byRecord);
  for (std::size_t i = 0; i < missing.size() && i < 10; ++i)
    report.problems.push_back("record " + std::to_string(missing[i].record) + " missing");
  for (std::size_t i = 0; i < extra.size() && i < 10; ++i)
    report.problems.push_back("record " + std::to_string(extra[i].record) + " held but not expected");
  if (missing.size() + extra.size() > 20)
    report.problems.push_back(std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) + " extra");
  return report;
}

}  // namespace testing_support
