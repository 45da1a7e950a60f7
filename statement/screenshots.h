// Pictures of the program's windows for review, on a sample matter.
#pragma once

#include <string>

namespace statement {

// Saves "main-general.png", "matter-dialog.png" and "about.png" into
// `folder` (created when missing), with the sample data in `folder`/data.
// Empty answer: done; else what failed.
std::string SaveScreenshots(const std::string& folder);

}  // namespace statement
