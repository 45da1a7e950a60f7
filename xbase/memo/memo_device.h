// The memo text-file device: one memo field value read or written as a text
// file.  Reading hands out the memo's lines (lines that were wrapped or ended
// by a soft return join the next one); writing collects lines in the line
// table and stores them as a new memo when the file is closed, putting its
// first block into the caller's block number.
//
// All memo text files share the one line table, so only one may be open at
// a time.  Every routine acts on the work area that was current at
// MemoTextFile::Assign and first checks that the same memo file is still
// open there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbase/engine/drivers.h"

namespace xbase {

struct MemoFileRecord;

// Result codes of the device routines.
inline constexpr int kMemoDeviceOk = 0;
inline constexpr int kMemoDeviceNoMemory = 8;
inline constexpr int kMemoDeviceAccessDenied = 5;  // another memo text file is open
inline constexpr int kMemoDeviceReadError = 100;
inline constexpr int kMemoDeviceWriteError = 101;
inline constexpr int kMemoDeviceNotAssigned = 102;
inline constexpr int kMemoDeviceNotInput = 104;

class MemoTextFile {
 public:
  enum class Mode { Closed, Input, Output };

  // Binds a text file to `block` of the current table; nullptr when the
  // current area has no memo file (reported).  `block` must outlive the file.
  static std::unique_ptr<MemoTextFile> Assign(int32_t& block);
  ~MemoTextFile();
  MemoTextFile(const MemoTextFile&) = delete;
  MemoTextFile& operator=(const MemoTextFile&) = delete;

  int Reset();    // open for reading from line 1
  int Rewrite();  // open for writing a new memo
  int Append();   // open for writing after the memo's last line
  int Close();

  // Text-file reading: the next line without its line end; false at the end.
  bool ReadLine(std::string& line);
  bool Eof();
  // Text-file writing.
  int Write(std::string_view text);
  int WriteLine(std::string_view text);

  Mode mode() const { return mode_; }

 private:
  MemoTextFile(int32_t& block, uint8_t area, const MemoFileRecord* memo);
  int Open(bool input, bool append);
  int InOut();
  bool TableStillOpen() const;
  bool Refill();

  int32_t* block_;
  uint8_t area_;
  const MemoFileRecord* memo_;
  Mode mode_ = Mode::Closed;
  bool opened_ = false;  // the buffer was set up by a first open
  std::string buffer_;   // input: what InOut delivered; output: what waits for it
  std::size_t position_ = 0;
  int32_t cursor_ = 1;
  std::string pending_;
  bool afterLineEnd_ = false;  // output: the last character was a line end
};

// Memo driver slot 0: a line reader over the memo at `block` of the current
// table, through the text-file device; nullptr when it cannot be read.
std::unique_ptr<MemoLineReader> AssignMemo(int32_t& block);

}  // namespace xbase
