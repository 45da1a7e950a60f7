// Where a data-aware control's caption label goes: the placement as plain
// numbers, for the widget side to apply.
#pragma once

#include <optional>

#include "platform/dataset/control_info.h"

namespace xbase {

using TXbCaptionPosType = platform::TCaptionPosition;

// The label's place beside the control for a position (taken modulo 128);
// nothing for a missing label or control, a detached label and positions
// above 8.
std::optional<platform::CaptionSpot> PlaceCaption(const platform::CaptionRect* label, int position,
                                                  const platform::CaptionRect* control);

}  // namespace xbase
