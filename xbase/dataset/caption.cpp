#include "xbase/dataset/caption.h"

namespace xbase {

std::optional<CaptionPlacement> PlaceCaption(const CaptionBox* label, int position, const CaptionBox* control) {
  if (label == nullptr || control == nullptr) return std::nullopt;
  const int L = control->left, T = control->top, W = control->width, H = control->height;
  const int lw = label->width, lh = label->height;
  using A = TCaptionAlignment;
  switch (static_cast<TXbCaptionPosType>(position % 128)) {
    case TXbCaptionPosType::cpLeft: return CaptionPlacement{L - 4 - lw, T + 4, A::Right};
    case TXbCaptionPosType::cpRight: return CaptionPlacement{L + W + 4, T + 4, A::Left};
    case TXbCaptionPosType::cpTopLeft: return CaptionPlacement{L, T - lh - 4, A::Left};
    case TXbCaptionPosType::cpTopRight: return CaptionPlacement{L + W - lw, T - lh - 4, A::Right};
    case TXbCaptionPosType::cpBottomLeft: return CaptionPlacement{L, T + H + 4, A::Left};
    case TXbCaptionPosType::cpBottomRight: return CaptionPlacement{L + W - lw, T + H + 4, A::Right};
    case TXbCaptionPosType::cpTopCenter: return CaptionPlacement{L + (W - lw) / 2, T - lh - 4, A::Center};
    case TXbCaptionPosType::cpBottomCenter: return CaptionPlacement{L + (W - lw) / 2, T + H + 4, A::Center};
    default: return std::nullopt;
  }
}

}  // namespace xbase
