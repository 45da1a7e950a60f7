// Helpers of the report engine's tests: a measurer with fixed widths, rows
// held in memory, and projects written in a few lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/os/format_settings.h"
#include "platform/report/layout.h"
#include "platform/report/project.h"
#include "platform/report/row_source.h"

namespace platform::report::testing {

// Every character is half the font size wide; lines stand 1.2 font sizes
// apart (10-point text: 5 points a character, 12 a line).
class FixedMeasurer final : public TextMeasurer {
 public:
  double Width(const Font& font, std::string_view utf8) override {
    double chars = 0;
    for (char c : utf8)
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    return chars * font.size * 0.5;
  }
  double LineHeight(const Font& font) override { return font.size * 1.2; }
};

// Rows of values in memory.
class TableRows final : public RowSource {
 public:
  TableRows(std::vector<std::string> fields, std::vector<std::vector<Value>> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}
  std::vector<std::string> FieldNames() const override { return fields_; }
  void First() override {
    at_ = 0;
    ++firsts;
  }
  void Next() override { ++at_; }
  bool Eof() const override { return at_ >= rows_.size(); }
  Value FieldValue(std::string_view field) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i] == field) return rows_.at(at_).at(i);
    ADD_FAILURE() << "asked for a field by another spelling: " << field;
    return {};
  }
  int firsts = 0;

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<Value>> rows_;
  std::size_t at_ = 0;
};

inline Value T(std::string text) { return Value::Text(std::move(text)); }
inline Value N(double number) { return Value::Number(number); }

// A project of one report, with the given parameters and connections.
inline Project ProjectOf(const std::string& report, const std::string& parameters = "[]",
                         const std::string& connections = R"(["Rows", "General"])") {
  return ParseProject(R"({"format": "Kestrane report project", "version": 1, "parameters": )" + parameters +
                          R"(, "connections": )" + connections + R"(, "reports": [)" + report + "]}",
                      "test.rav");
}

// The texts of a page, in the order they are drawn.
inline std::vector<std::string> Texts(const Page& page) {
  std::vector<std::string> out;
  for (const DrawOp& op : page.ops)
    if (const auto* text = std::get_if<TextOp>(&op)) out.push_back(text->text);
  return out;
}

inline std::vector<std::string> AllTexts(const Document& doc) {
  std::vector<std::string> out;
  for (const Page& page : doc.pages)
    for (std::string& text : Texts(page)) out.push_back(std::move(text));
  return out;
}

// The first text op with exactly this text, and the page (from 1) it is on.
inline const TextOp* FindText(const Document& doc, std::string_view text, int* pageNumber = nullptr) {
  for (std::size_t p = 0; p < doc.pages.size(); ++p)
    for (const DrawOp& op : doc.pages[p].ops)
      if (const auto* t = std::get_if<TextOp>(&op); t != nullptr && t->text == text) {
        if (pageNumber != nullptr) *pageNumber = static_cast<int>(p) + 1;
        return t;
      }
  return nullptr;
}

// Swaps the program's regional settings for a test.
class ScopedFormats {
 public:
  explicit ScopedFormats(const FormatSettings& settings) : saved_(Formats()) { Formats() = settings; }
  ~ScopedFormats() { Formats() = saved_; }
  ScopedFormats(const ScopedFormats&) = delete;
  ScopedFormats& operator=(const ScopedFormats&) = delete;

 private:
  FormatSettings saved_;
};

inline FormatSettings DecimalComma() {
  FormatSettings f;
  f.ShortDateFormat = "dd.MM.yyyy";
  f.DateSeparator = '.';
  f.DecimalSeparator = ',';
  f.ThousandSeparator = '.';
  return f;
}

}  // namespace platform::report::testing
