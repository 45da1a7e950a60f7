/*
 * Converts text between the OEM and ANSI single-byte pages, and between ANSI and UTF-8, through
 * fixed 256-entry tables from the included table file. Bytes map one to one, either in place or on
 * a copy. The UTF-8 direction decodes strictly, and refuses any code point from 0x80 up that no
 * table entry from 0x80 up maps to. Messages may carry foreign characters as UTF-8 between two
 * kForeignMark bytes, which MessageToUtf8 copies through unchanged. CharacterRefusal builds the
 * single message for a character that cannot be stored.
 */
#include "platform/os/codepage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {
#include "platform/os/codepage_tables.inc"

// Both tables leave 0x00-0x7F alone, so runs of such bytes are passed over
// eight at a time.
void MapBuf(char* text, std::size_t n, const unsigned char (&table)[256]) {
  // A byte with its top bit set leaves a non-zero word under this mask; the loop then maps one
  // byte and tests the next eight from there.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
    ++i;
  }
}
}  // namespace

unsigned char OemToAnsiChar(unsigned char c) { return kOemToAnsi[c]; }
unsigned char AnsiToOemChar(unsigned char c) { return kAnsiToOem[c]; }
void OemToAnsiBuf(char* text, std::size_t n) { MapBuf(text, n, kOemToAnsi); }
void AnsiToOemBuf(char* text, std::size_t n) { MapBuf(text, n, kAnsiToOem); }

std::string OemToAnsi(std::string_view text) {
  std::string out(text);
  OemToAnsiBuf(out.data(), out.size());
  return out;
}

std::string AnsiToOem(std::string_view text) {
  std::string out(text);
  AnsiToOemBuf(out.data(), out.size());
  return out;
}

bool AnsiInOem(unsigned char c) { return kAnsiInOem[c] != 0; }

// Stops at the first byte without an exact OEM counterpart; empty text gives npos.
std::size_t FirstAnsiNotInOem(std::string_view ansi) {
  for (std::size_t i = 0; i < ansi.size(); ++i)
    if (!AnsiInOem(static_cast<unsigned char>(ansi[i]))) return i;
  return std::string_view::npos;
}

unsigned char AnsiUpper(unsigned char c) { return kAnsiUpper[c]; }
unsigned char AnsiLower(unsigned char c) { return kAnsiLower[c]; }
bool AnsiIsAlpha(unsigned char c) { return kAnsiAlpha[c] != 0; }

}  // namespace platform

namespace platform {

char16_t AnsiToUnicode(unsigned char c) { return kAnsiToUnicode[c]; }

namespace {

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    // Two-byte form: for u = 0xE9 the bytes are 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

std::string CharacterInAnsi(char32_t c) {
  std::string out(1, kForeignMark);
  AppendUtf8(out, c);
  return out + kForeignMark;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (unsigned char c : ansi) AppendUtf8(out, kAnsiToUnicode[c]);
  return out;
}

std::string MessageToUtf8(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == kForeignMark) {
      // A character of another code page, already in UTF-8.
      const std::size_t end = std::min(message.find(kForeignMark, i + 1), message.size());
      out.append(message.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    AppendUtf8(out, kAnsiToUnicode[static_cast<unsigned char>(message[i])]);
  }
  return out;
}

namespace {
// Decodes one UTF-8 sequence at s[i]; false on malformed input.
bool NextCodePoint(std::string_view s, std::size_t& i, char32_t& cp) {
  auto lead = static_cast<unsigned char>(s[i]);
  std::size_t extra;
  if (lead < 0x80) extra = 0;
  else if ((lead & 0xE0) == 0xC0) extra = 1;
  else if ((lead & 0xF0) == 0xE0) extra = 2;
  else if ((lead & 0xF8) == 0xF0) extra = 3;
  else return false;
  // The lead byte and all of its continuation bytes must lie within s.
  if (s.size() - i <= extra) return false;
  // The lead keeps 7, 5, 4 or 3 payload bits for 0, 1, 2 or 3 continuation bytes.
  cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  i += extra + 1;
  // Overlong forms, surrogates and values beyond Unicode are not text.
  constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  return cp >= kMinimum[extra] && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
}
}  // namespace

bool Utf8ToAnsi(std::string_view utf8, std::string& ansi) {
  ansi.clear();
  ansi.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    if (!NextCodePoint(utf8, i, cp)) return false;
    if (cp < 0x80) {
      ansi += static_cast<char>(cp);
      continue;
    }
    // Searches the upper half of the table in order, so a code point held by two bytes takes the
    // lower one; a miss leaves ansi holding only the text converted before the bad character.
    int found = -1;
    for (int b = 0x80; b < 256; ++b) {
      if (kAnsiToUnicode[b] == cp) {
        found = b;
        break;
      }
    }
    if (found < 0) return false;
    ansi += static_cast<char>(found);
  }
  return true;
}

std::string CharacterRefusal(std::string_view box, std::string_view shown) {
  // Typographic marks a word processor puts in, and the plain text they stand for.
  static constexpr struct {
    char ansi;
    const char* plain;
  } kPlain[] = {{'\x91', "'"}, {'\x92', "'"}, {'\x82', "'"}, {'\x93', "\""}, {'\x94', "\""}, {'\x84', "\""},
                {'\x96', "-"}, {'\x97', "-"}, {'\x85', "..."}, {'\x80', "EUR"}};
  std::string text = "The character \"" + std::string(shown) + "\" cannot be stored";
  // An empty box leaves out the caption part.
  if (!box.empty()) text += " in \"" + std::string(box) + "\"";
  text += ": Kestrane's tables have no such character. Please type it differently";
  for (const auto& p : kPlain) {
    // Only a one-byte shown is looked up; a one-character replacement is quoted, while a longer
    // one such as ... or EUR is not.
    if (shown.size() == 1 && shown[0] == p.ansi) {
      const std::string plain = p.plain;
      text += " (" + (plain.size() == 1 ? "\"" + plain + "\"" : plain) + " in its place)";
      break;
    }
  }
  return text + ".";
}

}  // namespace platform
