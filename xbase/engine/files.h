// File-name manipulation, file tests, directory search, erasing, free disk
// space and temporary files.  Paths use "/" and keep their letter case;
// nothing here shortens a path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class File;
}

namespace xbase {

// ---- File names ----
// dir keeps its trailing "/", ext its dot.
void FSplit(std::string_view path, std::string& dir, std::string& name, std::string& ext);
std::string DefaultExtension(std::string_view path, std::string_view ext);
std::string ForceExtension(std::string_view path, std::string_view ext);
std::string StripExtension(std::string_view path);
// `ext` in the letter case of the extension of `path`, letter by letter (the
// last letter's case for letters beyond it); unchanged when `path` has no
// extension with letters.
std::string ExtensionLike(std::string_view path, std::string_view ext);
// The name of a new file that belongs to a table (its memo file, its index):
// the table's path with `ext` in the letter case of the table's own extension
// ("Family.dbf" -> "Family.dbt", "FAMILY.DBF" -> "FAMILY.DBT").
std::string CompanionFileName(std::string_view table, std::string_view ext);
std::string FullFileName(std::string_view path);
// The path of an existing file with every component as it is stored on disk
// (this system has no short names); empty when a component is missing.
std::string ShortPathName(std::string_view path);

// ---- File tests ----
bool FileExist(std::string_view path);
// Last-write date of an open file in the DOS packed form (date in the high
// word, time in the low word); 0 and FindResult set on failure.
void FileDate(const platform::File& file, uint32_t& date);
struct FileDateParts {
  uint16_t year, month, day, hour, minute, second, millisecond;
};
void UnpackFileDate(uint32_t packed, FileDateParts& parts);
bool FileDatedToday(std::string_view path);

// ---- Directory search ----
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;
inline constexpr uint32_t faAnyFile = 0x3F;

struct TSearchRec {
  std::string Name;  // name only, without folder
  uint32_t Attr = 0;
  uint64_t Size = 0;
  uint32_t Time = 0;  // DOS packed date
  struct State;
  std::shared_ptr<State> state;
};

// Searches the folder of `mask` for names matching its last component
// ("*" and "?", letter case ignored).  0 = found; otherwise 2 (nothing
// matches), 3 (no such folder) or 18 (no more files).  The result is also
// stored in FindResult.
int32_t DosFindFirst(std::string_view mask, uint32_t attributes, TSearchRec& rec);
int32_t DosFindNext(TSearchRec& rec);
void DosFindClose(TSearchRec& rec);

// ---- Erasing ----
// Erases a file only when nobody has it open; 0 or the failing step's code.
uint16_t EraseFile(std::string_view path);
// Erases one file, or every file matching a wildcard mask (wildcards only in
// the last component).
void EraseFiles(std::string_view mask);

// ---- Disk and temporary files ----
int32_t DiskFreeKB(std::string_view path);
int32_t DiskFreeOnDrive(int drive);
std::string UniqueFilename();

// Called before every lock attempt and while waiting for a lock.
inline void EngineIdle() {}

}  // namespace xbase
