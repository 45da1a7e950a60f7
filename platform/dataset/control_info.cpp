/*
 * Keeps one process-wide DataControlInfo, which starts with the framework's own answers, and lets
 * a layer install its own. Every member left empty is filled from the framework's answers, so each
 * member of the installed set can always be called.
 */
#include "platform/dataset/control_info.h"

#include <utility>

#include "platform/dataset/field.h"

namespace platform {
namespace {

DataControlInfo FrameworkInfo() {
  DataControlInfo info;
  info.typeLetter = [](const TDataSet*, const TField*) { return ' '; };
  info.length = [](const TDataSet*, const TField* field) { return field != nullptr ? field->DisplayWidth() : 0; };
  info.textWidth = [](const TDataSet*, const TField*) { return 0; };
  info.decimals = [](const TDataSet*, const TField*) { return -1; };
  // An empty optional tells the caller to leave the caption label where it is.
  info.placeCaption = [](const CaptionRect&, int, const CaptionRect&) { return std::optional<CaptionSpot>(); };
  return info;
}

DataControlInfo& Installed() {
  // Built on the first call, from the framework's answers.
  static DataControlInfo info = FrameworkInfo();
  return info;
}

}  // namespace

const DataControlInfo& ControlInfo() { return Installed(); }

DataControlInfo SetControlInfo(DataControlInfo info) {
  const DataControlInfo framework = FrameworkInfo();
  // Each member is filled on its own, so a layer may replace only some of the answers.
  if (!info.typeLetter) info.typeLetter = framework.typeLetter;
  if (!info.length) info.length = framework.length;
  if (!info.textWidth) info.textWidth = framework.textWidth;
  if (!info.decimals) info.decimals = framework.decimals;
  if (!info.placeCaption) info.placeCaption = framework.placeCaption;
  // Returns the previous set, which a caller can pass back here later to restore it.
  return std::exchange(Installed(), std::move(info));
}

}  // namespace platform
