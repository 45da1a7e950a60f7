/*
 * Places a caption label beside its control as a spot and an alignment, using plain rectangle
 * numbers; nothing is drawn here.
 */
#include "xbase/dataset/caption.h"

namespace xbase {

std::optional<platform::CaptionSpot> PlaceCaption(const platform::CaptionRect* label, int position,
                                                  const platform::CaptionRect* control) {
  if (label == nullptr || control == nullptr) return std::nullopt;
  const int L = control->left, T = control->top, W = control->width, H = control->height;
  const int lw = label->width, lh = label->height;
  using A = platform::CaptionAlignment;
  using Spot = platform::CaptionSpot;
  // Only the position modulo 128 is used, so 129 is placed like 1; values outside the listed cases
  // give nothing.
  switch (static_cast<TXbCaptionPosType>(position % 128)) {
    // For example, a control at left 100 with a 40-wide label puts the label at x 56, 4 pixels
    // clear of the control.
    case platform::cpLeft: return Spot{L - 4 - lw, T + 4, A::Right};
    case platform::cpRight: return Spot{L + W + 4, T + 4, A::Left};
    case platform::cpTopLeft: return Spot{L, T - lh - 4, A::Left};
    case platform::cpTopRight: return Spot{L + W - lw, T - lh - 4, A::Right};
    case platform::cpBottomLeft: return Spot{L, T + H + 4, A::Left};
    case platform::cpBottomRight: return Spot{L + W - lw, T + H + 4, A::Right};
    // Centering uses integer division: a width of 100 and a label of 41 give an offset of 29.
    case platform::cpTopCenter: return Spot{L + (W - lw) / 2, T - lh - 4, A::Center};
    case platform::cpBottomCenter: return Spot{L + (W - lw) / 2, T + H + 4, A::Center};
    default: return std::nullopt;
  }
}

}  // namespace xbase
