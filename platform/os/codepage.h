// Single-byte code pages of the engine: tables store OEM text (code page 437),
// the engine works in ANSI text (code page 1252).  Conversion, case and letter
// tests come from fixed tables, never from the C locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

unsigned char OemToAnsiChar(unsigned char c);
unsigned char AnsiToOemChar(unsigned char c);

// Converts n bytes in place.
void OemToAnsiBuf(char* text, std::size_t n);
void AnsiToOemBuf(char* text, std::size_t n);

std::string OemToAnsi(std::string_view text);
std::string AnsiToOem(std::string_view text);

// Whether the OEM page has the exact counterpart of an ANSI character.  The
// others (the euro sign, typographic quotes, many accented capitals, ...)
// AnsiToOem can only approximate with a lookalike.
bool AnsiInOem(unsigned char c);
// The position (from 0) of the first character of ANSI text that the OEM
// page cannot hold, or std::string_view::npos when it holds them all.
std::size_t FirstAnsiNotInOem(std::string_view ansi);

// Case and letter classification of ANSI (code page 1252) characters.
unsigned char AnsiUpper(unsigned char c);
unsigned char AnsiLower(unsigned char c);
bool AnsiIsAlpha(unsigned char c);

}  // namespace platform

namespace platform {

// The Unicode boundary: ANSI text to UTF-8, and UTF-8 to ANSI.  Text that
// code page 1252 cannot hold is refused (false), never silently changed.
std::string AnsiToUtf8(std::string_view ansi);
// A character code page 1252 lacks, written into the ANSI text of a message
// so that MessageToUtf8 (and so the screen) shows it: its UTF-8 bytes
// between two kForeignMark bytes, a control character no message holds.
inline constexpr char kForeignMark = '\x1A';
std::string CharacterInAnsi(char32_t c);
// The text of a message (ANSI, with characters of other code pages written
// by CharacterInAnsi) in UTF-8: how messages reach the screen.
std::string MessageToUtf8(std::string_view message);
bool Utf8ToAnsi(std::string_view utf8, std::string& ansi);

// The refusal of a character the tables cannot hold, the one wording for
// every box: `shown` is the character as a message shows it (ANSI, or
// written by CharacterInAnsi), `box` the caption of the box it was typed
// in (empty when none is known).  It says what to type instead where a
// plain counterpart exists (' for a typographic apostrophe).
std::string CharacterRefusal(std::string_view box, std::string_view shown);
char16_t AnsiToUnicode(unsigned char c);

}  // namespace platform
