/*
 * Registers a set of callbacks with the platform so its data-aware controls get type letters,
 * lengths, text widths, decimals and caption placement from this layer's field and caption
 * functions.
 */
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
  info.decimals = [](const platform::TDataSet* dataSet, const platform::TField* field) {
    return FieldDecimals(dataSet, field);
  };
  // The platform passes the rectangles by reference, so PlaceCaption's null check never fires on
  // this path.
  info.placeCaption = [](const platform::CaptionRect& label, int position, const platform::CaptionRect& control) {
    return PlaceCaption(&label, position, &control);
  };
  platform::SetControlInfo(std::move(info));
}

}  // namespace xbase
