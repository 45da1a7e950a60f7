// Files of a table as they are on disk.  Tables copied from Windows arrive
// in any letter case (GENERAL.DBF, General.DBT, d_business.dbf), so every
// name the converters use is looked up whatever its case.
#pragma once

#include <string>
#include <string_view>

namespace convert {

// The path of an existing file named `path` whatever the letter case of its
// name (the exact name first); empty when there is none.
std::string FindOnDisk(std::string_view path);

// `name` in `folder` ("folder/name"); a folder given with its trailing slash
// gets none added.
std::string InFolder(std::string_view folder, std::string_view name);

// A path in double quotes, as messages name a file.
std::string Quoted(const std::string& path);

}  // namespace convert
