// Pictures of the program's windows for review, on a sample matter.
#pragma once

#include <string>

namespace statement {

// Saves "main-general.png", "matter-dialog.png", "about.png" and one
// picture of each section window ("family.png", "income.png",
// "expenses.png", "assets.png", "liabilities.png", "summary.png") into
// `folder` (created when missing), with the sample data in `folder`/data.
// Empty answer: done; else what failed.
std::string SaveScreenshots(const std::string& folder);

}  // namespace statement
