// The table datasets' answers to the data-aware controls: field type
// letters, lengths and text widths from the table's fields, and the caption
// placement.
#pragma once

namespace xbase {

// Installs them (platform::SetControlInfo); the dataset module's start-up
// does so.
void InstallControlInfo();

}  // namespace xbase
