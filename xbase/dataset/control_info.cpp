#include "xbase/dataset/control_info.h"

#include "platform/dataset/control_info.h"
#include "xbase/dataset/caption.h"
#include "xbase/dataset/field_classes.h"

namespace xbase {

void InstallControlInfo() {
  platform::DataControlInfo info;
  info.typeLetter = [](const platform::TDataSet* dataSet, const platform::TField* field) {
    return FieldTypeChar(dataSet, field);
  };
  info.length = [](const platform::TDataSet* dataSet, const platform::TField* field) {
    return FieldLength(dataSet, field);
  };
  info.textWidth = [](const platform::TDataSet* dataSet, const platform::TField* field) {
    return FieldTextWidth(dataSet, field);
  };
  info.placeCaption = [](const platform::CaptionRect& label, int position,
                         const platform::CaptionRect& control) -> std::optional<platform::CaptionSpot> {
    const CaptionBox l{label.left, label.top, label.width, label.height};
    const CaptionBox c{control.left, control.top, control.width, control.height};
    const std::optional<CaptionPlacement> placed = PlaceCaption(&l, position, &c);
    if (!placed) return std::nullopt;
    platform::CaptionAlignment alignment = platform::CaptionAlignment::Left;
    if (placed->alignment == TCaptionAlignment::Right) alignment = platform::CaptionAlignment::Right;
    if (placed->alignment == TCaptionAlignment::Center) alignment = platform::CaptionAlignment::Center;
    return platform::CaptionSpot{placed->left, placed->top, alignment};
  };
  platform::SetControlInfo(std::move(info));
}

}  // namespace xbase
