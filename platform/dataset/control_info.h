// What a data-aware control asks about the field it shows (its type letter,
// its length and how many characters its text takes) and where the
// control's caption label goes.  The framework knows only its own field
// types, so by itself it answers "unknown" (a blank letter, the display
// width, no text width, no placement); a layer whose datasets know their
// source's columns (the table datasets) installs its own answers at start.
#pragma once

#include <functional>
#include <optional>

namespace platform {

class TDataSet;
class TField;

// Where a control's caption label goes (a position is taken modulo 128).
enum TCaptionPosition {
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

struct CaptionRect {
  int left = 0, top = 0, width = 0, height = 0;
};

enum class CaptionAlignment { Left, Right, Center };

struct CaptionSpot {
  int left = 0, top = 0;
  CaptionAlignment alignment = CaptionAlignment::Left;
  bool operator==(const CaptionSpot&) const = default;
};

struct DataControlInfo {
  // The xBase type letter of the field (C, N, L, D, M; blank for none).
  std::function<char(const TDataSet*, const TField*)> typeLetter;
  // The field's length in characters.
  std::function<int(const TDataSet*, const TField*)> length;
  // How many characters the field's text may take; 0 for no limit known.
  std::function<int(const TDataSet*, const TField*)> textWidth;
  // How many digits a number field keeps after the decimal separator; -1
  // for no limit known.
  std::function<int(const TDataSet*, const TField*)> decimals;
  // Where a caption label of that size goes beside a control at that
  // place, for a caption position; nothing leaves the label where it is.
  std::function<std::optional<CaptionSpot>(const CaptionRect& label, int position, const CaptionRect& control)>
      placeCaption;
};

// The answers in force (each member set).
const DataControlInfo& ControlInfo();
// Installs answers (an empty member keeps the framework's own) and returns
// the ones in force before.
DataControlInfo SetControlInfo(DataControlInfo info);

}  // namespace platform
