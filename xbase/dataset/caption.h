// Where a data-aware control's caption label goes: the placement as plain
// numbers, for the widget side to apply.
#pragma once

#include <optional>

namespace xbase {

enum class TXbCaptionPosType {
  cpLeft,
  cpRight,
  cpTopLeft,
  cpTopRight,
  cpBottomLeft,
  cpBottomRight,
  cpDetached,
  cpTopCenter,
  cpBottomCenter,
};

enum class TCaptionAlignment { Left, Right, Center };

struct CaptionBox {
  int left = 0, top = 0, width = 0, height = 0;
};

struct CaptionPlacement {
  int left = 0, top = 0;
  TCaptionAlignment alignment = TCaptionAlignment::Left;
  bool operator==(const CaptionPlacement&) const = default;
};

// The label's place beside the control for a position (taken modulo 128);
// nothing for a missing label or control, a detached label and positions
// above 8.
std::optional<CaptionPlacement> PlaceCaption(const CaptionBox* label, int position, const CaptionBox* control);

}  // namespace xbase
