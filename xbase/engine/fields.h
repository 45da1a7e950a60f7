// Field descriptions of the current table, the raw and converted forms of
// its current record, and direct reads and writes of one field on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/engine/area.h"

namespace xbase {

char FieldType(uint8_t n);
// The stored length; for a D field the width of its date text in the
// converted record instead: 10, also with two-digit years, since a year the
// century window would move keeps its four digits there.
uint8_t FieldLen(uint8_t n);
uint8_t FieldDec(uint8_t n);
std::string Field(uint8_t n);
// Where field n starts in the converted record (0: its deletion flag).
uint8_t* FieldAddress(uint8_t n);
uint8_t FieldCount();
uint16_t RecSize();
uint8_t FieldNo(std::string_view name);
uint16_t ConvertedSize(const TDbfArea& area);

// Raw record to converted record of the current area, and back.  Gather
// answers false (and stores the refusal) when a value cannot be stored; the
// raw record then keeps the refused fields' old bytes.
void Scatter();
bool Gather();
// Gather for a write: `written` learns which fields came from the image.
// Once the raw record is written, Settle makes the image what Scatter would
// make it, converting again only those fields.
bool Gather(WrittenFields& written);
void Settle(const WrittenFields& written);
void ClearRecord();

// Whether text can go into field n of the current table unchanged: a table
// that stores OEM text takes only characters code page 437 has (nothing may
// be stored as a lookalike); a table of ANSI text takes any.  A refusal is
// reported (220, naming the character) and nothing changes.
bool FieldTextFits(uint8_t n, std::string_view text);

// Whether field n of the current record holds only blanks as read (a number
// or logical that other readers take for empty, though its converted value
// is 0 or false).
bool FieldIsBlank(uint8_t n);

std::string Peek(uint8_t field, int32_t record);
void Poke(std::string_view value, uint8_t field, int32_t record);
// ANSI text as the current table stores it, as Peek answers it: in the OEM
// code page when the table's text is translated.
std::string TextAsStored(std::string_view ansi);

// Whether a line of the memo that the field text names contains `search`.
// With `noCase` each line is upper-cased first (`search` is then upper-case
// ANSI text); lines stored as OEM text (`oemLines`) are folded through their
// ANSI form, so that accented letters fold too.
bool MemoContains(std::string_view search, std::string_view fieldText, bool noCase = false,
                  bool oemLines = false);

}  // namespace xbase
