// Settings files in the INI format: "[section]" lines, then "key=value"
// lines.  Section and key names are matched without regard to letter case;
// every other line (comments, blank lines, other sections, lines that are no
// entry) is kept as it is when a value is written.
//
// Each call works on the file as it is at that moment, as the Windows
// profile functions do: nothing is cached between calls.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A value could not be written to the settings file.
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // The value of the first entry of `key` in the first section named
  // `section`, without the blanks around it and without one pair of
  // enclosing quotes; `fallback` when there is no such entry (an entry with
  // an empty value gives the empty text).  A file that is missing or cannot
  // be read has no entries.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;

  // Sets the entry (adding the section and the entry when missing) and
  // writes the file at once: a temporary file beside it, then a rename over
  // it, so the file is either the old one or the new one.  A file without
  // write permission, or a write that fails, raises EIniFileError ("Unable
  // to write to <file>") and leaves the file unchanged.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  std::string fileName_;
};

}  // namespace platform
