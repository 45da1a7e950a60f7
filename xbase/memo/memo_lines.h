// Memo texts as lines: the engine's line table, reading a memo into it line
// by line (line ends, word wrap, the dBASE III end byte, block headers) and
// writing it back as a new memo.
//
// Line n is held with a mark of what ended it: 13 (carriage return), 0x8D
// (soft return) or 0 (no end: wrapped, or the memo's last line).  Lines are
// at most 255 characters; the table holds MemoMaxLines of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// Lines held after GetMemo (1 also when the memo gave none); the text device
// uses it as its line cursor's bound.
extern int32_t MemoLineCount;

// Whether the line table exists (InitLineTable, GetMemo; FreeLines(true)
// clears it).
bool LinesReady();
// Allocates the line table empty and sets lines ready.
bool InitLineTable();
// Empties every line and sets the line count to 1; `freeTable` also drops
// the table and clears lines ready.
void FreeLines(bool freeTable);
// Stores `text` (cut to 255 characters) as line n (1-based) when n is within
// the table; else nothing.
void SetLine(std::string_view text, int32_t n);
// Empties line n.
void FreeLine(int32_t n);
// Line n, or nullptr when it is absent or outside the table.
const std::string* MemoLine(int32_t n);

// The line-end marks (allocated by GetMemo or the text device, dropped when
// the device closes).
bool MarksReady();
void AllocateMarks();
void FreeMarks();
uint8_t LineMark(int32_t n);
void SetLineMark(int32_t n, uint8_t mark);

// Reads the memo whose first block is |block| into the line table; at most
// `lineLimit` lines when it is not 0.  True on success, also for block 0.
bool GetMemo(int32_t block, uint8_t lineLimit);

// Writes lines 1 to the line count (less the one the pending text stands
// for, when there is pending text) each followed by CR LF, then `pending`,
// as the memo that replaces the one at `oldBlock`; its first block, 0 when
// there was nothing to write or the write failed.  The old memo is never
// overwritten; in a dBASE IV file its run joins a non-empty free chain once
// the record holding the new memo has been written.
int32_t CloseMemo(int32_t oldBlock, std::string_view pending);

}  // namespace xbase
