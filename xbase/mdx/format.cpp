/*
 * Checks a B-tree page read from a file against its tag's geometry before its accessors are
 * trusted, and reads a tag header's 0-ended key and FOR texts.
 */
#include "xbase/mdx/format.h"

#include <algorithm>

namespace xbase::mdx {

bool IndexNode::Fits(const PageGeometry& g) const {
  const uint16_t n = Count();
  if (!g.Valid() || n > g.keysPerPage) return false;
  if (IsLeaf(g)) {
    for (int i = 0; i < n; ++i)
      if (Number(g, i) == 0) return false;
    return true;
  }
  // Runs to n inclusive because a branch's number after its last item is its rightmost child: a
  // branch of 3 keys has 4 children to check.
  for (int i = 0; i <= n; ++i)
    if (!IsPageBlock(Number(g, i))) return false;
  return true;
}

std::optional<std::string> AnchorNode::TextAt(std::size_t offset) const {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto last = first + static_cast<std::ptrdiff_t>(kExprTextBytes);
  const auto end = std::find(first, last, uint8_t{0});
  // No 0 byte in all 221 bytes means the text has no end, so it is refused.
  if (end == last) return std::nullopt;
  return std::string(first, end);
}

}  // namespace xbase::mdx
