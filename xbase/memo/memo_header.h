// Memo-file layouts and new, empty memo files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class File;
}

namespace xbase {

enum class MemoLayout { Dbase3, Dbase4, FoxPro };

// The layout a table version selects (versions that are no table version
// count as CreateVersion).
MemoLayout MemoLayoutOf(uint8_t version);
// "FPT" for FoxPro tables, "DBT" for all others.
std::string MemoExtension(uint8_t version);
// Writes an empty memo file of the layout `version` selects, replacing an
// existing file that nobody has open.  Failures (of the writes or of the
// close) go through SetError with `operation` inside the brackets.
bool CreateMemoFile(std::string_view name, uint8_t version, uint16_t blockSize,
                    std::string_view operation);
// Writes the header of an empty memo file into `file`, an empty file that
// will be known by `name` (whose base name the dBASE IV header holds).
// 0 or the failing write's code.
uint16_t WriteNewMemoHeader(platform::File& file, std::string_view name, uint8_t version, uint16_t blockSize);

}  // namespace xbase
